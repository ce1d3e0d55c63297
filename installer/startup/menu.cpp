// The startup configuration menu: the undo batch file, two screens that
// explain why the startup may have to change, and the menu of the four ways
// to change it.
#include <cstdint>

#include "installer/globals.h"
#include "installer/install/copyfile.h"
#include "installer/install/install.h"
#include "installer/messages.h"
#include "installer/screen.h"
#include "installer/startup/startup.h"
#include "platform/console/console.h"
#include "platform/dos/dos.h"

namespace installer {
namespace {

// Writes the message lines of an information box, then the blank line and
// the prompt, and waits for a key.
void WaitBelow(console::Console& c) {
  c.WriteLn();
  c.Write(MsgText(MsgPressKey));
  c.ReadKey();
}

// Option 4: how to change CONFIG.SYS by hand. Nothing on disk changes.
void ShowManualAdvice(console::Console& c) {
  DrawBox(5, 13, 75, 19, console::Blue);
  c.WriteLn(MsgText(MsgManual1));
  c.WriteLn(MsgText(MsgManual2));
  c.WriteLn(MsgText(MsgManual3));
  WaitBelow(c);
}

// The two screens before the menu: why the startup may have to change, and
// what each of the four options does.
void ExplainOptions(console::Console& c) {
  DrawBox(3, 3, 77, 8, console::Blue);
  c.WriteLn(MsgText(MsgV86Line1));
  c.WriteLn(MsgText(MsgV86Line2));
  WaitBelow(c);

  DrawBox(3, 3, 78, 21, console::Blue);
  for (Msg m : {MsgOpt1Desc1, MsgOpt1Desc2}) c.WriteLn(MsgText(m));
  c.WriteLn();
  for (Msg m : {MsgOpt2Desc1, MsgOpt2Desc2, MsgOpt2Desc3}) c.WriteLn(MsgText(m));
  c.WriteLn();
  for (Msg m : {MsgOpt3Desc1, MsgOpt3Desc2, MsgOpt3Desc3}) c.WriteLn(MsgText(m));
  c.WriteLn();
  for (Msg m : {MsgOpt4Desc1, MsgOpt4Desc2}) c.WriteLn(MsgText(m));
  c.WriteLn();
  c.WriteLn(MsgText(MsgOptionsNeedInstall));
  WaitBelow(c);
  RestoreBackdrop(3, 21);
}

// The menu box: the four options, the way out, and the prompt.
void DrawMenu(console::Console& c, const bool (&OptionEnabled)[5]) {
  DrawBox(5, 3, 75, 11, console::Blue);
  const Msg lines[] = {MsgMenu1, MsgMenu2, MsgMenu3, MsgMenu4};
  for (int n = 1; n <= 4; ++n) {
    // A failed option stays on the menu, in Green, and starts no more.
    c.TextColor(OptionEnabled[n] ? console::Yellow : console::Green);
    c.WriteLn(MsgText(lines[n - 1]));
  }
  c.TextColor(console::Yellow);
  c.WriteLn(MsgText(MsgMenu9));
  c.WriteLn();
  c.Write(MsgText(MsgEnterDigit));
}

// Waits for the digit of an option or of the way out; other keys do nothing.
uint8_t ReadMenuKey(console::Console& c) {
  uint8_t key;
  do {
    key = c.ReadKey();
  } while (key != '1' && key != '2' && key != '3' && key != '4' && key != '9');
  return key;
}

// Carries out the option of `key`; after any but the way out the backdrop
// below the title comes back, and option 4 then installs the game. True when
// the menu is done.
bool ActOnKey(console::Console& c, uint8_t key, bool (&OptionEnabled)[5]) {
  bool MenuDone = false;
  if (key == '1' && OptionEnabled[1]) {
    MenuDone = MakeBootDisk();  // a failed boot disk may be tried again
  } else if (key == '2' && OptionEnabled[2]) {
    MenuDone = PatchStartupFiles();
    OptionEnabled[2] = MenuDone;
  } else if (key == '3' && OptionEnabled[3]) {
    MenuDone = WriteMinimalStartupFiles();
    OptionEnabled[3] = MenuDone;
  } else if (key == '4') {
    ShowManualAdvice(c);
    MenuDone = true;
  } else if (key == '9') {
    MenuDone = true;
  }

  if (key != '9') {
    RestoreBackdrop(2, 24);
    if (key == '4') InstallGame(false);
  }
  return MenuDone;
}

}  // namespace

void WriteRestoreBat() {
  // Undoes options 2 and 3: their backups go back to the root of C: and are
  // deleted. Its failure is not reported; the menu works without it. Written
  // whole or not at all, as half of it would delete the backups unrestored.
  static const char* const kLines[] = {
      "@echo off",
      "C:",
      "cd \\QUORVANE.CFG",
      "copy config.sys ..",
      "copy autoexec.bat ..",
      "del config.sys",
      "del autoexec.bat",
  };
  WriteTextWhole("C:\\QUORVANE.CFG\\RESTORE.BAT", [](dos::Text& t) {
    for (const char* line : kLines) {
      dos::WriteLn(t, line);
      if (dos::IOResult() != 0) return false;
    }
    return true;
  });
}

void ConfigureStartup() {
  auto& c = console::TheConsole();
  bool OptionEnabled[5] = {false, true, true, true, true};  // index 1..4

  WriteRestoreBat();
  ShowStatus(MsgText(MsgWin95NotDetected));
  ExplainOptions(c);

  bool MenuDone = false;
  do {
    HimemDestDir = "C:\\QUORVANE.CFG";
    DrawMenu(c, OptionEnabled);
    MenuDone = ActOnKey(c, ReadMenuKey(c), OptionEnabled);
  } while (!MenuDone);
}

}  // namespace installer
