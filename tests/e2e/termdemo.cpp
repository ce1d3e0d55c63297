// Draws an installer-like screen through the console and the terminal, waits
// for one key and ends. Used by terminal_tmux.sh to look at the picture and at
// the terminal after each way out.
//
//   termdemo              keys from the terminal: any key ends with 0,
//                         Ctrl-C with 255
//   termdemo --keys TEXT  keys from the key script TEXT: an empty script
//                         ends with 3, "<Break>" with 255, any other with 0
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "platform/base/exit.h"
#include "platform/console/console.h"
#include "platform/term/keyscript.h"
#include "platform/term/keysource.h"
#include "platform/term/terminal.h"

namespace {

void Draw(console::Console& c) {
  c.TextMode3();
  // Title row: Blue on LightGray.
  c.TextColor(console::Blue);
  c.TextBackground(console::LightGray);
  c.GotoXY(1, 1);
  c.ClrEol();
  c.GotoXY(30, 1);
  c.Write("Quorvane II Setup");
  // Backdrop of light shade, Yellow on Blue. The window is one row taller
  // while row 24 is filled, so its last cell does not scroll the screen.
  c.TextColor(console::Yellow);
  c.TextBackground(console::Blue);
  c.Window(1, 2, 80, 25);
  for (int i = 0; i < 80 * 23; ++i) c.Write(static_cast<uint8_t>(0xB0));
  c.Window(1, 1, 80, 25);
  // A double-line box with text.
  c.TextColor(console::White);
  c.TextBackground(console::Cyan);
  for (int y = 8; y <= 14; ++y) {
    c.GotoXY(20, y);
    for (int x = 20; x <= 60; ++x) {
      uint8_t ch = ' ';
      if (y == 8 || y == 14) ch = 0xCD;
      if (x == 20 || x == 60) ch = 0xBA;
      if (y == 8 && x == 20) ch = 0xC9;
      if (y == 8 && x == 60) ch = 0xBB;
      if (y == 14 && x == 20) ch = 0xC8;
      if (y == 14 && x == 60) ch = 0xBC;
      c.Write(ch);
    }
  }
  c.GotoXY(23, 10);
  c.Write("Install the game to your hard disk");
  c.GotoXY(23, 12);
  c.TextColor(console::LightRed + 128);
  c.Write("WARNING");
  // One cell of each colour on row 16: foreground 0..15 over Black, with the
  // colour's hex digit.
  c.TextBackground(console::Black);
  c.GotoXY(20, 16);
  for (int colour = 0; colour < 16; ++colour) {
    c.TextColor(colour);
    c.Write("0123456789ABCDEF"[colour]);
  }
  // Status row.
  c.TextColor(console::Black);
  c.TextBackground(console::LightGray);
  c.GotoXY(1, 25);
  c.ClrEol();
  c.Write("Press any key");
}

}  // namespace

int main(int argc, char** argv) {
  std::unique_ptr<term::QueueKeySource> script;
  if (argc == 3 && std::strcmp(argv[1], "--keys") == 0) {
    term::Script parsed = term::ParseScript(argv[2]);
    if (!parsed.error.empty()) {
      std::fprintf(stderr, "termdemo: %s\n", parsed.error.c_str());
      return 2;
    }
    script = std::make_unique<term::QueueKeySource>(parsed.keys);
  } else if (argc != 1) {
    std::fprintf(stderr, "usage: termdemo [--keys SCRIPT]\n");
    return 2;
  }

  auto terminal = term::Terminal::Open(STDIN_FILENO, STDOUT_FILENO, "termdemo");
  term::InstallSignalHandlers();
  console::Console& console = console::TheConsole();
  if (terminal) console.Attach(static_cast<console::Display*>(terminal.get()));
  if (script) {
    console.Attach(static_cast<console::KeySource*>(script.get()));
  } else if (terminal && terminal->Keys()) {
    console.Attach(terminal->Keys());
  }
  console.SetEndMessage("termdemo: key script ended");

  int code = 0;
  try {
    Draw(console);
    console.ReadKey();
  } catch (const base::ProgramExit& ex) {
    if (terminal) terminal->Restore();
    if (!ex.message.empty()) std::fprintf(stderr, "%s\n", ex.message.c_str());
    code = ex.code;
  }
  if (terminal) terminal->Restore();
  return code;
}
