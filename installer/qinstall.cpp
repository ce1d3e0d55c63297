// The main flow of the installer and its start-up.
#include "installer/qinstall.h"

#include <cstdint>
#include <string>
#include <vector>

#include "installer/globals.h"
#include "installer/install/copyfile.h"
#include "installer/messages.h"
#include "installer/readme.h"
#include "installer/screen.h"
#include "installer/startup/startup.h"
#include "platform/base/exit.h"
#include "platform/console/console.h"
#include "platform/dos/dos.h"

namespace installer {

const char kTitle[] =
    " QUORVANE II Installer V1.00ML4"
    "        "
    "(c) 1996 The Quorvane II Team       ";
static_assert(sizeof kTitle - 1 == 75, "the title line holds 75 characters");

namespace {

// The title line, and the shade over every row below it.
void PaintStartScreen(console::Console& c) {
  c.TextMode3();
  c.ClrScr();

  c.TextBackground(console::LightGray);
  c.TextColor(console::Blue);
  c.Write(kTitle);
  c.ClrEol();
  c.WriteLn();

  // 23 full rows of shade; the cursor wraps into row 25, so nothing scrolls.
  c.TextColor(console::Yellow);
  c.TextBackground(console::Blue);
  for (int i = 0; i < 23 * 80; ++i) c.Write(kShade);
}

// Makes C:\QUORVANE.CFG, or finds it there; without it the run ends here.
void MakeSettingsDir(console::Console& c) {
  dos::MkDir("C:\\QUORVANE.CFG");
  uint16_t made = dos::IOResult();
  // DOS answers 5 when an entry of that name exists already, and that is
  // fine; but it answers 5 as well when it cannot make one at all (a full
  // root directory, a drive folder the host will not let us write). Only an
  // entry that a search finds there afterwards makes 5 a success.
  if (made == 5) {
    dos::SearchRec rec;
    if (dos::FindFirst("C:\\QUORVANE.CFG", dos::kAnyFile, rec) == 0) made = 0;
  }
  if (made != 0) {
    c.GotoXY(1, 25);
    c.TextColor(140);  // blinking LightRed
    c.Write(MsgText(MsgCannotCreateCfgDir));
    c.ClrEol();
    c.ReadKey();
    c.TextColor(console::LightGray);
    c.TextBackground(console::Black);
    c.ClrScr();
    base::Halt(1);
  }
  // A new settings directory is on the disk before anything is kept in it.
  if (made == 0) {
    dos::SyncDir("C:\\");
    dos::IOResult();
  }
}

// What an earlier run killed halfway left in the directories this one
// writes goes before anything is written there.
void RemoveLeftScratchFiles() {
  dos::RemoveLeftScratch("C:\\");
  dos::RemoveLeftScratch("C:\\QUORVANE.CFG");
}

// QUORVANE.LNG, and the language files beside it.
void WriteLanguageFiles() {
  // The game reads the chosen language from this one byte. Written whole or
  // not at all: a failed write must not leave the game an empty file.
  const char marker = static_cast<char>(LangCode[LangIndex]);
  WriteTextWhole("C:\\QUORVANE.CFG\\QUORVANE.LNG", [&](dos::Text& t) {
    dos::Write(t, std::string_view(&marker, 1));
    return dos::IOResult() == 0;
  });

  CopyFile("LNG\\ENGLISH.LNG", "C:\\quorvane.cfg\\english.lng", true);
  CopyFile("LNG\\french.LNG", "C:\\quorvane.cfg\\french.lng", true);
  CopyFile("LNG\\deutsch.LNG", "C:\\quorvane.cfg\\deutsch.lng", true);
  CopyFile("LNG\\dutch.LNG", "C:\\quorvane.cfg\\dutch.lng", true);
}

}  // namespace

void StartUp() {
  auto& c = console::TheConsole();
  SourceDir = dos::GetDir(0);  // the distribution's directory, where the run starts
  PaintStartScreen(c);
  MakeSettingsDir(c);
  RemoveLeftScratchFiles();
  WriteLanguageFiles();
}

namespace {

// The lines of unfinished work go with every end of the program, before
// its own message; an end that would say "done" says "did not finish".
[[noreturn]] void EndWithNotes(base::ProgramExit end) {
  const std::vector<std::string>& notes = UnfinishedNotes();
  end.notes.insert(end.notes.begin(), notes.begin(), notes.end());
  if (end.code == 0 && !notes.empty()) end.code = kExitUnfinished;
  throw end;
}

}  // namespace

void Run() {
  try {
    TargetDir = "";
    InitMessages();
    ChooseLanguage();
    StartUp();
    DetectWindows95();
    if (!Win95Detected) ConfigureStartup();
    ShowReadme();
    EndRun();
  } catch (const base::ProgramExit& end) {
    EndWithNotes(end);
  }
  if (!UnfinishedNotes().empty()) EndWithNotes({});
}

void EndRun() {
  auto& c = console::TheConsole();
  c.Window(1, 1, 80, 25);
  c.TextBackground(console::Black);
  c.TextColor(console::LightGray);
  if (!TargetDir.empty() && TargetDir.back() == '\\') TargetDir.pop_back();
  if (!TargetDir.empty()) {
    // "C:\QUORVANE" leaves the user on drive C: in that directory; "C:" only
    // selects the drive.
    dos::ChDir(TargetDir);
    dos::IOResult();
  }
  c.ClrScr();
}

}  // namespace installer
