#include "platform/dos/replace.h"

#include <algorithm>
#include <cstdio>

#include "platform/host/signals.h"
#include "platform/host/spawn.h"

namespace dos {
namespace {

// Scratch names tried before Begin gives up.
constexpr int kScratchTries = 100;
// The block in which BeginAppend copies the old content.
constexpr uint16_t kAppendBlock = 16000;

}  // namespace

std::string PrefixOf(std::string_view path) {
  size_t cut = path.find_last_of("\\:");
  return cut == std::string_view::npos ? std::string() : std::string(path.substr(0, cut + 1));
}

std::string DirectoryOf(std::string_view path) {
  std::string dir = PrefixOf(path);
  if (dir.empty() || dir.back() == ':') return dir + ".";
  // "C:\" and "\" are roots and keep their backslash.
  if (dir.size() == 1 || dir[dir.size() - 2] == ':') return dir;
  dir.pop_back();
  return dir;
}

Replacement::~Replacement() { Abandon(); }

void Replacement::CloseScratch() {
  if (kind_ == Kind::kText ? text_.handle >= 0 : file_.handle >= 0) {
    if (kind_ == Kind::kText)
      Close(text_);
    else
      Close(file_);
    IOResult();
  }
}

void Replacement::Abandon() {
  CloseScratch();
  if (Ours()) {
    Erase(scratch_);
    IOResult();
    pending_.Keep();  // gone; a failed erase leaves it to the signal handlers no more
    unlisted_ = false;
  }
  if (held_.Holds()) {
    Erase(dest_);
    IOResult();
    held_.Keep();
    replaced_ = false;
  }
  hold_.Release();
}

void Replacement::Keep() { held_.Keep(); }

Uninterrupted::Uninterrupted() { host::HoldSignals(); }
Uninterrupted::~Uninterrupted() { host::ReleaseSignals(); }
bool Uninterrupted::Interrupted() const { return host::SignalsWaiting(); }

unsigned Replacement::FirstScratchNumber() {
  return static_cast<unsigned>(host::ProcessId()) % 1000000;
}

uint16_t Replacement::BeginAt(std::string_view dest, Kind kind, unsigned first) {
  Abandon();
  kind_ = kind;
  replaced_ = false;
  scratch_failed_ = false;
  dest_ = std::string(dest);
  // The destination looked at, a free name found and held and the scratch
  // file made are one step: the directory is checked once for all of them.
  System::CallGroup group(Sys());
  Resolved target = Sys().Resolve(dest);
  if (target.error != kOk) return target.error;
  // What a Rewrite of the destination itself would refuse is refused here,
  // before a scratch file is made for it.
  if (target.exists && (target.is_dir || target.read_only)) return kAccessDenied;

  const std::string prefix = PrefixOf(dest);
  scratch_failed_ = true;
  unsigned n = first % 1000000;
  for (int i = 0; i < kScratchTries; ++i, n = (n + 1) % 1000000) {
    char name[16];
    std::snprintf(name, sizeof name, "QI%06u.TMP", n);
    std::string path = prefix + name;
    Resolved r = Sys().Resolve(path);
    if (r.error != kOk) return r.error;
    if (r.exists) continue;
    // Held before it is made: a signal that came between the creation and
    // the hold would leave the file behind. The creation never takes a file
    // that is there, so whatever appears under the name is ours (also the
    // empty file of a creation that fails late, after the host made it),
    // unless another run took the name at that very moment.
    scratch_ = path;
    pending_.Hold(path);
    if (kind == Kind::kText)
      Sys().CreateScratch(text_, path, hold_);
    else
      Sys().CreateScratch(file_, path, hold_);
    const uint16_t code = IOResult();
    if (code == kOk) {
      scratch_failed_ = false;
      scratch_number_ = n;
      return 0;
    }
    // A host entry of that name that DOS does not see (a FIFO, a link off
    // the drive), or a file another run made or removed just then: not
    // ours, and the next number may be free. Any other failure would come
    // again.
    if (code == kSharingViolation || !Sys().Resolve(path).exists) pending_.Keep();
    Abandon();
    if (code != kSharingViolation) return code;
  }
  return kTooManyOpenFiles;
}

uint16_t Replacement::BeginAppend(std::string_view dest) {
  Abandon();
  kept_tail_.clear();
  File old;
  const uint8_t mode = Sys().FileMode();
  SetFileMode(0);
  Reset(old, dest);
  SetFileMode(mode);
  if (uint16_t code = IOResult()) return code;
  auto done = [&](uint16_t code) {
    Close(old);
    IOResult();
    if (code != kOk) Abandon();
    return code;
  };
  // Where Append would write: the tail looked at first, as Append does.
  const int64_t size = FileSize(old);
  if (uint16_t code = IOResult()) return done(code);
  const int64_t from = std::max<int64_t>(0, size - kAppendTail);
  char tail[kAppendTail];
  Seek(old, from);
  if (uint16_t code = IOResult()) return done(code);
  uint16_t got = BlockRead(old, tail, static_cast<uint16_t>(size - from));
  if (uint16_t code = IOResult()) return done(code);
  const int64_t read_end = from + got;
  int64_t end = AppendEnd(std::string_view(tail, got), read_end);
  if (end == read_end) end = size;

  if (uint16_t code = Begin(dest, Kind::kText)) return done(code);
  Seek(old, 0);
  if (uint16_t code = IOResult()) return done(code);
  char buf[kAppendBlock];
  for (int64_t left = end; left > 0;) {
    uint16_t n = BlockRead(old, buf, static_cast<uint16_t>(std::min<int64_t>(left, kAppendBlock)));
    if (uint16_t code = IOResult()) return done(code);
    if (n == 0) return done(kDiskReadError);  // the file shrank under us
    Write(text_, std::string_view(buf, n));
    if (uint16_t code = IOResult()) return done(code);
    kept_tail_.append(buf + n - std::min<uint16_t>(n, 2), buf + n);
    if (kept_tail_.size() > 2) kept_tail_.erase(0, kept_tail_.size() - 2);
    left -= n;
  }
  return done(0);
}

uint16_t Replacement::Commit() { return Finish(false); }
uint16_t Replacement::CommitHeld() { return Finish(true); }

uint16_t Replacement::Finish(bool hold) {
  if (uint16_t code = Seal(true)) return code;
  if (uint16_t code = Place(hold)) return code;
  SyncDir(DirectoryOf(dest_));
  return IOResult();
}

uint16_t Replacement::Seal(bool commit) {
  if (!Ours()) return kFileNotOpen;
  uint16_t code = kOk;
  if (commit) {
    if (kind_ == Kind::kText)
      dos::Commit(text_);
    else
      dos::Commit(file_);
    code = IOResult();
  }
  if (kind_ == Kind::kText)
    Close(text_);
  else
    Close(file_);
  uint16_t closed = IOResult();
  if (code == kOk) code = closed;
  if (code != kOk) Abandon();
  return code;
}

void Replacement::Unlist() {
  if (!pending_.Holds()) return;
  pending_.Keep();
  unlisted_ = true;
}

uint16_t Replacement::Place(bool hold) {
  if (!Ours()) return kFileNotOpen;
  uint16_t code = kOk;
  if (hold && Sys().Resolve(dest_).exists) code = kAccessDenied;
  if (code == kOk) {
    // Held before it has the name: there is no moment at which the new
    // file is in place and a signal would leave it there.
    if (hold) held_.Hold(dest_);
    Rename(scratch_, dest_, !hold);
    code = IOResult();
    if (code != kOk) held_.Keep();  // whatever is there is not ours
  }
  if (code != kOk) {
    Abandon();
    return code;
  }
  pending_.Keep();
  unlisted_ = false;
  hold_.Release();  // no scratch name to mark any more
  replaced_ = true;
  return kOk;
}

}  // namespace dos
