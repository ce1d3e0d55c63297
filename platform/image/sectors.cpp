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
  int64_t pos = 0;
  int err = fs.Seek(fd, offset, pos);
  size_t got = 0;
  while (err == 0 && got < count) {
    size_t done = 0;
    err = fs.Read(fd, buf + got, count - got, done);
    if (err != 0 || done == 0) break;  // done 0: the end of the file
    got += done;
  }
  std::memset(buf + got, 0, count - got);  // what was not read, also after a failed call
  return err;
}

std::string ReadError(int64_t offset, int err) {
  return "reading the image at byte " + std::to_string(offset) + ": " + std::strerror(err);
}

}  // namespace image
