#include "platform/dos/replace_group.h"

#include <algorithm>

namespace dos {
namespace {

ReplacementGroup::Limits g_limits;

// The directories of the members that no step has failed yet, each once.
std::vector<std::string> DistinctDirs(const std::vector<std::unique_ptr<Replacement>>& members,
                                      const std::vector<uint16_t>& codes) {
  std::vector<std::string> dirs;
  for (size_t i = 0; i < members.size(); ++i) {
    if (codes[i] != kOk || !members[i]) continue;
    std::string dir = DirectoryOf(members[i]->dest());
    if (std::find(dirs.begin(), dirs.end(), dir) == dirs.end()) dirs.push_back(std::move(dir));
  }
  return dirs;
}

// Whether `dir` is on a disk image, where any sync commits the whole volume.
bool OnImage(const std::string& dir) {
  const std::string full = Sys().FExpand(dir);
  std::string file;
  int64_t offset = 0;
  return !full.empty() && Sys().DriveImage(full[0], file, offset);
}

}  // namespace

void ReplacementGroup::SetLimits(const Limits& limits) { g_limits = limits; }

ReplacementGroup::~ReplacementGroup() {
  current_.reset();
  members_.clear();  // each removes its scratch file
  waiting_.reset();
}

void ReplacementGroup::Open() {
  waiting_.emplace();
  opened_ = std::chrono::steady_clock::now();
  bytes_ = 0;
}

uint16_t ReplacementGroup::Begin(std::string_view dest) {
  Abandon();
  if (!waiting_) {
    Open();
    next_number_ = Replacement::FirstScratchNumber();
  }
  current_ = std::make_unique<Replacement>();
  // The members already made hold the numbers before this one.
  uint16_t code = current_->BeginAt(dest, Replacement::Kind::kBytes, next_number_);
  if (code == kOk) next_number_ = current_->scratch_number_ + 1;
  return code;
}

uint16_t ReplacementGroup::Add(int64_t bytes) {
  if (!current_) return kFileNotOpen;
  uint16_t code = current_->Seal(false);
  if (code != kOk) {
    current_.reset();
    return code;
  }
  current_->Unlist();
  members_.push_back(std::move(current_));
  bytes_ += bytes;
  return kOk;
}

void ReplacementGroup::Abandon() { current_.reset(); }

bool ReplacementGroup::Interrupted() const { return waiting_ && waiting_->Interrupted(); }

bool ReplacementGroup::Due() const {
  if (!waiting_) return false;
  return members_.size() >= g_limits.files || bytes_ >= g_limits.bytes ||
         std::chrono::steady_clock::now() - opened_ >= g_limits.age || Interrupted();
}

std::vector<uint16_t> ReplacementGroup::Commit() {
  std::vector<uint16_t> codes(members_.size(), kOk);
  // 1. The data of all of them: one sync of each drive, or, where the host
  // cannot sync a drive, each file committed on its own.
  bool synced = true;
  for (const std::string& dir : DistinctDirs(members_, codes)) {
    if (OnImage(dir)) continue;  // step 3 commits the whole volume, its data first
    SyncDrive(dir);
    if (IOResult() != kOk) synced = false;
  }
  if (!synced) {
    for (size_t i = 0; i < members_.size(); ++i) {
      File f;
      const uint8_t mode = Sys().FileMode();
      SetFileMode(0);
      Reset(f, members_[i]->scratch());
      SetFileMode(mode);
      codes[i] = IOResult();
      if (codes[i] == kOk) {
        dos::Commit(f);
        codes[i] = IOResult();
        Close(f);
        IOResult();
      }
      if (codes[i] != kOk) members_[i]->Abandon();
    }
  }
  // 2. Each into place.
  for (size_t i = 0; i < members_.size(); ++i)
    if (codes[i] == kOk) codes[i] = members_[i]->Place(false);
  // 3. The entries of each directory.
  for (const std::string& dir : DistinctDirs(members_, codes)) {
    SyncDir(dir);
    if (uint16_t code = IOResult())
      for (size_t i = 0; i < members_.size(); ++i)
        if (codes[i] == kOk && DirectoryOf(members_[i]->dest()) == dir) codes[i] = code;
  }
  members_.clear();
  waiting_.reset();  // the signals that waited come now
  // The member being written, which the signal handlers remove should one
  // of them end the run now, is the first of the next group.
  if (current_) Open();
  return codes;
}

}  // namespace dos
