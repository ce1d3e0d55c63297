// ImageFs (not yet: no image can be attached; every call goes to the host).
#include "platform/image/image_fs.h"

#include <cerrno>

namespace image {

class Volume {};

ImageFs::ImageFs(host::HostFs& inner) : inner_(inner) {}
ImageFs::~ImageFs() = default;

std::string ImageFs::Attach(char, const std::string& file, int, bool, std::string&, bool&) {
  return file + ": disk images are not read yet";
}
bool ImageFs::Describe(const std::string&, std::string&, int64_t&) const { return false; }
bool ImageFs::OnImage(const std::string&) const { return false; }
std::string ImageFs::Release() { return {}; }
std::string ImageFs::Resume() { return {}; }
int ImageFs::Flush() { return 0; }

int ImageFs::List(const std::string& dir, std::vector<host::HostEntry>& out) {
  return inner_.List(dir, out);
}
int ImageFs::Stat(const std::string& path, host::HostStat& out) { return inner_.Stat(path, out); }
int ImageFs::Lstat(const std::string& path, host::HostStat& out) { return inner_.Lstat(path, out); }
int ImageFs::LstatIn(const std::string& dir, const std::vector<std::string>& names,
                     std::vector<host::HostStat>& out, std::vector<int>& errs) {
  return inner_.LstatIn(dir, names, out, errs);
}
int ImageFs::Fstat(int fd, host::HostStat& out) { return inner_.Fstat(fd, out); }
int ImageFs::RealPath(const std::string& path, std::string& out) {
  return inner_.RealPath(path, out);
}
int ImageFs::Open(const std::string& path, host::OpenMode mode, int& fd) {
  return inner_.Open(path, mode, fd);
}
int ImageFs::Read(int fd, void* buf, size_t count, size_t& done) {
  return inner_.Read(fd, buf, count, done);
}
int ImageFs::Write(int fd, const void* buf, size_t count, size_t& done) {
  return inner_.Write(fd, buf, count, done);
}
int ImageFs::Seek(int fd, int64_t offset, int64_t& pos) { return inner_.Seek(fd, offset, pos); }
int ImageFs::Truncate(int fd, int64_t size) { return inner_.Truncate(fd, size); }
int ImageFs::Close(int fd) { return inner_.Close(fd); }
int ImageFs::Mkdir(const std::string& path) { return inner_.Mkdir(path); }
int ImageFs::Unlink(const std::string& path) { return inner_.Unlink(path); }
int ImageFs::Rename(const std::string& from, const std::string& to, bool replace) {
  return inner_.Rename(from, to, replace);
}
int ImageFs::CopyRange(int fd_in, int fd_out, size_t count, size_t& done) {
  return inner_.CopyRange(fd_in, fd_out, count, done);
}
int ImageFs::Lock(int fd) { return inner_.Lock(fd); }
int ImageFs::Dup(int fd, int& out) { return inner_.Dup(fd, out); }
int ImageFs::LockImage(int fd, bool take, bool write) { return inner_.LockImage(fd, take, write); }
int ImageFs::Fsync(int fd) { return inner_.Fsync(fd); }
int ImageFs::SyncDir(const std::string& dir) { return inner_.SyncDir(dir); }
int ImageFs::SyncFs(const std::string& path) { return inner_.SyncFs(path); }
void ImageFs::ConfineBelow(const std::string& root) { inner_.ConfineBelow(root); }
bool ImageFs::ListingsReusable() const { return inner_.ListingsReusable(); }

}  // namespace image
