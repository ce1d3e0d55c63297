// The host file system on POSIX calls, and the fault-injecting wrapper.
#include "platform/host/hostfs.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include "platform/host/printable.h"

namespace dos {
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
  out.dev = static_cast<uint64_t>(st.st_dev);
  out.ino = static_cast<uint64_t>(st.st_ino);
}

// Whether `name` names one entry of a directory, never the directory itself,
// its parent or anything below another entry.
bool IsEntryName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of(std::string("/\0", 2)) == std::string::npos;
}

std::string EntryPath(const std::string& dir, const std::string& name) {
  return dir == "/" ? "/" + name : dir + "/" + name;
}

}  // namespace

int HostFs::LstatIn(const std::string& dir, const std::vector<std::string>& names,
                    std::vector<HostStat>& out, std::vector<int>& errs) {
  out.assign(names.size(), HostStat{});
  errs.assign(names.size(), 0);
  for (size_t i = 0; i < names.size(); ++i)
    errs[i] = IsEntryName(names[i]) ? Lstat(EntryPath(dir, names[i]), out[i]) : ENOENT;
  return 0;
}

namespace {

constexpr const char* kOpNames[kHostOpCount] = {
    "list", "stat",  "lstat", "fstat", "realpath", "open",   "read",      "write",
    "seek", "truncate", "close", "mkdir", "unlink", "rename", "copyrange", "create",
    "fsync", "dirsync", "syncfs"};

constexpr std::pair<const char*, int> kErrnoNames[] = {
    {"EIO", EIO},       {"ENOSPC", ENOSPC}, {"EACCES", EACCES}, {"EROFS", EROFS},
    {"EPERM", EPERM},   {"ENOENT", ENOENT}, {"EMFILE", EMFILE}, {"EBUSY", EBUSY},
    {"EDQUOT", EDQUOT}, {"EXDEV", EXDEV},   {"ENOSYS", ENOSYS}, {"EINTR", EINTR}};

}  // namespace

namespace {

// A record of getdents64(2), as the kernel lays it out.
struct KernelDirent {
  uint64_t ino;
  int64_t off;
  unsigned short reclen;
  unsigned char type;
  char name[1];  // NUL-terminated, up to the end of the record
};

}  // namespace

int PosixHostFs::List(const std::string& dir, std::vector<HostEntry>& out) {
  // The records straight from the kernel: a DIR stream would cost a stat
  // and a flags query of the descriptor on top, for every directory.
  out.clear();
  int fd;
  do {
    fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return errno;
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
    for (long at = 0; at < got;) {
      const auto* e = reinterpret_cast<const KernelDirent*>(buf + at);
      const char* name = buf + at + offsetof(KernelDirent, name);
      at += e->reclen;
      if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
      HostEntry entry;
      entry.name = name;
      switch (e->type) {
        case DT_REG: entry.type = HostType::kFile; break;
        case DT_DIR: entry.type = HostType::kDir; break;
        case DT_LNK: entry.type = HostType::kSymlink; break;
        case DT_UNKNOWN: {
          // Some file systems do not fill d_type; ask for this one entry.
          struct stat st;
          if (::fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) == 0) entry.type = TypeOfMode(st.st_mode);
          break;
        }
        default: entry.type = HostType::kOther; break;
      }
      out.push_back(std::move(entry));
    }
  }
  ::close(fd);
  if (err != 0) out.clear();
  return err;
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
  int fd;
  do {
    fd = ::open(dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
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
    if (::fstatat(fd, names[i].c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) errs[i] = errno;
    else FillStat(st, out[i]);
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
  }
  int r;
  do {
    r = ::open(path.c_str(), flags, 0666);
  } while (r < 0 && errno == EINTR);
  if (r < 0) return errno;
  int fl = ::fcntl(r, F_GETFL);
  if (fl >= 0) ::fcntl(r, F_SETFL, fl & ~O_NONBLOCK);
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

int PosixHostFs::Mkdir(const std::string& path) {
  return ::mkdir(path.c_str(), 0777) < 0 ? errno : 0;
}

int PosixHostFs::Unlink(const std::string& path) {
  return ::unlink(path.c_str()) < 0 ? errno : 0;
}

int PosixHostFs::Rename(const std::string& from, const std::string& to, bool replace) {
  if (replace) return ::rename(from.c_str(), to.c_str()) < 0 ? errno : 0;
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  int err = errno;
  if (err != EINVAL && err != ENOSYS) return err;
  // A file system without RENAME_NOREPLACE: a hard link fails on an existing
  // name just the same, and the old name goes once the new one is there.
  // Directories cannot be linked; they are checked first and moved plainly.
  struct stat st;
  if (::lstat(from.c_str(), &st) != 0) return errno;
  if (S_ISDIR(st.st_mode)) {
    if (::lstat(to.c_str(), &st) == 0) return EEXIST;
    return ::rename(from.c_str(), to.c_str()) < 0 ? errno : 0;
  }
  if (::link(from.c_str(), to.c_str()) != 0) return errno;
  if (::unlink(from.c_str()) != 0) {
    err = errno;
    ::unlink(to.c_str());
    return err;
  }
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

// Runs `sync` on a read-only descriptor of `path` (a directory, or
// anything on the file system to sync).
template <class F>
int OnDescriptorOf(const std::string& path, int extra_flags, F sync) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | extra_flags);
  } while (fd < 0 && errno == EINTR);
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
  return OnDescriptorOf(dir, O_DIRECTORY, [](int fd) { return ::fsync(fd); });
}

int PosixHostFs::SyncFs(const std::string& path) {
  return OnDescriptorOf(path, O_DIRECTORY, [](int fd) { return ::syncfs(fd); });
}

// --- FaultyHostFs -----------------------------------------------------------

void FaultyHostFs::FailNth(HostOp op, int n, int err) {
  Fault& f = faults_[static_cast<int>(op)];
  f.countdown = n < 1 ? 1 : n;
  f.err = err;
  f.always = false;
}

void FaultyHostFs::FailAll(HostOp op, int err) {
  Fault& f = faults_[static_cast<int>(op)];
  f.countdown = 0;
  f.err = err;
  f.always = true;
}

void FaultyHostFs::Heal() {
  for (Fault& f : faults_) f = Fault{};
  write_room_ = -1;
}

void FaultyHostFs::ResetCalls() {
  for (int& c : calls_) c = 0;
}

int FaultyHostFs::Enter(HostOp op, const std::string& path) {
  int i = static_cast<int>(op);
  ++calls_[i];
  Fault& f = faults_[i];
  int err = 0;
  if (f.always) err = f.err;
  if (f.countdown > 0 && --f.countdown == 0) err = f.err;
  if (err != 0)
    fired_.push_back(std::string(kOpNames[i]) + " #" + std::to_string(calls_[i]) + " " +
                     std::strerror(err) + ": " + path);
  if (trace_)
    traced_.push_back(std::string(kOpNames[i]) + " #" + std::to_string(calls_[i]) + " " + path);
  return err;
}

int FaultyHostFs::EnterFd(HostOp op, int fd) {
  bool known = fd >= 0 && static_cast<size_t>(fd) < fd_paths_.size();
  return Enter(op, known ? fd_paths_[static_cast<size_t>(fd)] : "fd " + std::to_string(fd));
}

std::string FaultyHostFs::Arm(const std::string& plan) {
  size_t start = 0;
  while (start <= plan.size()) {
    size_t end = plan.find(',', start);
    if (end == std::string::npos) end = plan.size();
    std::string item = plan.substr(start, end - start);
    start = end + 1;
    if (item == "trace") {
      trace_ = true;
      continue;
    }
    size_t c1 = item.find(':');
    size_t c2 = c1 == std::string::npos ? c1 : item.find(':', c1 + 1);
    if (c2 == std::string::npos) return "'" + item + "' is not KIND:N:ERRNO";
    std::string kind = item.substr(0, c1), nth = item.substr(c1 + 1, c2 - c1 - 1),
                name = item.substr(c2 + 1);
    int op = -1;
    for (int k = 0; k < kHostOpCount; ++k)
      if (kind == kOpNames[k]) op = k;
    if (op < 0) return "unknown kind '" + kind + "'";
    int err = 0;
    for (const auto& [n, e] : kErrnoNames)
      if (name == n) err = e;
    if (err == 0 && !name.empty() && name.find_first_not_of("0123456789") == std::string::npos)
      err = std::atoi(name.c_str());
    if (err <= 0) return "unknown errno '" + name + "'";
    if (nth == "all") {
      FailAll(static_cast<HostOp>(op), err);
    } else if (!nth.empty() && nth.size() < 9 &&
               nth.find_first_not_of("0123456789") == std::string::npos && std::atoi(nth.c_str()) > 0) {
      FailNth(static_cast<HostOp>(op), std::atoi(nth.c_str()), err);
    } else {
      return "bad call number '" + nth + "'";
    }
  }
  return "";
}

int FaultyHostFs::List(const std::string& dir, std::vector<HostEntry>& out) {
  if (int err = Enter(HostOp::kList, dir)) {
    out.clear();
    return err;
  }
  return inner_.List(dir, out);
}

int FaultyHostFs::Stat(const std::string& path, HostStat& out) {
  if (int err = Enter(HostOp::kStat, path)) return err;
  return inner_.Stat(path, out);
}

int FaultyHostFs::Lstat(const std::string& path, HostStat& out) {
  if (int err = Enter(HostOp::kLstat, path)) return err;
  return inner_.Lstat(path, out);
}

int FaultyHostFs::LstatIn(const std::string& dir, const std::vector<std::string>& names,
                          std::vector<HostStat>& out, std::vector<int>& errs) {
  out.assign(names.size(), HostStat{});
  errs.assign(names.size(), 0);
  std::vector<std::string> passed;
  std::vector<size_t> where;
  for (size_t i = 0; i < names.size(); ++i) {
    if (int err = Enter(HostOp::kLstat, EntryPath(dir, names[i]))) {
      errs[i] = err;
    } else {
      passed.push_back(names[i]);
      where.push_back(i);
    }
  }
  if (passed.empty()) return 0;
  std::vector<HostStat> inner_out;
  std::vector<int> inner_errs;
  int err = inner_.LstatIn(dir, passed, inner_out, inner_errs);
  for (size_t j = 0; j < where.size(); ++j) {
    out[where[j]] = inner_out[j];
    errs[where[j]] = inner_errs[j];
  }
  return passed.size() == names.size() ? err : 0;
}

int FaultyHostFs::Fstat(int fd, HostStat& out) {
  if (int err = EnterFd(HostOp::kFstat, fd)) return err;
  return inner_.Fstat(fd, out);
}

int FaultyHostFs::RealPath(const std::string& path, std::string& out) {
  if (int err = Enter(HostOp::kRealPath, path)) return err;
  return inner_.RealPath(path, out);
}

int FaultyHostFs::Open(const std::string& path, OpenMode mode, int& fd) {
  if (mode == OpenMode::kCreate)
    if (int err = Enter(HostOp::kCreate, path)) return err;
  if (int err = Enter(HostOp::kOpen, path)) return err;
  int err = inner_.Open(path, mode, fd);
  if (err == 0 && fd >= 0) {
    if (static_cast<size_t>(fd) >= fd_paths_.size()) fd_paths_.resize(static_cast<size_t>(fd) + 1);
    fd_paths_[static_cast<size_t>(fd)] = path;
  }
  return err;
}

int FaultyHostFs::Read(int fd, void* buf, size_t count, size_t& done) {
  done = 0;
  if (int err = EnterFd(HostOp::kRead, fd)) return err;
  return inner_.Read(fd, buf, count, done);
}

int FaultyHostFs::Write(int fd, const void* buf, size_t count, size_t& done) {
  done = 0;
  if (int err = EnterFd(HostOp::kWrite, fd)) return err;
  if (write_room_ >= 0) {
    if (write_room_ == 0 && count > 0) return ENOSPC;
    if (static_cast<int64_t>(count) > write_room_) count = static_cast<size_t>(write_room_);
  }
  int err = inner_.Write(fd, buf, count, done);
  if (write_room_ >= 0) write_room_ -= static_cast<int64_t>(done);
  return err;
}

int FaultyHostFs::Seek(int fd, int64_t offset, int64_t& pos) {
  if (int err = EnterFd(HostOp::kSeek, fd)) return err;
  return inner_.Seek(fd, offset, pos);
}

int FaultyHostFs::Truncate(int fd, int64_t size) {
  if (int err = EnterFd(HostOp::kTruncate, fd)) return err;
  return inner_.Truncate(fd, size);
}

int FaultyHostFs::Close(int fd) {
  int err = EnterFd(HostOp::kClose, fd);
  int inner_err = inner_.Close(fd);  // released in any case, as on Linux
  return err != 0 ? err : inner_err;
}

int FaultyHostFs::Mkdir(const std::string& path) {
  if (int err = Enter(HostOp::kMkdir, path)) return err;
  return inner_.Mkdir(path);
}

int FaultyHostFs::Unlink(const std::string& path) {
  if (int err = Enter(HostOp::kUnlink, path)) return err;
  return inner_.Unlink(path);
}

int FaultyHostFs::Rename(const std::string& from, const std::string& to, bool replace) {
  if (int err = Enter(HostOp::kRename, from + " -> " + to)) return err;
  return inner_.Rename(from, to, replace);
}

int FaultyHostFs::Fsync(int fd) {
  if (int err = EnterFd(HostOp::kFsync, fd)) return err;
  return inner_.Fsync(fd);
}

int FaultyHostFs::SyncDir(const std::string& dir) {
  if (int err = Enter(HostOp::kDirSync, dir)) return err;
  return inner_.SyncDir(dir);
}

int FaultyHostFs::SyncFs(const std::string& path) {
  if (int err = Enter(HostOp::kSyncFs, path)) return err;
  return inner_.SyncFs(path);
}

HostFs& TestFaultsFromEnvironment(FaultyHostFs& faulty, HostFs& real, std::string& error) {
  const char* plan = std::getenv("QINSTALL_FAULT");
  if (plan == nullptr || *plan == '\0') return real;
  error = faulty.Arm(plan);
  if (!error.empty()) error = "QINSTALL_FAULT: " + error;
  return faulty;
}

void ReportTestFaults(const FaultyHostFs& faulty, const char* program) {
  for (const std::string& line : faulty.Traced())
    std::fprintf(stderr, "%s: host call: %s\n", program, host::Printable(line).c_str());
  for (const std::string& line : faulty.Fired())
    std::fprintf(stderr, "%s: injected fault: %s\n", program, host::Printable(line).c_str());
}

}  // namespace dos
