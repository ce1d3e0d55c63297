// Power cuts at every step of a run, in memory.
//
// Recorder wraps the host file system of a run and logs every call that
// changes a file or a directory, or makes one durable, with its data. A
// CrashModel replays a prefix of that log over the tree as it was before the
// run and enumerates the trees a crash at that point may leave, under a
// conservative model of the disk:
//   - data written to a file since its last fsync may be missing, or cut at
//     any of the writes (or truncations) made since then;
//   - the changes of a directory (create, rename, unlink, mkdir) since its
//     last fsync may be missing, the later ones first: a directory keeps a
//     prefix of them, in order;
//   - syncfs makes everything durable.
// Everything that was there before the run counts as durable.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/host/hostfs.h"

namespace crash {

// One logged call, in host terms.
struct Op {
  enum Kind : uint8_t {
    kCreate,
    kWrite,
    kTruncate,
    kMkdir,
    kUnlink,
    kRename,
    kFsync,
    kDirSync,
    kSyncFs
  };
  Kind kind = kCreate;
  std::string path;    // kRename: the source
  std::string to;      // kRename: the target
  int64_t offset = 0;  // kWrite: where; kTruncate: the new size
  std::string data;    // kWrite
};

// Forwards every call, and logs the changing ones below `root`. Kernel
// copies are refused (ENOSYS), so their data passes through Write.
class Recorder final : public host::ForwardingHostFs {
 public:
  Recorder(host::HostFs& inner, std::string root)
      : ForwardingHostFs(inner), root_(std::move(root)) {}
  const std::vector<Op>& ops() const { return ops_; }

  int Open(const std::string& path, host::OpenMode mode, int& fd) override;
  int Read(int fd, void* buf, size_t count, size_t& done) override;
  int Write(int fd, const void* buf, size_t count, size_t& done) override;
  int Seek(int fd, int64_t offset, int64_t& pos) override;
  int Truncate(int fd, int64_t size) override;
  int Mkdir(const std::string& path) override;
  int Unlink(const std::string& path) override;
  int Rename(const std::string& from, const std::string& to, bool replace) override;
  int CopyRange(int, int, size_t, size_t& done) override {
    done = 0;
    return ENOSYS;
  }
  // What makes a file, a directory or everything durable.
  int Fsync(int fd) override;
  int SyncDir(const std::string& dir) override;
  int SyncFs(const std::string& path) override;

 private:
  std::string Rel(const std::string& path) const;  // "" when outside the root
  void Log(Op::Kind kind, std::string path, std::string to = "", int64_t offset = 0,
           std::string data = "");
  struct Open_ {
    std::string path;
    int64_t pos = 0;
  };
  std::string root_;
  std::map<int, Open_> open_;
  std::vector<Op> ops_;
};

// A tree: every file by its path relative to the root ("c/CONFIG.SYS") with
// its content, and every directory ("c/QUORVANE.CFG").
struct Tree {
  std::map<std::string, std::shared_ptr<const std::string>> files;
  std::vector<std::string> dirs;
  // The content of a file, or null when there is none.
  const std::string* Get(const std::string& path) const {
    auto it = files.find(path);
    return it == files.end() ? nullptr : it->second.get();
  }
};

// Reads the host tree below `root`.
Tree ReadTree(const std::string& root);

struct Counts {
  size_t points = 0;  // crash points: every prefix of the log
  size_t states = 0;  // trees checked
  size_t full = 0;    // points whose states were enumerated in full
};

// For every prefix of `ops` (relative paths), every crash state under the
// model, bounded: all combinations of the directories' and files' choices
// while they are at most `max_product`, else every directory and file at its
// fullest but one directory and one file, each at any of its choices.
// `check` returns "" or what is wrong with a state; the first problems
// (with the point and the op) go to `problems`.
Counts Explore(const Tree& before, const std::vector<Op>& ops,
               const std::function<std::string(const Tree&)>& check,
               std::vector<std::string>& problems, size_t max_product = 4096);

}  // namespace crash
