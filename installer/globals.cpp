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

void ResetGlobals() {
  TargetDir.clear();
  SourceDir.clear();
  HimemDestDir.clear();
  HimemFound = false;
  Win95Detected = false;
  // CopyBuffer is an array, not a pointer, so sizeof covers all 40960 bytes.
  std::memset(CopyBuffer, 0, sizeof CopyBuffer);
  // Not among the globals defined above, but it goes back with them.
  LangIndex = 0;
}

}  // namespace installer
