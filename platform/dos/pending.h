// Files being written that must not outlive a half-done write: a scratch
// file before it is renamed into place, a new copy before it is closed.
#pragma once

#include <string_view>

namespace dos {

// While a PendingFile holds a file, the file's host path is kept in the
// host's table of pending files (host/pending_table.h), where the signal
// handlers reach it, so a run ended by SIGINT, SIGTERM, SIGHUP,
// SIGQUIT or a crash leaves none behind; a PendingFile that goes out of scope
// still holding its file (an error, Halt) removes it. Take one right after
// the file was created (never for a name that may hold someone else's file),
// and Keep() it once the file is whole and in place.
class PendingFile {
 public:
  PendingFile() = default;
  explicit PendingFile(std::string_view dos_path) { Hold(dos_path); }
  ~PendingFile();
  PendingFile(const PendingFile&) = delete;
  PendingFile& operator=(const PendingFile&) = delete;

  // Takes the file at `dos_path` (after a Keep(), or when empty).
  void Hold(std::string_view dos_path);
  // The file is whole, or already gone: leave it alone from now on.
  void Keep();
  bool Holds() const { return slot_ >= 0; }

 private:
  int slot_ = -1;
};

}  // namespace dos
