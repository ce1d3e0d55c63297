// The host file system on POSIX calls.
#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "platform/host/hostfs.h"

namespace host {
namespace {

HostType TypeOfMode(mode_t mode) {
  if (S_ISREG(mode)) return HostType::kFile;
  if (S_ISDIR(mode)) return HostType::kDir;
  if (S_ISLNK(mode)) return HostType::kSymlink;
  return HostType::kOther;
}

void FillStat(const struct stat& st, HostStat& out) {
  out.type = TypeOfMode(st.st_mode);
  out.size = static_cast<int64_t>(st.st_size);
  out.mtime = static_cast<int64_t>(st.st_mtim.tv_sec);
  out.mtime_nsec = static_cast<int64_t>(st.st_mtim.tv_nsec);
  out.ctime = static_cast<int64_t>(st.st_ctim.tv_sec);
  out.ctime_nsec = static_cast<int64_t>(st.st_ctim.tv_nsec);
  out.owner_write = (st.st_mode & S_IWUSR) != 0;
  out.executable = (st.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) != 0;
  out.all_execute = (st.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) == (S_IXUSR | S_IXGRP | S_IXOTH);
  out.dev = static_cast<uint64_t>(st.st_dev);
  out.ino = static_cast<uint64_t>(st.st_ino);
  out.links = static_cast<uint64_t>(st.st_nlink);
}

// A record of getdents64(2), as the kernel lays it out.
struct KernelDirent {
  uint64_t ino;
  int64_t off;
  unsigned short reclen;
  unsigned char type;
  char name[1];  // NUL-terminated, up to the end of the record
};

// Opens the absolute `path`, which holds no symbolic link below `root` (a
// real path), following no link on the way: openat2 with
// RESOLVE_NO_SYMLINKS, or, where the kernel has no openat2, one openat per
// part below `root` with O_NOFOLLOW. -1 with errno set.
int OpenNoLinks(const std::string& root, const std::string& path, int flags, mode_t mode) {
  static bool no_openat2 = false;
  if (!no_openat2) {
    struct open_how how {};
    how.flags = static_cast<uint64_t>(flags);
    how.mode = (flags & O_CREAT) != 0 ? mode : 0;
    how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    long r;
    do {
      r = ::syscall(SYS_openat2, AT_FDCWD, path.c_str(), &how, sizeof how);
    } while (r < 0 && errno == EINTR);
    if (r >= 0 || (errno != ENOSYS && errno != E2BIG)) return static_cast<int>(r);
    no_openat2 = true;
  }
  int dir;
  do {
    dir = ::open(root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  } while (dir < 0 && errno == EINTR);
  if (dir < 0) return -1;
  std::string rel =
      path.size() > root.size() ? path.substr(root == "/" ? 1 : root.size() + 1) : std::string(".");
  size_t start = 0;
  for (;;) {
    size_t slash = rel.find('/', start);
    const bool last = slash == std::string::npos;
    std::string part = rel.substr(start, last ? std::string::npos : slash - start);
    int fd;
    do {
      fd = last ? ::openat(dir, part.c_str(), flags | O_NOFOLLOW, mode)
                : ::openat(dir, part.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    const int err = errno;
    ::close(dir);
    if (fd < 0 || last) {
      errno = err;
      return fd;
    }
    dir = fd;
    start = slash + 1;
  }
}

}  // namespace

void PosixHostFs::ConfineBelow(const std::string& root) {
  for (const std::string& r : roots_)
    if (r == root) return;
  roots_.push_back(root);
}

const std::string* PosixHostFs::RootOf(const std::string& path) const {
  const std::string* best = nullptr;
  for (const std::string& r : roots_)
    if (PathInside(path, r) && (best == nullptr || r.size() > best->size())) best = &r;
  return best;
}

int PosixHostFs::OpenConfined(const std::string& path, int flags, mode_t mode) const {
  if (const std::string* root = RootOf(path)) return OpenNoLinks(*root, path, flags, mode);
  int fd;
  do {
    fd = ::open(path.c_str(), flags, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

int PosixHostFs::ParentOf(const std::string& path, std::string& name, bool& owned) const {
  owned = false;
  const std::string* root = RootOf(path);
  size_t slash = path.rfind('/');
  if (root == nullptr || path.size() <= root->size() || slash == std::string::npos) {
    name = path;
    return AT_FDCWD;
  }
  name = path.substr(slash + 1);
  int fd = OpenNoLinks(*root, slash == 0 ? std::string("/") : path.substr(0, slash),
                       O_PATH | O_DIRECTORY | O_CLOEXEC, 0);
  owned = fd >= 0;
  return fd;
}

namespace {

// The entries of the open directory `fd`, read straight from the kernel: a
// DIR stream would cost a stat and a flags query of the descriptor on top,
// for every directory. 0, or the error of a read (`out` then empty).
int ReadEntries(int fd, std::vector<HostEntry>& out) {
  out.clear();
  alignas(KernelDirent) char buf[32768];
  int err = 0;
  for (;;) {
    long got = ::syscall(SYS_getdents64, fd, buf, sizeof buf);
    if (got < 0) {
      if (errno == EINTR) continue;
      err = errno;
      break;
    }
    if (got == 0) break;
    // Records of short names take 24 or 32 bytes.
    out.reserve(out.size() + static_cast<size_t>(got) / 24);
    for (long at = 0; at < got;) {
      const auto* e = reinterpret_cast<const KernelDirent*>(buf + at);
      const char* name = buf + at + offsetof(KernelDirent, name);
      at += e->reclen;
      if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
      HostEntry& entry = out.emplace_back();
      entry.name = name;
      switch (e->type) {
        case DT_REG: entry.type = HostType::kFile; break;
        case DT_DIR: entry.type = HostType::kDir; break;
        case DT_LNK: entry.type = HostType::kSymlink; break;
        case DT_UNKNOWN: {
          // Some file systems do not fill d_type; ask for this one entry.
          struct stat st;
          if (::fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) == 0)
            entry.type = TypeOfMode(st.st_mode);
          break;
        }
        default: entry.type = HostType::kOther; break;
      }
    }
  }
  if (err != 0) out.clear();
  return err;
}

}  // namespace

int PosixHostFs::List(const std::string& dir, std::vector<HostEntry>& out) {
  out.clear();
  int fd = OpenConfined(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno;
  int err = ReadEntries(fd, out);
  ::close(fd);
  return err;
}

int PosixHostFs::ListStat(const std::string& dir, std::vector<HostEntry>& out, HostStat& st) {
  int fd = OpenConfined(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno;
  // The stat comes before the entries: a change between the two shows in
  // the entries, and in the stat of the next look.
  struct stat s;
  if (::fstat(fd, &s) != 0) {
    int err = errno;
    ::close(fd);
    return err;
  }
  std::vector<HostEntry> entries;
  int err = ReadEntries(fd, entries);
  ::close(fd);
  if (err != 0) return err;
  FillStat(s, st);
  out = std::move(entries);
  return 0;
}

int PosixHostFs::Stat(const std::string& path, HostStat& out) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return errno;
  FillStat(st, out);
  return 0;
}

int PosixHostFs::Lstat(const std::string& path, HostStat& out) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return errno;
  FillStat(st, out);
  return 0;
}

int PosixHostFs::LstatIn(const std::string& dir, const std::vector<std::string>& names,
                         std::vector<HostStat>& out, std::vector<int>& errs) {
  out.assign(names.size(), HostStat{});
  errs.assign(names.size(), 0);
  if (names.empty()) return 0;
  // O_PATH asks for what a path lookup through the directory needs (search
  // permission) and no more, as the stat of each full path would.
  int fd = OpenConfined(dir, O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    int err = errno;
    errs.assign(names.size(), err);
    return err;
  }
  for (size_t i = 0; i < names.size(); ++i) {
    if (!IsEntryName(names[i])) {
      errs[i] = ENOENT;
      continue;
    }
    struct stat st;
    if (::fstatat(fd, names[i].c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
      errs[i] = errno;
    else
      FillStat(st, out[i]);
  }
  ::close(fd);
  return 0;
}

int PosixHostFs::Fstat(int fd, HostStat& out) {
  struct stat st;
  if (::fstat(fd, &st) != 0) return errno;
  FillStat(st, out);
  return 0;
}

int PosixHostFs::RealPath(const std::string& path, std::string& out) {
  char* r = ::realpath(path.c_str(), nullptr);
  if (r == nullptr) return errno;
  out = r;
  std::free(r);
  return 0;
}

int PosixHostFs::Open(const std::string& path, OpenMode mode, int& fd) {
  // O_NONBLOCK keeps an open of a FIFO from hanging; it changes nothing for
  // the regular files the DOS layer works on, and is cleared again below.
  int flags = O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK;
  switch (mode) {
    case OpenMode::kRead: flags |= O_RDONLY; break;
    case OpenMode::kWrite: flags |= O_WRONLY; break;
    case OpenMode::kReadWrite: flags |= O_RDWR; break;
    case OpenMode::kCreate: flags |= O_RDWR | O_CREAT | O_TRUNC; break;
    case OpenMode::kCreateNew: flags |= O_RDWR | O_CREAT | O_EXCL; break;
  }
  int r = OpenConfined(path, flags, 0666);
  if (r < 0) return errno;
  // Of the flags F_SETFL changes, the open gave only O_NONBLOCK: the rest of
  // `flags` is ignored by it, so no query of the flags is needed first.
  ::fcntl(r, F_SETFL, flags & ~O_NONBLOCK);
  fd = r;
  return 0;
}

int PosixHostFs::Read(int fd, void* buf, size_t count, size_t& done) {
  done = 0;
  ssize_t r;
  do {
    r = ::read(fd, buf, count);
  } while (r < 0 && errno == EINTR);
  if (r < 0) return errno;
  done = static_cast<size_t>(r);
  return 0;
}

int PosixHostFs::Write(int fd, const void* buf, size_t count, size_t& done) {
  done = 0;
  ssize_t r;
  do {
    r = ::write(fd, buf, count);
  } while (r < 0 && errno == EINTR);
  if (r < 0) return errno;
  done = static_cast<size_t>(r);
  return 0;
}

int PosixHostFs::Seek(int fd, int64_t offset, int64_t& pos) {
  off_t r = ::lseek(fd, static_cast<off_t>(offset), SEEK_SET);
  if (r < 0) return errno;
  pos = static_cast<int64_t>(r);
  return 0;
}

int PosixHostFs::Truncate(int fd, int64_t size) {
  int r;
  do {
    r = ::ftruncate(fd, static_cast<off_t>(size));
  } while (r < 0 && errno == EINTR);
  return r < 0 ? errno : 0;
}

int PosixHostFs::Close(int fd) {
  // Linux releases the descriptor even when close reports an error, so it is
  // never retried (a retry could close a descriptor opened meanwhile).
  return ::close(fd) < 0 ? errno : 0;
}

namespace {

// A descriptor of the directory that holds an entry, closed at the end of
// the scope when it was opened for it.
struct ParentDir {
  int fd = -1;
  bool owned = false;
  std::string name;
  ~ParentDir() {
    if (owned) ::close(fd);
  }
};

}  // namespace

int PosixHostFs::Mkdir(const std::string& path) {
  ParentDir p;
  p.fd = ParentOf(path, p.name, p.owned);
  if (p.fd == -1) return errno;
  return ::mkdirat(p.fd, p.name.c_str(), 0777) < 0 ? errno : 0;
}

int PosixHostFs::Unlink(const std::string& path) {
  ParentDir p;
  p.fd = ParentOf(path, p.name, p.owned);
  if (p.fd == -1) return errno;
  return ::unlinkat(p.fd, p.name.c_str(), 0) < 0 ? errno : 0;
}

int PosixHostFs::Rename(const std::string& from, const std::string& to, bool replace) {
  ParentDir a, b;
  a.fd = ParentOf(from, a.name, a.owned);
  if (a.fd == -1) return errno;
  // Two names in one directory (a scratch file swapped in for the file it
  // replaces) share its descriptor.
  const size_t from_slash = from.rfind('/');
  const size_t to_slash = to.rfind('/');
  if (a.owned && from_slash != std::string::npos && from_slash == to_slash &&
      from.compare(0, from_slash, to, 0, to_slash) == 0 && RootOf(to) == RootOf(from)) {
    b.fd = a.fd;
    b.name = to.substr(to_slash + 1);
  } else {
    b.fd = ParentOf(to, b.name, b.owned);
    if (b.fd == -1) return errno;
  }
  const char* an = a.name.c_str();
  const char* bn = b.name.c_str();
  if (replace) return ::renameat(a.fd, an, b.fd, bn) < 0 ? errno : 0;
  if (::renameat2(a.fd, an, b.fd, bn, RENAME_NOREPLACE) == 0) return 0;
  int err = errno;
  if (err != EINVAL && err != ENOSYS) return err;
  // A file system without RENAME_NOREPLACE: a hard link fails on an existing
  // name just the same, and the old name goes once the new one is there.
  // Directories cannot be linked; they are checked first and moved plainly.
  struct stat st;
  if (::fstatat(a.fd, an, &st, AT_SYMLINK_NOFOLLOW) != 0) return errno;
  if (S_ISDIR(st.st_mode)) {
    if (::fstatat(b.fd, bn, &st, AT_SYMLINK_NOFOLLOW) == 0) return EEXIST;
    return ::renameat(a.fd, an, b.fd, bn) < 0 ? errno : 0;
  }
  if (::linkat(a.fd, an, b.fd, bn, 0) != 0) return errno;
  if (::unlinkat(a.fd, an, 0) != 0) {
    err = errno;
    ::unlinkat(b.fd, bn, 0);
    return err;
  }
  return 0;
}

int PosixHostFs::Lock(int fd) {
  int r;
  do {
    r = ::flock(fd, LOCK_EX | LOCK_NB);
  } while (r < 0 && errno == EINTR);
  return r < 0 ? errno : 0;
}

int PosixHostFs::Dup(int fd, int& out) {
  int r = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (r < 0) return errno;
  out = r;
  return 0;
}

int PosixHostFs::Fsync(int fd) {
  int r;
  do {
    r = ::fsync(fd);
  } while (r < 0 && errno == EINTR);
  return r < 0 ? errno : 0;
}

namespace {

// Runs `sync` on a read-only descriptor `fd` (a directory, or anything on
// the file system to sync), and closes it.
template <class F>
int OnDescriptor(int fd, F sync) {
  if (fd < 0) return errno;
  int r;
  do {
    r = sync(fd);
  } while (r < 0 && errno == EINTR);
  int err = r < 0 ? errno : 0;
  ::close(fd);
  return err;
}

}  // namespace

int PosixHostFs::SyncDir(const std::string& dir) {
  return OnDescriptor(OpenConfined(dir, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_DIRECTORY),
                      [](int fd) { return ::fsync(fd); });
}

int PosixHostFs::SyncFs(const std::string& path) {
  return OnDescriptor(OpenConfined(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_DIRECTORY),
                      [](int fd) { return ::syncfs(fd); });
}

int PosixHostFs::CopyRange(int fd_in, int fd_out, size_t count, size_t& done) {
  done = 0;
  ssize_t n = ::copy_file_range(fd_in, nullptr, fd_out, nullptr, count, 0);
  if (n < 0) return errno;
  done = static_cast<size_t>(n);
  return 0;
}

}  // namespace host
