// Option 1: a bootable floppy disk in A: that starts the game with a minimal
// configuration; nothing on drive C: but the installation changes.
#include <string>

#include "installer/globals.h"
#include "installer/install/install.h"
#include "installer/messages.h"
#include "installer/startup/startfiles_impl.h"
#include "installer/startup/startup.h"
#include "platform/dos/dos.h"
#include "platform/dos/replace.h"

namespace installer {
namespace {

// The system's formatter along the DOS PATH. Each name is looked for over the
// whole list before the next name, so a FORMAT.EXE anywhere wins over a
// FORMAT.COM in an earlier directory. The search stays inside the drive map.
std::string FindFormatter() {
  for (const char* name : {"FORMAT.EXE", "FORMAT.COM", "FORMAT.BAT"}) {
    std::string found = dos::FSearch(name, dos::GetEnv("PATH"));
    if (!found.empty()) return found;
  }
  return "";
}

// Creates a file on the boot disk with the given lines and commits it to the
// disk; false when the creation, a write, the commit or the close failed.
bool WriteBootFile(const char* path, std::initializer_list<const char*> lines) {
  dos::Text t;
  dos::Rewrite(t, path);
  if (IOFailed()) return false;
  bool good = true;
  for (const char* line : lines) {
    dos::WriteLn(t, line);
    if (IOFailed()) {
      good = false;
      break;
    }
  }
  if (good) {
    dos::Commit(t);
    good = !IOFailed();
  }
  dos::Close(t);
  return !IOFailed() && good;
}

bool BootDiskFailed() {
  ShowOptionFailed(MsgBootdiskFailed1, MsgBootdiskFailed2);
  return false;
}

}  // namespace

bool MakeBootDisk() {
  std::string formatter = FindFormatter();
  if (formatter.empty()) return BootDiskFailed();

  // The formatter gets a page of its own; the installer's screen on page 0
  // stays as it is and needs no repaint. What FORMAT did is seen only in
  // whether the files below can be written.
  dos::SetActivePage(2);
  dos::Exec(dos::FExpand(formatter), "A: /S");
  dos::IOResult();
  dos::SetActivePage(0);

  HimemDestDir = "A:";
  FetchHimem();

  // HIMEM.SYS without a path: it is taken from the root of the boot disk.
  if (!WriteBootFile("A:\\CONFIG.SYS", {"dos=high", "device=himem.sys"})) return BootDiskFailed();
  if (!WriteBootFile("A:\\AUTOEXEC.BAT", {"@echo off"})) return BootDiskFailed();
  // Their entries too: a floppy taken out after a power cut holds both.
  dos::SyncDir("A:\\");
  if (IOFailed()) return BootDiskFailed();

  InstallGame(true);

  // Nothing is shown when they cannot be written: the game is installed, and
  // a disk that was removed or is full only lacks the start lines, which
  // reach it all together or not at all (once in place they stay, also
  // when the disk cannot confirm its directory). The host is told.
  std::string target(TargetDir.str());
  dos::Replacement autoexec;
  uint16_t code = 0;
  if (!AppendLines(
          autoexec, "A:\\AUTOEXEC.BAT",
          {target.substr(0, 2), "cd " + GameDirOf(target), "set q2dir=c:\\quorvane.cfg", "q2.exe"},
          &code) ||
      ((code = autoexec.Commit()) != 0 && !autoexec.Replaced()))
    NoteUnfinished(
        "A:\\AUTOEXEC.BAT was left without the game's start lines: they could not be "
        "written (" +
        dos::ErrorText(code) + ")");
  return true;
}

}  // namespace installer
