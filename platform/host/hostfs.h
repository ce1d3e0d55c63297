// The host layer, platform/host/: every call the programs make to Linux
// goes through it: the file system (this header), running a program
// (spawn.h), the signal handlers (signals.h) and the table of files still
// being written that they remove (pending_table.h). It knows nothing of DOS
// and stands on base/ alone.
//
// The host file system as the DOS layer sees it: the one narrow interface
// through which drives, directories and files reach Linux.
//
// Every call returns 0 or an errno value and never throws. Paths are host
// paths the DOS layer built itself from a drive's root and real directory
// entry names. Opens never follow a symbolic link in the last component
// (the DOS layer resolves links itself and checks where they lead), and every
// descriptor is close-on-exec, so a child program inherits none of them.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace host {

enum class HostType : uint8_t { kFile, kDir, kSymlink, kOther };

struct HostEntry {
  std::string name;                  // the raw host name, never "." or ".."
  HostType type = HostType::kOther;  // not following links
  int attr = -1;                     // as HostStat::attr
};

struct HostStat {
  HostType type = HostType::kOther;
  int64_t size = 0;
  int64_t mtime = 0;       // seconds since the epoch
  int64_t mtime_nsec = 0;  // and the nanoseconds within that second
  int64_t ctime = 0;       // last status change (seconds since the epoch)
  int64_t ctime_nsec = 0;
  bool owner_write = false;  // the owner's write permission bit
  bool executable = false;   // any execute permission bit
  bool all_execute = false;  // the execute (for a directory: search) bit of owner, group and others
  uint64_t dev = 0;
  uint64_t ino = 0;
  uint64_t links = 0;  // the names the file has (0: removed while open)
  // The attribute byte of an entry on a FAT volume (read-only 01, hidden 02,
  // system 04, directory 10, archive 20); -1 for a host file, which has none.
  int attr = -1;
};

enum class OpenMode : uint8_t {
  kRead,
  kWrite,
  kReadWrite,
  kCreate,     // read/write; created when missing, cut to length 0 when present
  kCreateNew,  // read/write; created, never an entry that is there (EEXIST)
};

// The kinds of call, for counting and for injecting failures.
enum class HostOp : uint8_t {
  kList,
  kStat,
  kLstat,
  kFstat,
  kRealPath,
  kOpen,
  kRead,
  kWrite,
  kSeek,
  kTruncate,
  kClose,
  kMkdir,
  kUnlink,
  kRename,
  kCopyRange,
  kCreate,     // an Open in kCreate mode; it counts as a kOpen too
  kFsync,      // a file's data and size made durable
  kDirSync,    // a directory's entries made durable
  kSyncFs,     // everything on one file system made durable
  kLock,       // an exclusive lock taken on an open file
  kDup,        // a second descriptor of an open file
  kLockImage,  // the byte-range locks of a disk image taken or dropped
};
inline constexpr int kHostOpCount = 22;

// Whether `name` names one entry of a directory, never the directory itself,
// its parent or anything below another entry.
bool IsEntryName(const std::string& name);
// The host path of `name` below directory `dir`, with one slash between them
// however `dir` ends: the root "/" and "dir/" give "/name" and "dir/name".
std::string JoinPath(const std::string& dir, const std::string& name);
// Whether host path `path` is drive root `root` or lies below it. Both are
// absolute and resolved; "/abc" is not inside "/ab".
bool PathInside(const std::string& path, const std::string& root);

class HostFs {
 public:
  virtual ~HostFs() = default;

  // The entries of a directory in one pass, in the host's order.
  virtual int List(const std::string& dir, std::vector<HostEntry>& out) = 0;
  virtual int Stat(const std::string& path, HostStat& out) = 0;   // follows links
  virtual int Lstat(const std::string& path, HostStat& out) = 0;  // does not
  // Lstat of several entries of one directory, by name: out[i] and errs[i]
  // (0 or an errno value) answer for names[i] as Lstat of the path
  // dir/names[i] would. A name that is not a single entry of `dir` (empty,
  // "." or "..", or holding '/' or NUL) gets ENOENT and reaches no host.
  // Returns the error that kept the directory from being opened (every
  // entry then has it), else 0. The default stats each path in turn and
  // returns 0; the host opens the directory once.
  virtual int LstatIn(const std::string& dir, const std::vector<std::string>& names,
                      std::vector<HostStat>& out, std::vector<int>& errs);
  virtual int Fstat(int fd, HostStat& out) = 0;
  virtual int RealPath(const std::string& path, std::string& out) = 0;
  // List and Lstat of one directory in one resolution of its path: the
  // directory is opened as List opens it, `st` is a stat of what was opened,
  // made before its entries are read, and then they are read. So it stands
  // for an Lstat of the directory followed by a List of it, with no change
  // of the path between the two. A host that cannot, or will not at the
  // moment, answers ENOSYS (the default) and leaves both alone; the caller
  // then makes the two calls. Any other error, too, tells nothing of the
  // directory: the caller makes the two calls to learn what is there.
  virtual int ListStat(const std::string& dir, std::vector<HostEntry>& out, HostStat& st);

  virtual int Open(const std::string& path, OpenMode mode, int& fd) = 0;
  // Read and Write report the bytes moved in `done`; a short count without an
  // error is possible (the end of a file, a full disk).
  virtual int Read(int fd, void* buf, size_t count, size_t& done) = 0;
  virtual int Write(int fd, const void* buf, size_t count, size_t& done) = 0;
  virtual int Seek(int fd, int64_t offset, int64_t& pos) = 0;  // from the start
  virtual int Truncate(int fd, int64_t size) = 0;
  // The descriptor is released even when an error is reported.
  virtual int Close(int fd) = 0;

  virtual int Mkdir(const std::string& path) = 0;
  virtual int Unlink(const std::string& path) = 0;
  // Gives the entry `from` the name `to` in one step. An existing `to` is
  // replaced only when `replace` is set (atomically, as rename(2) does);
  // otherwise the call fails with EEXIST and nothing changes.
  virtual int Rename(const std::string& from, const std::string& to, bool replace) = 0;

  // Copies up to `count` bytes from one descriptor's offset to the other's
  // inside the kernel, moving both offsets; `done` as for Write. A host
  // that cannot answers ENOSYS (the default), EXDEV, EINVAL or EOPNOTSUPP
  // with nothing moved, and the caller copies through a buffer instead.
  virtual int CopyRange(int fd_in, int fd_out, size_t count, size_t& done);

  // Marks of use between runs. Lock takes an exclusive advisory lock
  // (flock) on the open file `fd` without waiting: 0, or EWOULDBLOCK when
  // another opening of the file holds one (in this process or another). The
  // lock belongs to the opening and lasts until its last descriptor is
  // closed. Dup gives that opening a second descriptor (close-on-exec), so
  // that it, and its lock, outlast the close of `fd`. A host without locks
  // answers ENOSYS (the default), ENOLCK or EOPNOTSUPP.
  virtual int Lock(int fd);
  virtual int Dup(int fd, int& out);

  // The locks a PC emulator's image driver takes on a disk image it has
  // open (fcntl open-file-description locks on fixed byte ranges), so that
  // neither runs while the other has the image: with `take`, the ranges of
  // a reader (`write` false) or of a writer that lets no one else write,
  // after checking that no other opening holds a range that conflicts
  // (EAGAIN then, nothing taken); without `take`, all of them dropped. The
  // locks belong to the opening of `fd` and go with its last descriptor.
  // A host without such locks answers ENOSYS (the default).
  virtual int LockImage(int fd, bool take, bool write);

  // Durability. Until one of these returns 0, a power cut or a host crash
  // may lose what was written or changed since the last one: Fsync for one
  // open file's data and size, SyncDir for the entries of one directory
  // (files created, renamed or removed in it), SyncFs for everything on the
  // file system that holds `path`. An error means the data may not be on
  // the disk: a failed write.
  virtual int Fsync(int fd) = 0;
  virtual int SyncDir(const std::string& dir) = 0;
  virtual int SyncFs(const std::string& path) = 0;

  // Confines the calls that read or change what a directory holds (Open,
  // List, LstatIn, Mkdir, Unlink, Rename, SyncDir, SyncFs) on paths below
  // `root`, a drive's folder (absolute and resolved): no symbolic link is
  // followed on the way to such a path, as the DOS layer hands on only the
  // real paths it looked up itself. A directory on the way that was swapped
  // for a link since then fails the call (ELOOP or ENOTDIR) instead of
  // leading off the drive. The default confines nothing.
  virtual void ConfineBelow(const std::string& root) { (void)root; }

  // Whether the DOS layer may answer a listing of a directory from memory
  // while a stat of the directory shows the same device, inode, mtime and
  // ctime. A host whose listings can change or fail with the stat unchanged
  // says no, and then every listing reaches it.
  virtual bool ListingsReusable() const { return true; }
};

// Forwards every call to another HostFs: the base of wrappers that watch or
// change only a few kinds of call (tests, benchmarks). LstatIn goes to the
// inner LstatIn whole, not through this wrapper's Lstat: a wrapper that
// watches Lstat watches LstatIn too. ListStat is not forwarded (ENOSYS), so
// that a wrapper watching Lstat and List sees the two calls it stands for.
class ForwardingHostFs : public HostFs {
 public:
  explicit ForwardingHostFs(HostFs& inner) : inner_(inner) {}
  int List(const std::string& dir, std::vector<HostEntry>& out) override {
    return inner_.List(dir, out);
  }
  int Stat(const std::string& path, HostStat& out) override { return inner_.Stat(path, out); }
  int Lstat(const std::string& path, HostStat& out) override { return inner_.Lstat(path, out); }
  int LstatIn(const std::string& dir, const std::vector<std::string>& names,
              std::vector<HostStat>& out, std::vector<int>& errs) override {
    return inner_.LstatIn(dir, names, out, errs);
  }
  int Fstat(int fd, HostStat& out) override { return inner_.Fstat(fd, out); }
  int RealPath(const std::string& path, std::string& out) override {
    return inner_.RealPath(path, out);
  }
  int Open(const std::string& path, OpenMode mode, int& fd) override {
    return inner_.Open(path, mode, fd);
  }
  int Read(int fd, void* buf, size_t count, size_t& done) override {
    return inner_.Read(fd, buf, count, done);
  }
  int Write(int fd, const void* buf, size_t count, size_t& done) override {
    return inner_.Write(fd, buf, count, done);
  }
  int Seek(int fd, int64_t offset, int64_t& pos) override { return inner_.Seek(fd, offset, pos); }
  int Truncate(int fd, int64_t size) override { return inner_.Truncate(fd, size); }
  int Close(int fd) override { return inner_.Close(fd); }
  int Mkdir(const std::string& path) override { return inner_.Mkdir(path); }
  int Unlink(const std::string& path) override { return inner_.Unlink(path); }
  int Rename(const std::string& from, const std::string& to, bool replace) override {
    return inner_.Rename(from, to, replace);
  }
  int CopyRange(int fd_in, int fd_out, size_t count, size_t& done) override {
    return inner_.CopyRange(fd_in, fd_out, count, done);
  }
  int Lock(int fd) override { return inner_.Lock(fd); }
  int Dup(int fd, int& out) override { return inner_.Dup(fd, out); }
  int LockImage(int fd, bool take, bool write) override {
    return inner_.LockImage(fd, take, write);
  }
  int Fsync(int fd) override { return inner_.Fsync(fd); }
  int SyncDir(const std::string& dir) override { return inner_.SyncDir(dir); }
  int SyncFs(const std::string& path) override { return inner_.SyncFs(path); }
  bool ListingsReusable() const override { return inner_.ListingsReusable(); }
  void ConfineBelow(const std::string& root) override { inner_.ConfineBelow(root); }

 protected:
  HostFs& inner_;
};

// The real thing, on POSIX calls.
class PosixHostFs final : public HostFs {
 public:
  int List(const std::string& dir, std::vector<HostEntry>& out) override;
  int Stat(const std::string& path, HostStat& out) override;
  int Lstat(const std::string& path, HostStat& out) override;
  // One descriptor of the directory, and fstatat relative to it.
  int LstatIn(const std::string& dir, const std::vector<std::string>& names,
              std::vector<HostStat>& out, std::vector<int>& errs) override;
  int Fstat(int fd, HostStat& out) override;
  int RealPath(const std::string& path, std::string& out) override;
  // One openat2 of the directory (as List), fstat of it, then its entries.
  int ListStat(const std::string& dir, std::vector<HostEntry>& out, HostStat& st) override;
  int Open(const std::string& path, OpenMode mode, int& fd) override;
  int Read(int fd, void* buf, size_t count, size_t& done) override;
  int Write(int fd, const void* buf, size_t count, size_t& done) override;
  int Seek(int fd, int64_t offset, int64_t& pos) override;
  int Truncate(int fd, int64_t size) override;
  int Close(int fd) override;
  int Mkdir(const std::string& path) override;
  int Unlink(const std::string& path) override;
  int Rename(const std::string& from, const std::string& to, bool replace) override;
  int CopyRange(int fd_in, int fd_out, size_t count, size_t& done) override;
  int Lock(int fd) override;
  int Dup(int fd, int& out) override;
  // QEMU's lock bytes, with open-file-description locks (image_lock.cpp).
  int LockImage(int fd, bool take, bool write) override;
  int Fsync(int fd) override;
  int SyncDir(const std::string& dir) override;
  int SyncFs(const std::string& path) override;
  // Opens every path below a root with openat2 and RESOLVE_NO_SYMLINKS (or,
  // on a kernel without openat2, one openat with O_NOFOLLOW per part below
  // the root), in the one call the open makes anyway; holds no descriptor.
  void ConfineBelow(const std::string& root) override;

 private:
  // The deepest root that `path` lies below (or is), or null.
  const std::string* RootOf(const std::string& path) const;
  // Opens `path` with `flags` (and `mode` when it creates): below a root
  // without following a link, elsewhere as open(2) does. The descriptor, or
  // -1 with errno set.
  int OpenConfined(const std::string& path, int flags, mode_t mode = 0) const;
  // A descriptor of the directory that holds `path`, opened as above, and
  // the last part in `name`; outside every root AT_FDCWD with the whole
  // path as `name`. -1 with errno set. `owned`: the caller closes it.
  int ParentOf(const std::string& path, std::string& name, bool& owned) const;

  std::vector<std::string> roots_;
};

// For tests: forwards to another HostFs, counts the calls of each kind, and
// makes chosen calls fail.
class FaultyHostFs final : public HostFs {
 public:
  explicit FaultyHostFs(HostFs& inner) : inner_(inner) {}
  // Another FaultyHostFs is wrapped, never copied.
  FaultyHostFs(const FaultyHostFs&) = delete;
  FaultyHostFs& operator=(const FaultyHostFs&) = delete;

  // The nth call of kind `op` from now on (1: the next one) fails with `err`
  // without reaching the host. A failing Close still releases the descriptor.
  void FailNth(HostOp op, int n, int err);
  // Every call of kind `op` from now on fails with `err`.
  void FailAll(HostOp op, int err);
  // Forget the armed failures and the write limit.
  void Heal();
  // Writes together may put at most `bytes` more bytes on the host; the write
  // that reaches the limit comes back short and the ones after it fail with
  // ENOSPC, like a disk that fills up. A negative value lifts the limit.
  void LimitWrites(int64_t bytes) { write_room_ = bytes; }

  int Calls(HostOp op) const { return calls_[static_cast<int>(op)]; }
  void ResetCalls();

  // Arms failures from a text such as "write:7:EIO,create:2:ENOSPC" (kind,
  // the nth call or "all", an errno name or number); the item "trace" has
  // every call recorded in Traced(). A signal's name in place of the errno
  // ("rename:3:SIGTERM", "SIGKILL", "SIGRTMIN+2") sends that signal to the
  // process just before the nth call, which then goes on unless the signal
  // ended the process. "" when it is good, else what is wrong with it.
  std::string Arm(const std::string& plan);
  // The failures that were injected so far, one line each: the kind, the
  // call's number and the host path it concerned (for a descriptor, the
  // path it was opened with).
  const std::vector<std::string>& Fired() const { return fired_; }
  // With "trace": every call so far, one line each, in the same form.
  const std::vector<std::string>& Traced() const { return traced_; }

  int List(const std::string& dir, std::vector<HostEntry>& out) override;
  int Stat(const std::string& path, HostStat& out) override;
  int Lstat(const std::string& path, HostStat& out) override;
  // Each entry counts as one kLstat call, in order, and can fail as one;
  // the others reach the inner LstatIn together.
  int LstatIn(const std::string& dir, const std::vector<std::string>& names,
              std::vector<HostStat>& out, std::vector<int>& errs) override;
  int Fstat(int fd, HostStat& out) override;
  int RealPath(const std::string& path, std::string& out) override;
  // Counted as the kLstat and the kList it stands for. While a failure of
  // either kind is armed, a signal is to be sent, or calls are traced, it
  // answers ENOSYS, so that the caller makes the two calls and each can
  // fail, or be recorded, in its turn.
  int ListStat(const std::string& dir, std::vector<HostEntry>& out, HostStat& st) override;
  int Open(const std::string& path, OpenMode mode, int& fd) override;
  int Read(int fd, void* buf, size_t count, size_t& done) override;
  int Write(int fd, const void* buf, size_t count, size_t& done) override;
  int Seek(int fd, int64_t offset, int64_t& pos) override;
  int Truncate(int fd, int64_t size) override;
  int Close(int fd) override;
  int Mkdir(const std::string& path) override;
  int Unlink(const std::string& path) override;
  int Rename(const std::string& from, const std::string& to, bool replace) override;
  // Counted as kCopyRange; the write limit holds for it as for Write.
  int CopyRange(int fd_in, int fd_out, size_t count, size_t& done) override;
  int Lock(int fd) override;
  // The new descriptor is named in Fired() and Traced() by the path of `fd`.
  int Dup(int fd, int& out) override;
  int LockImage(int fd, bool take, bool write) override;
  int Fsync(int fd) override;
  int SyncDir(const std::string& dir) override;
  int SyncFs(const std::string& path) override;
  void ConfineBelow(const std::string& root) override { inner_.ConfineBelow(root); }
  // Not while a listing failure is armed: the listing it is meant to fail
  // must reach this wrapper, not be served from the DOS layer's memory.
  bool ListingsReusable() const override {
    const Fault& f = faults_[static_cast<int>(HostOp::kList)];
    return !f.always && f.countdown == 0;
  }

 private:
  // Counts the call; returns the errno it must fail with, or 0. `path`
  // names the call in Fired().
  int Enter(HostOp op, const std::string& path = "");
  int EnterFd(HostOp op, int fd);

  struct Fault {
    int countdown = 0;  // calls left before the failing one; 0: unarmed
    int err = 0;
    bool always = false;
    int sig = 0;  // a signal sent to the process instead of a failure
  };
  HostFs& inner_;
  int calls_[kHostOpCount] = {};
  Fault faults_[kHostOpCount] = {};
  int64_t write_room_ = -1;
  std::vector<std::string> fd_paths_;  // by descriptor, for Fired()
  std::vector<std::string> fired_;
  std::vector<std::string> traced_;
  bool trace_ = false;
};

// A testing aid of both programs: when the environment variable
// QINSTALL_FAULT is set (see FaultyHostFs::Arm), the host calls go through
// `faulty`, armed from it, and this returns it; otherwise `real`. A bad
// value leaves `error` set. The wrapper can only make calls fail.
HostFs& TestFaultsFromEnvironment(FaultyHostFs& faulty, HostFs& real, std::string& error);
// Names the injected failures on stderr, "PROGRAM: injected fault: ...".
// Also prints the traced calls, as "PROGRAM: host call: KIND #N PATH".
void ReportTestFaults(const FaultyHostFs& faulty, const char* program);

}  // namespace host
