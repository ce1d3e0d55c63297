// Reading an image file by sectors.
#include "platform/image/sectors.h"

#include <cstring>

namespace image {

bool Blank(const uint8_t* p, size_t n) {
  for (size_t i = 0; i < n; ++i)
    if (p[i] != 0) return false;
  return true;
}

int ReadAt(host::HostFs& fs, int fd, int64_t offset, uint8_t* buf, size_t count) {
  std::memset(buf, 0, count);
  int64_t pos = 0;
  if (int err = fs.Seek(fd, offset, pos)) return err;
  size_t got = 0;
  while (got < count) {
    size_t done = 0;
    if (int err = fs.Read(fd, buf + got, count - got, done)) return err;
    if (done == 0) break;  // the end of the file
    got += done;
  }
  return 0;
}

std::string ReadError(int64_t offset, int err) {
  return "reading the image at byte " + std::to_string(offset) + ": " + std::strerror(err);
}

}  // namespace image
