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
// such an installation can never count as complete.
struct CopyList {
  PString<kMaxEntry> entry[kMaxFiles + 1];  // 1..count
  uint16_t count = 0;
  int64_t total_size = 0;
  bool whole = true;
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
// Stage 4: the progress box, then every directory level of TargetDir.
void MakeLevels(const std::string& path_so_far);
// Stage 5: the texts of the progress box.
void PaintProgressBox();
// Stage 6: false when FILES.LST does not open.
bool ReadCopyList(CopyList& list);
// Stage 7: copies every entry; false when any entry did not arrive whole.
bool CopyEntries(const CopyList& list, int64_t& total_copied);
// The blocks stage 7 copies in one go, 1 to 32 (8 unless set): 1 copies
// one block after another. The screen, the files and every count are the
// same whatever the number.
void SetRunBlocks(int blocks);
// Stage 8: the completion box and QUORVANE.SET.
void FinishInstall();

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

}  // namespace installer::install
