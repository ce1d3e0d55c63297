// The image formats users have instead of a raw disk image, told by their
// signatures, so that they are refused by name with what to do instead.
#pragma once

#include <cstdint>
#include <string>

namespace image {

// Why image file `name` is refused when its first 512 bytes `first` or its
// last 512 `last` carry the signature of a container or floppy-image
// format; "" for none of them.
std::string ContainerRefusal(const uint8_t* first, const uint8_t* last, const std::string& name);

}  // namespace image
