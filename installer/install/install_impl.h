// The stages of the installation to hard disk, shared by install*.cpp only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "installer/globals.h"

namespace installer::install {

inline constexpr int kMaxFiles = 100;      // entries of the copy list
inline constexpr size_t kMaxEntry = 80;    // characters of one entry
inline constexpr size_t kMaxTyped = 40;    // characters the editor takes
inline constexpr int kBarWidth = 52;       // cells of a full bar
inline constexpr uint8_t kBarCell = 0xB1;  // medium shade
inline constexpr char kDefaultTarget[] = "C:\\QUORVANE\\";
inline constexpr char kSetFile[] = "C:\\QUORVANE.CFG\\QUORVANE.SET";

// What FILES.LST asked for. `whole` is false when the list named something
// that could not be taken into the table (more than kMaxFiles matches, an
// entry too long for it, a line reaching outside the source directory):
// such an installation can never count as complete. `why` says for the
// user what the first of these was, or why the list did not open.
struct CopyList {
  PString<kMaxEntry> entry[kMaxFiles + 1];  // 1..count
  int64_t size[kMaxFiles + 1] = {};         // each as the search found it
  uint16_t count = 0;
  int64_t total_size = 0;
  bool whole = true;
  std::string why;
  std::string missing;  // the first line that found no file: "DATA\*.DAT"
  void Short(std::string reason) {
    if (whole) why = std::move(reason);
    whole = false;
  }
};

// What kept the copy short: why the first entry that did not arrive whole
// did not ("SPEECH.DAT: disk full (24576 of 100000 bytes)"), and how many
// others did not either.
struct CopyShortfall {
  std::string first;
  int others = 0;
  void Add(std::string why) {
    if (first.empty())
      first = std::move(why);
    else
      ++others;
  }
};

// Stage 1: true when the game is installed (README shown, screen cleared,
// TargetDir set); ends the program under Windows 95.
bool FoundInstalled();
// Stage 2: the question; false when the user declines.
bool ConfirmInstall();
// Stage 3: edits and tests the target until one is accepted; TargetDir then
// holds it as a full path ending in "\" (one typed as a full path, as typed).
// Returns its drive part, "X:\".
std::string ChooseTarget();
// Stage 3's editor on the entry box's row.
void EditTarget();
// Stage 4: the progress box, then every directory level of TargetDir, and
// back to the source directory. False when the source directory cannot be
// entered again (moved or removed meanwhile). `why` then says so for the
// user, or else names the first level that could not be made ("" when
// every level is there).
bool MakeLevels(const std::string& path_so_far, std::string& why);
// Stage 5: the texts of the progress box.
void PaintProgressBox();
// Stage 6: false when FILES.LST does not open.
bool ReadCopyList(CopyList& list);
// Stage 7: copies every entry; false when any entry did not arrive whole,
// or arrived with another size than the list's, and `shortfall` says which.
bool CopyEntries(const CopyList& list, int64_t& total_copied, CopyShortfall& shortfall);
// The blocks stage 7 copies in one go, 1 to 32 (8 unless set): 1 copies
// one block after another. The screen, the files and every count are the
// same whatever the number.
void SetRunBlocks(int blocks);
// Stage 8: the completion box and, when `record`, QUORVANE.SET; false when
// the record was asked for and could not be written.
bool FinishInstall(bool record);

// The cells of a bar: done / size of kBarWidth, halves away from zero, kept
// within 0..kBarWidth.
int BarLength(int64_t done, int64_t size);

// How a line of FILES.LST (upper-cased, "/" read as "\") is taken. `path`
// receives what the line names below the source directory, and below the
// target: the line as DOS reads it after SourceDir or TargetDir, with "."
// parts and doubled backslashes (a leading one too) read away, and without
// the final "\" of a subdirectory.
enum class LineKind : uint8_t {
  kNothing,  // adds nothing: empty, a drive, or a directory part no search
             // can reach
  kSubdir,   // "NAME\": a directory to make below the target
  kPattern,  // a file name or pattern, with or without a directory part
  kRefused,  // a ".." part, which would leave the source and the target:
             // never used
};
LineKind ClassifyLine(std::string_view line, std::string& path);

// A part of a path that is only dots: ".", "..", "...".
inline bool DotsOnly(std::string_view part) {
  return !part.empty() && part.find_first_not_of('.') == std::string_view::npos;
}

}  // namespace installer::install
