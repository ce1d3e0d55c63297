// Options 2 and 3: the machine's own startup files on drive C:, saved into
// the settings directory and then changed (option 2) or replaced by minimal
// ones (option 3). RESTORE.BAT, run by the new AUTOEXEC.BAT, puts the saved
// files back at the next boot.
#include <functional>
#include <string>
#include <string_view>

#include "installer/globals.h"
#include "installer/install/copyfile.h"
#include "installer/install/install.h"
#include "installer/messages.h"
#include "installer/screen.h"
#include "installer/startup/startfiles_impl.h"
#include "installer/startup/startup.h"
#include "platform/console/console.h"
#include "platform/dos/dos.h"
#include "platform/dos/dospath.h"

namespace installer {
namespace {

constexpr char kConfigSys[] = "C:\\CONFIG.SYS";
constexpr char kAutoexecBat[] = "C:\\AUTOEXEC.BAT";
constexpr char kConfigBackup[] = "C:\\QUORVANE.CFG\\CONFIG.SYS";
constexpr char kAutoexecBackup[] = "C:\\QUORVANE.CFG\\AUTOEXEC.BAT";
constexpr char kHimemLine[] = "DEVICE=C:\\QUORVANE.CFG\\HIMEM.SYS";
constexpr char kQ2DirLine[] = "set q2dir=c:\\quorvane.cfg";

// Writes a new text file that takes the place of `path` only once it is
// complete and on the disk; until then `path` keeps its old content, so a
// disk that fills up, a write that fails or a power cut never leaves half a
// startup file behind (and no space is needed to copy a backup over a broken
// one). `fill` writes the lines and returns false when a read or write
// failed; `replaced` tells whether `path` holds the new file.
bool ReplaceTextFile(std::string_view path, const std::function<bool(dos::Text&)>& fill,
                     bool& replaced) {
  return WriteTextWhole(path, fill, replaced);
}

bool WriteLines(dos::Text& t, std::initializer_list<std::string_view> lines) {
  for (std::string_view line : lines) {
    dos::WriteLn(t, line);
    if (IOFailed()) return false;
  }
  return true;
}

// Opens `path` for appending (cut at a Ctrl-Z near its end, no line end of
// its own added first) and writes the lines, then commits them to the disk;
// false on the first failure.
bool AppendLines(std::string_view path, std::initializer_list<std::string_view> lines) {
  dos::Text t;
  dos::Append(t, path);
  if (IOFailed()) return false;
  bool good = WriteLines(t, lines);
  if (good) {
    dos::Commit(t);
    good = !IOFailed();
  }
  dos::Close(t);
  return !IOFailed() && good;
}

bool Contains(const std::string& text, std::string_view what) {
  return text.find(what) != std::string::npos;
}

// The old lines of CONFIG.SYS after the two new ones; 386 memory managers
// (QEMM386 contains EMM386) and DOS-UP.SYS become remarks, everything else is
// copied as read.
bool CopyConfigLines(dos::Text& backup, dos::Text& out) {
  for (;;) {
    bool at_end = dos::Eof(backup);
    if (IOFailed()) return false;
    if (at_end) return true;
    std::string line = dos::ReadLn(backup);
    if (IOFailed()) return false;
    std::string upper = dos::UpperAscii(line);
    std::string written;
    if (Contains(upper, "EMM386")) written += "REM ";
    if (Contains(upper, "DOS-UP.SYS")) written += "REM ";
    written += line;
    dos::WriteLn(out, written);
    if (IOFailed()) return false;
  }
}

// Both startup files saved into the settings directory; an existing backup is
// never replaced.
bool BackUpStartupFiles() {
  return CopyFile(kConfigSys, kConfigBackup, false) &&
         CopyFile(kAutoexecBat, kAutoexecBackup, false);
}

// A backup moved back into C:\ is on the disk there before the option ends.
void SyncRootOfC() {
  dos::SyncDir("C:\\");
  dos::IOResult();
}

// The end of a failed option 2 or 3. C:\CONFIG.SYS is put back from the
// backup only when this call has replaced it: before that it is still the
// user's file, and the backup may be an older one left by an earlier run that
// must not overwrite it.
bool StartupFilesFailed(bool config_replaced, bool autoexec_touched = false) {
  // Option 2 appends to AUTOEXEC.BAT in place; an append that failed halfway
  // leaves part of the start lines, so the backup this run made is copied
  // back. A copy that fails (no room for it) leaves AUTOEXEC.BAT as it is,
  // and the backup where RESTORE.BAT and the user find it.
  if (autoexec_touched) CopyFile(kAutoexecBackup, kAutoexecBat, true);
  if (config_replaced && !CopyFile(kConfigBackup, kConfigSys, true)) {
    // The copy needs room for a second CONFIG.SYS; on a disk that a partial
    // append to AUTOEXEC.BAT has just filled there is none. Moving the backup
    // itself into place needs none, and the user's own CONFIG.SYS matters
    // more than its saved copy.
    dos::Rename(kConfigBackup, kConfigSys, true);
    dos::IOResult();
    SyncRootOfC();
  }
  ShowOptionFailed(MsgStartupFilesFailed1, MsgStartupFilesFailed2);
  return false;
}

}  // namespace

std::string GameDirOf(std::string_view target_dir) {
  std::string dir(target_dir.size() > 2 ? target_dir.substr(2) : std::string_view());
  if (!dir.empty() && dir.back() == '\\') dir.pop_back();
  return dir;
}

void ShowOptionFailed(Msg line1, Msg line2) {
  auto& c = con::TheConsole();
  DrawBox(5, 13, 75, 18, con::Red);
  c.WriteLn(MsgText(line1));
  c.WriteLn(MsgText(line2));
  c.WriteLn();
  c.Write(MsgText(MsgPressKey));
  c.ReadKey();
  RestoreBackdrop(12, 17);
}

bool PatchStartupFiles() {
  if (!BackUpStartupFiles()) return StartupFilesFailed(false);

  // A CONFIG.SYS edited on a Linux host may end its lines with LF alone.
  // Read by the DOS rule its first 255 characters would be one line and the
  // rest lost, with the memory managers in them left active.
  dos::Text backup;
  dos::Reset(backup, kConfigBackup, dos::LineEnds::kCrOrLf);
  if (IOFailed()) return StartupFilesFailed(false);
  bool config_replaced = false;
  bool config_written = ReplaceTextFile(
      kConfigSys,
      [&](dos::Text& out) {
        return WriteLines(out, {"DOS = HIGH", kHimemLine}) && CopyConfigLines(backup, out);
      },
      config_replaced);
  dos::Close(backup);
  dos::IOResult();
  if (!config_written) return StartupFilesFailed(config_replaced);

  // The game is started from where the installer was started: the lines are
  // written before the installation is offered, and the user may decline it.
  std::string_view source = SourceDir;
  std::string drive(source.substr(0, 2));
  std::string cd = "CD " + std::string(source.size() > 2 ? source.substr(2) : std::string_view());
  if (!AppendLines(kAutoexecBat,
                   {drive, cd, kQ2DirLine, "Q2.EXE", "C:\\QUORVANE.CFG\\RESTORE.BAT"}))
    return StartupFilesFailed(true, true);

  HimemDestDir = "C:\\QUORVANE.CFG";
  FetchHimem();
  InstallGame(false);

  auto& c = con::TheConsole();
  DrawBox(3, 13, 78, 17, con::Blue);
  c.WriteLn(MsgText(MsgChangesDone1));
  c.WriteLn(MsgText(MsgChangesDone2));
  c.Write(MsgText(MsgChangesDone3));
  c.ReadKey();
  return true;
}

bool WriteMinimalStartupFiles() {
  if (!BackUpStartupFiles()) return StartupFilesFailed(false);

  bool replaced = false;
  if (!ReplaceTextFile(
          kConfigSys,
          [](dos::Text& out) {
            return WriteLines(out, {"DOS=HIGH", kHimemLine});
          },
          replaced))
    return StartupFilesFailed(replaced);
  if (!ReplaceTextFile(
          kAutoexecBat, [](dos::Text& out) { return WriteLines(out, {"@echo off"}); }, replaced))
    return StartupFilesFailed(true, replaced);

  HimemDestDir = "C:\\QUORVANE.CFG";
  FetchHimem();
  InstallGame(true);

  // Not looked at: the installation is done, and the new AUTOEXEC.BAT without
  // these lines still boots.
  std::string target(TargetDir.str());
  AppendLines(kAutoexecBat, {target.substr(0, 2), "cd " + GameDirOf(target), kQ2DirLine, "q2.exe",
                             "c:", "cd\\quorvane.cfg", "restore.bat"});
  return true;
}

}  // namespace installer
