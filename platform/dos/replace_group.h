// Many files replaced as dos::Replacement replaces one, but made durable
// together: the disk waits once for a group of files, not twice for each.
//
// Each member is written to its scratch file and closed (Begin, file(),
// Add). Commit then takes the whole group through the steps of a
// Replacement, each step once for all of its members:
//   1. the scratch files' data reach the disk: one sync of the drive where
//      the host can, else each file committed (DOS function 68h); nothing
//      on a disk image, whose volume step 3 commits whole, data first;
//   2. each scratch file is renamed over its destination in one step;
//   3. the directories' entries are made durable.
// A crash before step 2 is over finds every destination either old or new
// and whole, as with a Replacement; the scratch files it leaves are removed
// by the next run's cleaning (System::RemoveLeftScratch), since their marks
// died with the run.
//
// From the first Begin of a group until its Commit the signals that would
// end the program wait (Uninterrupted): the members already whole are then
// committed first, and the signal ends the run after that, as it would have
// ended a run of Replacements right after the last of them. Interrupted()
// tells the writer that one waits, so that it abandons the member it is
// writing and commits at once. Due() says when the group is full (a bound
// on its files, bytes and age keeps what a signal or a crash waits for
// small); a group may be committed while a member is being written, as
// when that member is a long file.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos/dos.h"
#include "platform/dos/replace.h"

namespace dos {

class ReplacementGroup {
 public:
  struct Limits {
    size_t files = 128;
    int64_t bytes = int64_t{8} << 20;
    std::chrono::milliseconds age{50};
  };

  ReplacementGroup() = default;
  // Members not committed are abandoned: their destinations stay as they were.
  ~ReplacementGroup();
  ReplacementGroup(const ReplacementGroup&) = delete;
  ReplacementGroup& operator=(const ReplacementGroup&) = delete;

  // Replacement::Begin for the next member, a byte file; a group is opened
  // first when none is. The member before must be added or abandoned.
  uint16_t Begin(std::string_view dest);
  bool ScratchFailed() const { return current_ && current_->ScratchFailed(); }
  File& file() { return current_->file(); }
  // The member being written is whole (`bytes` long): it is closed and joins
  // the group. kOk, or the code of the close (the member is gone).
  uint16_t Add(int64_t bytes);
  // The member being written goes; its destination stays as it was.
  void Abandon();

  // Whether a signal waits for the group's end.
  bool Interrupted() const;
  // Whether the group should be committed now: full, old, or interrupted.
  bool Due() const;
  // Steps 1 to 3 above for the members added (not the one being written,
  // which stays open as the first of the next group), in the order they were added:
  // for each, kOk or the DOS code of the step that failed it (a member that
  // only the last step failed is in place, as Replacement::Replaced says).
  // The signals that waited come after it.
  std::vector<uint16_t> Commit();

  // The bounds of every group from now on (tests lower them).
  static void SetLimits(const Limits& limits);

 private:
  void Open();

  std::vector<std::unique_ptr<Replacement>> members_;
  std::unique_ptr<Replacement> current_;
  std::optional<Uninterrupted> waiting_;  // while a group is open
  std::chrono::steady_clock::time_point opened_;
  int64_t bytes_ = 0;
  unsigned next_number_ = 0;
};

}  // namespace dos
