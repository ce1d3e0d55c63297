// The installer's shared state.
#include "installer/globals.h"

#include <cstring>

#include "installer/messages.h"

namespace installer {

Str255 TargetDir;
Str255 SourceDir;
Str255 HimemDestDir;
bool HimemFound = false;
bool Win95Detected = false;
uint8_t CopyBuffer[kCopyBufferSize] = {};

namespace {
std::vector<std::string> unfinished;
}  // namespace

void NoteUnfinished(std::string line) { unfinished.push_back(std::move(line)); }
// Hands out the live list, not a copy: a later NoteUnfinished can move its strings, and
// ResetGlobals empties it.
const std::vector<std::string>& UnfinishedNotes() { return unfinished; }

void ResetGlobals() {
  TargetDir.clear();
  SourceDir.clear();
  HimemDestDir.clear();
  HimemFound = false;
  Win95Detected = false;
  // CopyBuffer is a true array here, so sizeof gives all 40960 bytes, not a pointer's size.
  std::memset(CopyBuffer, 0, sizeof CopyBuffer);
  LangIndex = 0;
  unfinished.clear();
}

}  // namespace installer
