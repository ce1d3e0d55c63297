// Finding the FAT volume of an image file (not yet: every image is refused).
#include "platform/image/locate.h"

namespace image {

std::string Locate(host::HostFs&, int, int64_t, const std::string& name, int, Geometry&) {
  return name + ": disk images are not read yet";
}

}  // namespace image
