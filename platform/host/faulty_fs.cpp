// The fault-injecting wrapper of the host file system, and how the programs
// arm it from QINSTALL_FAULT and report what it did.
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "platform/base/printable.h"
#include "platform/host/hostfs.h"

namespace host {
namespace {

// Indexed by the numeric value of HostOp, so the names must stand in the order of its enumerators.
// Arm looks up the KIND of a plan item here and Enter prints the name in its reports. A list
// shorter than kHostOpCount would still compile, leaving null pointers for Arm to compare with.
constexpr const char* kOpNames[kHostOpCount] = {
    "list",  "stat",     "lstat",  "fstat", "realpath", "open",     "read",      "write",
    "seek",  "truncate", "close",  "mkdir", "unlink",   "rename",   "copyrange", "create",
    "fsync", "dirsync",  "syncfs", "lock",  "dup",      "lockimage"};

// An errno that has no name here can still be armed: Arm also takes it as a decimal number.
constexpr std::pair<const char*, int> kErrnoNames[] = {
    {"EIO", EIO},       {"ENOSPC", ENOSPC}, {"EACCES", EACCES}, {"EROFS", EROFS},
    {"EPERM", EPERM},   {"ENOENT", ENOENT}, {"EMFILE", EMFILE}, {"EBUSY", EBUSY},
    {"EDQUOT", EDQUOT}, {"EXDEV", EXDEV},   {"ENOSYS", ENOSYS}, {"EINTR", EINTR},
    {"EAGAIN", EAGAIN}, {"ENOLCK", ENOLCK}, {"EEXIST", EEXIST}};

// clang-format off
constexpr std::pair<const char*, int> kSignalNames[] = {
    {"SIGHUP", SIGHUP},   {"SIGINT", SIGINT},       {"SIGQUIT", SIGQUIT}, {"SIGILL", SIGILL},
    {"SIGTRAP", SIGTRAP}, {"SIGABRT", SIGABRT},     {"SIGBUS", SIGBUS},   {"SIGFPE", SIGFPE},
    {"SIGKILL", SIGKILL}, {"SIGUSR1", SIGUSR1},     {"SIGSEGV", SIGSEGV}, {"SIGUSR2", SIGUSR2},
    {"SIGPIPE", SIGPIPE}, {"SIGALRM", SIGALRM},     {"SIGTERM", SIGTERM}, {"SIGXCPU", SIGXCPU},
    {"SIGXFSZ", SIGXFSZ}, {"SIGVTALRM", SIGVTALRM}, {"SIGPROF", SIGPROF}, {"SIGIO", SIGIO},
    {"SIGSYS", SIGSYS},
#ifdef SIGPWR
    {"SIGPWR", SIGPWR},
#endif
#ifdef SIGSTKFLT
    {"SIGSTKFLT", SIGSTKFLT},
#endif
};
// clang-format on

// A signal's name: one of the table, or SIGRTMIN+N / SIGRTMAX-N; 0 if none.
int SignalNamed(const std::string& name) {
  for (const auto& [n, s] : kSignalNames)
    if (name == n) return s;
  // SIGRTMIN and SIGRTMAX are run-time values in glibc, so they cannot stand in the constexpr
  // table above.
  for (const char* base : {"SIGRTMIN", "SIGRTMAX"}) {
    std::string b(base);
    if (name.compare(0, b.size(), b) != 0) continue;
    std::string rest = name.substr(b.size());
    int sig = b == "SIGRTMIN" ? SIGRTMIN : SIGRTMAX;
    if (rest.empty()) return sig;
    char sign = rest[0];
    std::string digits = rest.substr(1);
    // For "SIGRTMIN+3", rest is "+3", the sign '+' and the digits "3". Two digits at most keep the
    // number small before it is added or subtracted.
    if (digits.empty() || digits.size() > 2 ||
        digits.find_first_not_of("0123456789") != std::string::npos)
      return 0;
    int k = std::atoi(digits.c_str());
    sig = (b == "SIGRTMIN" && sign == '+')   ? sig + k
          : (b == "SIGRTMAX" && sign == '-') ? sig - k
                                             : 0;
    // A wrong sign, as in "SIGRTMIN-1", has left 0 here, which lies below SIGRTMIN. An offset that
    // runs past the other end of the range is refused by the same test.
    return sig >= SIGRTMIN && sig <= SIGRTMAX ? sig : 0;
  }
  return 0;
}

}  // namespace

// The count starts at this call and takes no notice of calls_: with n = 3 the next two calls pass
// and the third fails. A fault set earlier for the same operation is replaced, its signal
// included.
void FaultyHostFs::FailNth(HostOp op, int n, int err) {
  Fault& f = faults_[static_cast<int>(op)];
  f.countdown = n < 1 ? 1 : n;
  f.err = err;
  f.always = false;
  f.sig = 0;
}

// With the countdown at 0, Enter takes the error from the always flag alone, until Heal or a later
// FailNth clears it.
void FaultyHostFs::FailAll(HostOp op, int err) {
  Fault& f = faults_[static_cast<int>(op)];
  f.countdown = 0;
  f.err = err;
  f.always = true;
  f.sig = 0;
}

// Takes back the faults and the write limit (-1 means none); the call counts and the lines already
// recorded stay.
void FaultyHostFs::Heal() {
  for (Fault& f : faults_) f = Fault{};
  write_room_ = -1;
}

// Restarts only the "#n" numbering of the reports; a countdown already running is not touched.
void FaultyHostFs::ResetCalls() {
  for (int& c : calls_) c = 0;
}

// The gate a wrapped call passes before it reaches inner_: 0 lets it go on, anything else is the
// errno the caller gets in its place.
int FaultyHostFs::Enter(HostOp op, const std::string& path) {
  int i = static_cast<int>(op);
  ++calls_[i];
  Fault& f = faults_[i];
  int err = 0;
  if (f.always) err = f.err;
  // A countdown of 2 drops to 1 on the first call, which passes, and to 0 on the second, which
  // fires. From then on the first test fails, so the fault comes once.
  if (f.countdown > 0 && --f.countdown == 0) {
    if (f.sig != 0) {
      // Recorded before the kill, because the signal may end the process or run a handler first.
      // The return below skips the ordinary trace line, so the call is not listed twice.
      if (trace_)
        traced_.push_back(std::string(kOpNames[i]) + " #" + std::to_string(calls_[i]) + " " + path);
      ::kill(::getpid(), f.sig);  // handled, or held and the call goes on
      return 0;
    }
    err = f.err;
  }
  if (err != 0)
    fired_.push_back(std::string(kOpNames[i]) + " #" + std::to_string(calls_[i]) + " " +
                     std::strerror(err) + ": " + path);
  if (trace_)
    traced_.push_back(std::string(kOpNames[i]) + " #" + std::to_string(calls_[i]) + " " + path);
  return err;
}

// Open and Dup fill fd_paths_, so calls on a descriptor are reported under its path. A number
// beyond the table is shown as "fd 7".
int FaultyHostFs::EnterFd(HostOp op, int fd) {
  bool known = fd >= 0 && static_cast<size_t>(fd) < fd_paths_.size();
  return Enter(op, known ? fd_paths_[static_cast<size_t>(fd)] : "fd " + std::to_string(fd));
}

// Takes items such as "trace,read:3:EIO" and returns an empty string, or a complaint about the
// first bad item. Items before that one stay armed, and a later item for the same kind replaces
// the earlier one.
std::string FaultyHostFs::Arm(const std::string& plan) {
  size_t start = 0;
  // The <= also looks at what follows a last comma, so "trace," ends in a complaint about an empty
  // item. After the final item start is size + 1, which ends the loop.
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
    // In "write:2:ENOSPC" c1 is 5 and c2 is 7, which gives "write", "2" and "ENOSPC".
    std::string kind = item.substr(0, c1), nth = item.substr(c1 + 1, c2 - c1 - 1),
                name = item.substr(c2 + 1);
    int op = -1;
    for (int k = 0; k < kHostOpCount; ++k)
      if (kind == kOpNames[k]) op = k;
    if (op < 0) return "unknown kind '" + kind + "'";
    int err = 0, sig = 0;
    for (const auto& [n, e] : kErrnoNames)
      if (name == n) err = e;
    if (name.compare(0, 3, "SIG") == 0) {
      sig = SignalNamed(name);
      if (sig == 0) return "unknown signal '" + name + "'";
      err = EINTR;  // never returned: the call goes on after the signal
    }
    if (err == 0 && !name.empty() && name.find_first_not_of("0123456789") == std::string::npos)
      err = std::atoi(name.c_str());
    if (err <= 0) return "unknown errno '" + name + "'";
    // A number may have eight digits at most, which keeps atoi within an int.
    if (nth == "all") {
      if (sig != 0) return "a signal comes at one call, not at 'all'";
      FailAll(static_cast<HostOp>(op), err);
    } else if (!nth.empty() && nth.size() < 9 &&
               nth.find_first_not_of("0123456789") == std::string::npos &&
               std::atoi(nth.c_str()) > 0) {
      FailNth(static_cast<HostOp>(op), std::atoi(nth.c_str()), err);
      // Set after FailNth, which clears the signal.
      faults_[op].sig = sig;
    } else {
      return "bad call number '" + nth + "'";
    }
  }
  return "";
}

int FaultyHostFs::List(const std::string& dir, std::vector<HostEntry>& out) {
  if (int err = Enter(HostOp::kList, dir)) {
    // Entries from an earlier listing must not pass for the result of a failed one.
    out.clear();
    return err;
  }
  return inner_.List(dir, out);
}

int FaultyHostFs::Stat(const std::string& path, HostStat& out) {
  if (int err = Enter(HostOp::kStat, path)) return err;
  return inner_.Stat(path, out);
}

int FaultyHostFs::ListStat(const std::string& dir, std::vector<HostEntry>& out, HostStat& st) {
  // Looks at the fault without using up its countdown, as Enter would.
  auto armed = [this](HostOp op) {
    const Fault& f = faults_[static_cast<int>(op)];
    return f.always || f.countdown > 0;
  };
  // The joint call would pass by the faults and the trace of the two operations; ENOSYS makes the
  // caller use Lstat and List, which go through Enter.
  if (trace_ || armed(HostOp::kLstat) || armed(HostOp::kList)) return ENOSYS;
  // A failure tells the caller nothing: it makes the two calls, and they
  // are counted then.
  if (int err = inner_.ListStat(dir, out, st)) return err;
  // Counted by hand, since Enter did not run; with neither operation armed and no trace, counting
  // is all it would have done.
  ++calls_[static_cast<int>(HostOp::kLstat)];
  ++calls_[static_cast<int>(HostOp::kList)];
  return 0;
}
int FaultyHostFs::Lstat(const std::string& path, HostStat& out) {
  if (int err = Enter(HostOp::kLstat, path)) return err;
  return inner_.Lstat(path, out);
}

// Each name counts as an lstat call of its own, so a fault can hit one name in the middle. If the
// second of a, b, c fails, passed is {a, c} and where is {0, 2}, and the inner results go back to
// places 0 and 2.
int FaultyHostFs::LstatIn(const std::string& dir, const std::vector<std::string>& names,
                          std::vector<HostStat>& out, std::vector<int>& errs) {
  out.assign(names.size(), HostStat{});
  errs.assign(names.size(), 0);
  std::vector<std::string> passed;
  std::vector<size_t> where;
  for (size_t i = 0; i < names.size(); ++i) {
    if (int err = Enter(HostOp::kLstat, JoinPath(dir, names[i]))) {
      errs[i] = err;
    } else {
      passed.push_back(names[i]);
      where.push_back(i);
    }
  }
  if (passed.empty()) return 0;
  std::vector<HostStat> inner_out;
  std::vector<int> inner_errs;
  // The inner call has to give one result for each name passed, as the loop below indexes both
  // vectors without a check.
  int err = inner_.LstatIn(dir, passed, inner_out, inner_errs);
  for (size_t j = 0; j < where.size(); ++j) {
    out[where[j]] = inner_out[j];
    errs[where[j]] = inner_errs[j];
  }
  // Once a fault has hit some name, the call itself returns 0 and the codes in errs tell the
  // outcome.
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
  // A creating open passes two gates, "create" and then "open"; if the first fails, the second is
  // not counted.
  if (mode == OpenMode::kCreate || mode == OpenMode::kCreateNew)
    if (int err = Enter(HostOp::kCreate, path)) return err;
  if (int err = Enter(HostOp::kOpen, path)) return err;
  int err = inner_.Open(path, mode, fd);
  if (err == 0 && fd >= 0) {
    if (static_cast<size_t>(fd) >= fd_paths_.size()) fd_paths_.resize(static_cast<size_t>(fd) + 1);
    // Descriptor numbers are reused, so this overwrites the path of an earlier file.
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
  // Acts as a disk filling up. With room for 100 bytes, a write of 300 is cut to 100 and succeeds
  // short; the next one gets ENOSPC.
  if (write_room_ >= 0) {
    if (write_room_ == 0 && count > 0) return ENOSPC;
    if (static_cast<int64_t>(count) > write_room_) count = static_cast<size_t>(write_room_);
  }
  int err = inner_.Write(fd, buf, count, done);
  // Takes off what was really written, so a short inner write uses up no more than that.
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

int FaultyHostFs::Lock(int fd) {
  if (int err = EnterFd(HostOp::kLock, fd)) return err;
  return inner_.Lock(fd);
}

int FaultyHostFs::LockImage(int fd, bool take, bool write) {
  if (int err = EnterFd(HostOp::kLockImage, fd)) return err;
  return inner_.LockImage(fd, take, write);
}

int FaultyHostFs::Dup(int fd, int& out) {
  if (int err = EnterFd(HostOp::kDup, fd)) return err;
  int err = inner_.Dup(fd, out);
  if (err == 0 && out >= 0 && fd >= 0) {
    if (static_cast<size_t>(out) >= fd_paths_.size())
      fd_paths_.resize(static_cast<size_t>(out) + 1);
    // The duplicate is reported under the path of the original.
    fd_paths_[static_cast<size_t>(out)] =
        static_cast<size_t>(fd) < fd_paths_.size() ? fd_paths_[static_cast<size_t>(fd)] : "";
  }
  return err;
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

int FaultyHostFs::CopyRange(int fd_in, int fd_out, size_t count, size_t& done) {
  done = 0;
  // The gate takes the target descriptor, so reports name the file being written. The room is
  // shared with Write.
  if (int err = EnterFd(HostOp::kCopyRange, fd_out)) return err;
  if (write_room_ >= 0) {
    if (write_room_ == 0 && count > 0) return ENOSPC;
    if (static_cast<int64_t>(count) > write_room_) count = static_cast<size_t>(write_room_);
  }
  int err = inner_.CopyRange(fd_in, fd_out, count, done);
  if (write_room_ >= 0) write_room_ -= static_cast<int64_t>(done);
  return err;
}

// Without a plan the real file system is returned and error is left as it was. A bad plan still
// returns the wrapper, so the caller has to look at error.
HostFs& TestFaultsFromEnvironment(FaultyHostFs& faulty, HostFs& real, std::string& error) {
  const char* plan = std::getenv("QINSTALL_FAULT");
  if (plan == nullptr || *plan == '\0') return real;
  error = faulty.Arm(plan);
  if (!error.empty()) error = "QINSTALL_FAULT: " + error;
  return faulty;
}

void ReportTestFaults(const FaultyHostFs& faulty, const char* program) {
  for (const std::string& line : faulty.Traced())
    std::fprintf(stderr, "%s: host call: %s\n", program, base::Printable(line).c_str());
  for (const std::string& line : faulty.Fired())
    std::fprintf(stderr, "%s: injected fault: %s\n", program, base::Printable(line).c_str());
}

}  // namespace host
