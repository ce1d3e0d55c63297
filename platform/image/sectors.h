// Reading an image file by sectors, and the little-endian fields of what
// it holds: what the volume finder's parts share.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/host/hostfs.h"

namespace image {

inline constexpr int64_t kSectorBytes = 512;

inline uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
inline uint32_t Le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// Whether the `n` bytes at `p` are all zero.
bool Blank(const uint8_t* p, size_t n);

// Reads up to `count` bytes at byte `offset` of image file `fd` into `buf`,
// and zeroes what lies past the end of the file (or past what a failed
// call left). 0, or the errno value of the call that failed.
int ReadAt(host::HostFs& fs, int fd, int64_t offset, uint8_t* buf, size_t count);

// The refusal for a failed read: "reading the image at byte N: Input/output error".
std::string ReadError(int64_t offset, int err);

}  // namespace image
