// Reading a file that an option names, whole.
#include "platform/program/option_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace program {

std::string ReadOptionFile(const std::string& what, const std::string& path, std::string& out) {
  auto cannot_read = [&](int err) {
    return what + "cannot read " + path + ": " + std::strerror(err);
  };
  auto not_text = [&](const struct stat& st) -> std::string {
    if (S_ISDIR(st.st_mode)) return what + path + " is a directory";
    if (!S_ISREG(st.st_mode) && !S_ISFIFO(st.st_mode))
      return what + path + " is not a regular file or a pipe";
    return "";
  };
  // Looked at before it is opened, since opening a device can itself do
  // something, and again once open, in case the name changed in between.
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return cannot_read(errno);
  if (std::string err = not_text(st); !err.empty()) return err;
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return cannot_read(errno);
  std::string err;
  if (::fstat(fd, &st) != 0) {
    err = cannot_read(errno);
  } else {
    err = not_text(st);
  }
  out.clear();
  char buf[65536];
  while (err.empty()) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      err = cannot_read(errno);
    } else if (n == 0) {
      break;
    } else if (out.size() + static_cast<size_t>(n) > kOptionFileCap) {
      err = what + path + " is longer than 1 MiB";
    } else {
      out.append(buf, static_cast<size_t>(n));
    }
  }
  ::close(fd);
  return err;
}

}  // namespace program
