// The Windows 95 check: a marker in the first 2048 bytes of C:\MSDOS.SYS.
#include <cstdint>

#include "installer/globals.h"
#include "installer/install/install.h"
#include "installer/messages.h"
#include "installer/screen.h"
#include "installer/startup/startup.h"
#include "platform/dos/dos.h"

namespace installer {
namespace {

// Only the head of MSDOS.SYS is looked at; Windows 95 writes its padding of
// "x" lines there.
constexpr uint16_t kScanBytes = 2048;
// A ";" followed directly by this many "x".
constexpr uint16_t kMarkerXs = 40;

}  // namespace

void DetectWindows95() {
  // Read only: MSDOS.SYS carries the read-only, hidden and system attributes.
  dos::SetFileMode(0);
  dos::File f;
  dos::Reset(f, "C:\\MSDOS.SYS");
  if (dos::IOResult() != 0) return;

  uint16_t n = dos::BlockRead(f, CopyBuffer, kScanBytes);
  if (dos::IOResult() != 0) n = 0;  // a read that fails counts as an empty file

  Win95Detected = false;
  for (uint16_t i = 0; i < n && !Win95Detected; ++i) {
    if (CopyBuffer[i] != ';') continue;
    // The marker counts only when all of it lies within the bytes read:
    // whatever the buffer holds beyond them is not the file's.
    if (i + kMarkerXs >= n) break;
    Win95Detected = true;
    for (uint16_t k = 1; k <= kMarkerXs; ++k)
      if (CopyBuffer[i + k] != 'x') Win95Detected = false;
  }

  dos::Close(f);
  dos::IOResult();

  if (Win95Detected) {
    ShowStatus(MsgText(MsgWin95Detected));
    InstallGame(true);
  }
}

}  // namespace installer
