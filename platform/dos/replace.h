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
#include "platform/host/pending.h"

namespace dos {

class Replacement {
 public:
  enum class Kind : uint8_t { kBytes, kText };

  Replacement() = default;
  ~Replacement();
  Replacement(const Replacement&) = delete;
  Replacement& operator=(const Replacement&) = delete;

  // Creates the scratch file for `dest`, open for writing as a byte file
  // (file()) or a text file (text()). 0, or the DOS code that a Rewrite of
  // `dest` would have given: the directory missing (3), a destination that
  // is a directory or read-only (5), a write-protected drive (150); 4 when
  // no scratch name is free. ScratchFailed() tells a failure to create the
  // scratch file from one about `dest` itself.
  uint16_t Begin(std::string_view dest, Kind kind = Kind::kBytes);
  bool ScratchFailed() const { return scratch_failed_; }
  File& file() { return file_; }
  Text& text() { return text_; }

  // Steps 1 to 3 above; 0 or the DOS code of the step that failed.
  uint16_t Commit();
  // Closes and erases the scratch file now; `dest` stays as it was.
  void Abandon();

  // Whether `dest` now holds the new file. Also true when only the last
  // step failed: the file is in place, but a crash may still lose it.
  bool Replaced() const { return replaced_; }
  const std::string& scratch() const { return scratch_; }

 private:
  void CloseScratch();

  Kind kind_ = Kind::kBytes;
  File file_;
  Text text_;
  std::string dest_;
  std::string scratch_;
  PendingFile pending_;
  ScratchHold hold_;  // released once the file has its final name, or is gone
  bool replaced_ = false;
  bool scratch_failed_ = false;
};

// The part of a DOS path up to its last "\" or ":" ("" for a bare name),
// and the directory it names, as SyncDir takes it: "C:\QUORVANE.CFG" for
// "C:\QUORVANE.CFG\QUORVANE.SET", "C:\" for "C:\CONFIG.SYS", "." for a bare
// name and "A:." for "A:NAME" (the current directory).
std::string PrefixOf(std::string_view path);
std::string DirectoryOf(std::string_view path);

}  // namespace dos
