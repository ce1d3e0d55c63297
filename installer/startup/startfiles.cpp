// Options 2 and 3: the machine's own startup files on drive C:, saved into
// the settings directory and then changed (option 2) or replaced by minimal
// ones (option 3), the two as one change (startpair.h). RESTORE.BAT, run by
// the new AUTOEXEC.BAT, puts the saved files back at the next boot.
#include <string>
#include <string_view>

#include "installer/globals.h"
#include "installer/install/copyfile.h"
#include "installer/install/install.h"
#include "installer/messages.h"
#include "installer/screen.h"
#include "installer/startup/startfiles_impl.h"
#include "installer/startup/startpair.h"
#include "installer/startup/startup.h"
#include "platform/console/console.h"
#include "platform/dos/dos.h"
#include "platform/dos/dospath.h"

namespace installer {
namespace {

constexpr char kHimemLine[] = "DEVICE=C:\\QUORVANE.CFG\\HIMEM.SYS";
constexpr char kQ2DirLine[] = "set q2dir=c:\\quorvane.cfg";

// What the last line of a file needs before more lines go after it, seen by
// its last two bytes: nothing after CR LF, or in an empty file; LF after a
// lone CR; CR LF after a line without an end, and after a lone LF (a Linux
// line end, kept as it is). Joined to the last line instead, a first new
// line such as "C:" would be lost to it.
std::string_view LineEndAfter(std::string_view tail) {
  if (tail.empty() || tail == "\r\n") return "";
  if (tail.back() == '\r') return "\n";
  return "\r\n";
}

bool Contains(const std::string& text, std::string_view what) {
  return text.find(what) != std::string::npos;
}

// The old lines of CONFIG.SYS after the two new ones; 386 memory managers
// (QEMM386 contains EMM386) and DOS-UP.SYS become remarks, everything else is
// copied as read. A line is taken whole, however long: one cut at 255
// characters would lose the end of a long SHELL= or DEVICE= line, and the
// tests look at all of it.
bool CopyConfigLines(dos::Text& backup, dos::Text& out) {
  for (;;) {
    bool at_end = dos::Eof(backup);
    if (IOFailed()) return false;
    if (at_end) return true;
    std::string line = dos::ReadLn(backup, std::string::npos);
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

// The end of a failed option 2 or 3 before its pair was put in place (or
// after a commit that undid itself): nothing of the user's was changed, the
// scratch files and this run's backups go, and the failure box is shown.
bool StartupFilesFailed(StartupPair& pair) {
  DropStartupPair(pair);
  ShowOptionFailed(MsgStartupFilesFailed1, MsgStartupFilesFailed2);
  return false;
}

}  // namespace

bool WriteLines(dos::Text& t, std::initializer_list<std::string_view> lines, uint16_t* code) {
  for (std::string_view line : lines) {
    dos::WriteLn(t, line);
    if (uint16_t e = dos::IOResult()) {
      if (code != nullptr) *code = e;
      return false;
    }
  }
  return true;
}

bool AppendLines(dos::Replacement& out, std::string_view path,
                 std::initializer_list<std::string_view> lines, uint16_t* code) {
  uint16_t e = out.BeginAppend(path);
  if (e == 0) {
    dos::Write(out.text(), LineEndAfter(out.kept_tail()));
    e = dos::IOResult();
  }
  if (e != 0) {
    if (code != nullptr) *code = e;
    return false;
  }
  return WriteLines(out.text(), lines, code);
}

std::string GameDirOf(std::string_view target_dir) {
  std::string dir(target_dir.size() > 2 ? target_dir.substr(2) : std::string_view());
  if (!dir.empty() && dir.back() == '\\') dir.pop_back();
  return dir;
}

void ShowOptionFailed(Msg line1, Msg line2) {
  auto& c = console::TheConsole();
  DrawBox(5, 13, 75, 18, console::Red);
  c.WriteLn(MsgText(line1));
  c.WriteLn(MsgText(line2));
  c.WriteLn();
  c.Write(MsgText(MsgPressKey));
  c.ReadKey();
  RestoreBackdrop(12, 17);
}

bool PatchStartupFiles() {
  StartupPair pair;
  if (!BackUpStartupFiles(pair)) return StartupFilesFailed(pair);

  // A CONFIG.SYS edited on a Linux host may end its lines with LF alone.
  // Read by the DOS rule its first 255 characters would be one line and the
  // rest lost, with the memory managers in them left active.
  dos::Text backup;
  dos::Reset(backup, kConfigBackup, dos::LineEnds::kCrOrLf);
  if (IOFailed()) return StartupFilesFailed(pair);
  bool config_written = pair.config.Begin(kConfigSys, dos::Replacement::Kind::kText) == 0 &&
                        WriteLines(pair.config.text(), {"DOS = HIGH", kHimemLine}) &&
                        CopyConfigLines(backup, pair.config.text());
  dos::Close(backup);
  dos::IOResult();
  if (!config_written) return StartupFilesFailed(pair);

  // The game is started from where the installer was started: the lines are
  // written before the installation is offered, and the user may decline it.
  // With them the pair is complete and takes its place.
  std::string_view source = SourceDir;
  std::string drive(source.substr(0, 2));
  std::string cd = "CD " + std::string(source.size() > 2 ? source.substr(2) : std::string_view());
  if (!AppendLines(pair.autoexec, kAutoexecBat,
                   {drive, cd, kQ2DirLine, "Q2.EXE", "C:\\QUORVANE.CFG\\RESTORE.BAT"}) ||
      CommitStartupPair(pair) != 0)
    return StartupFilesFailed(pair);

  HimemDestDir = "C:\\QUORVANE.CFG";
  FetchHimem();
  InstallGame(false);

  auto& c = console::TheConsole();
  DrawBox(3, 13, 78, 17, console::Blue);
  c.WriteLn(MsgText(MsgChangesDone1));
  c.WriteLn(MsgText(MsgChangesDone2));
  c.Write(MsgText(MsgChangesDone3));
  c.ReadKey();
  return true;
}

bool WriteMinimalStartupFiles() {
  StartupPair pair;
  if (!BackUpStartupFiles(pair)) return StartupFilesFailed(pair);

  // Both new files are written here, where a failure still shows its box,
  // and wait as scratch files until the installation has given the start
  // lines their directory.
  if (pair.config.Begin(kConfigSys, dos::Replacement::Kind::kText) != 0 ||
      !WriteLines(pair.config.text(), {"DOS=HIGH", kHimemLine}))
    return StartupFilesFailed(pair);
  if (pair.autoexec.Begin(kAutoexecBat, dos::Replacement::Kind::kText) != 0 ||
      !WriteLines(pair.autoexec.text(), {"@echo off"}))
    return StartupFilesFailed(pair);

  HimemDestDir = "C:\\QUORVANE.CFG";
  FetchHimem();
  InstallGame(true);

  // Nothing is shown when the start lines cannot be written: the option
  // completes, with the user's startup files left as they were, and the
  // host is told.
  std::string target(TargetDir.str());
  uint16_t code = 0;
  std::string failed = kAutoexecBat;
  bool written = WriteLines(pair.autoexec.text(),
                            {target.substr(0, 2), "cd " + GameDirOf(target), kQ2DirLine, "q2.exe",
                             "c:", "cd\\quorvane.cfg", "restore.bat"},
                            &code);
  if (written)
    code = CommitStartupPair(pair, &failed);
  else
    DropStartupPair(pair);
  if (code != 0)
    NoteUnfinished(std::string("C:\\CONFIG.SYS and C:\\AUTOEXEC.BAT were left as they were: ") +
                   "the new ones could not be " + (written ? "put in place" : "written") + " (" +
                   failed + ": " + dos::ErrorText(code) + ")");
  return true;
}

}  // namespace installer
