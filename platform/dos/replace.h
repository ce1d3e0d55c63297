// Replacing a file whole or not at all, in a way that survives a power cut.
//
// The new content goes into a scratch file beside the destination, named
// QInnnnnn.TMP (the first free number counting up from the process id, so
// that two runs side by side start apart). The scratch file is pending from
// its creation on: a signal that ends the run removes it, and so does a
// Replacement that goes out of scope uncommitted. It is marked in use for as
// long as the Replacement has it (System::CreateScratch), so that the
// cleaning of another run (System::RemoveLeftScratch) leaves it alone
// however long it stays uncommitted; a run that SIGKILL ends leaves it
// unmarked, and the next run's cleaning removes it. Commit makes it durable
// and then gives it the destination's name:
//   1. commit the file's data to the disk (DOS function 68h) and close it;
//   2. rename it over the destination in one step;
//   3. make the directory's entries durable.
// A failure at step 1 or 2 erases the scratch file and leaves the old
// destination exactly as it was. After step 3 the new file is on the disk
// under its name: a crash from then on finds it whole, before then finds
// either the old file or the new one, never a mix or an empty file.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/dos/dos.h"
#include "platform/dos/pending.h"

namespace dos {

class Replacement {
 public:
  enum class Kind : uint8_t { kBytes, kText };

  Replacement() = default;
  ~Replacement();
  Replacement(const Replacement&) = delete;
  Replacement& operator=(const Replacement&) = delete;

  // Creates the scratch file for `dest`, open for writing as a byte file
  // (file()) or a text file (text()). kOk, or the DOS code that a Rewrite
  // of `dest` would have given: the directory missing (kPathNotFound), a
  // destination that is a directory or read-only (kAccessDenied), a
  // write-protected drive (kWriteProtected); kTooManyOpenFiles when no
  // scratch name is free. ScratchFailed() tells a failure to create the
  // scratch file from one about `dest` itself.
  uint16_t Begin(std::string_view dest, Kind kind = Kind::kBytes) {
    return BeginAt(dest, kind, FirstScratchNumber());
  }
  bool ScratchFailed() const { return scratch_failed_; }
  File& file() { return file_; }
  Text& text() { return text_; }

  // Begin for a file that keeps its content in front of what is written:
  // the scratch file starts as a copy of `dest` up to where Append would
  // write (a Ctrl-Z near its end cuts it) and is open as a text file after
  // it, so that lines appended reach `dest` all together on Commit, or not
  // at all. kOk, or the code of opening `dest` (kFileNotFound when it is
  // missing), of
  // Begin or of the copy. kept_tail(): the last bytes kept, at most two.
  uint16_t BeginAppend(std::string_view dest);
  const std::string& kept_tail() const { return kept_tail_; }

  // Steps 1 to 3 above; kOk or the DOS code of the step that failed.
  uint16_t Commit();
  // Commit for a file made where there was none (an existing `dest` is
  // left alone: kAccessDenied). The new file stays held, as the scratch file was, from
  // before it takes its name until Keep(): every way out before then (an
  // error, Halt, a signal, this object's end) removes it again. For a file
  // that only counts together with others not all made yet.
  uint16_t CommitHeld();
  // The file that CommitHeld put in place stays.
  void Keep();
  // Closes and erases the scratch file now, and a file that CommitHeld put
  // in place and that was not kept; an old `dest` stays as it was.
  void Abandon();

  // Whether `dest` now holds the new file. Also true when only the last
  // step failed: the file is in place, but a crash may still lose it.
  bool Replaced() const { return replaced_; }
  const std::string& scratch() const { return scratch_; }
  const std::string& dest() const { return dest_; }

 private:
  friend class ReplacementGroup;

  // The number the scratch names of this process start from.
  static unsigned FirstScratchNumber();
  // Begin, trying scratch names from number `first` on.
  uint16_t BeginAt(std::string_view dest, Kind kind, unsigned first);
  void CloseScratch();
  uint16_t Finish(bool hold);
  // Step 1 (the data committed only when `commit`) and the close.
  uint16_t Seal(bool commit);
  // Step 2; CommitHeld's hold when `hold`.
  uint16_t Place(bool hold);
  // The closed scratch file leaves the table of pending files (which has
  // room for a few only) and stays this object's to rename or erase: for
  // a group, which holds the signals while it has it.
  void Unlist();
  bool Ours() const { return pending_.Holds() || unlisted_; }

  Kind kind_ = Kind::kBytes;
  File file_;
  Text text_;
  std::string dest_;
  std::string scratch_;
  PendingFile pending_;
  PendingFile held_;  // the new dest, after CommitHeld until Keep
  std::string kept_tail_;
  ScratchHold hold_;  // released once the file has its final name, or is gone
  unsigned scratch_number_ = 0;  // in the scratch file's name
  bool replaced_ = false;
  bool scratch_failed_ = false;
  bool unlisted_ = false;
};

// While one lives, the signals that would end the program wait, and come
// once the last is gone: around a group of replacements that must all take
// effect once the first has (and their undo, should one fail), so that a
// run ended by a signal never leaves some in place and not the others.
// SIGKILL and a power cut do not wait: order the group so that what they
// may leave between two of its steps is safe.
class Uninterrupted {
 public:
  Uninterrupted();
  ~Uninterrupted();
  Uninterrupted(const Uninterrupted&) = delete;
  Uninterrupted& operator=(const Uninterrupted&) = delete;
  // Whether a signal came meanwhile and waits: the work is best cut short.
  bool Interrupted() const;
};

// The part of a DOS path up to its last "\" or ":" ("" for a bare name),
// and the directory it names, as SyncDir takes it: "C:\QUORVANE.CFG" for
// "C:\QUORVANE.CFG\QUORVANE.SET", "C:\" for "C:\CONFIG.SYS", "." for a bare
// name and "A:." for "A:NAME" (the current directory).
std::string PrefixOf(std::string_view path);
std::string DirectoryOf(std::string_view path);

}  // namespace dos
