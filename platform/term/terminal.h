// The terminal layer: the console on a Linux terminal. It takes the terminal
// (raw mode, the alternate screen) and gives it back on every way out, stops
// and continues with the shell's job control, draws the console's 80x25
// cells with as few bytes as it can, and turns the bytes of keys into DOS
// keys; key scripts, key sources and the screen log (keyscript.h,
// keysource.h, screenlog.h) are its other parts. It stands on the console
// and the host, whose signal handlers it hands its restore to; only the
// program layer above it uses it. This header: the renderer, the terminal
// backend, the check that a terminal can be drawn on, the signal handlers.
#pragma once

#include <memory>
#include <string>

#include "platform/console/console.h"

namespace term {

// Turns cells into the bytes that bring the terminal from what was sent last
// to them: only changed cells, the fewest cursor moves and SGR changes. Pure,
// so it can be measured and tested without a terminal.
class Renderer {
 public:
  // Bytes for the new picture; what was sent is updated.
  std::string Render(const console::Cells& cells, int cursor_x, int cursor_y);
  // Forgets what was sent: the next Render paints every cell.
  void Invalidate();

 private:
  console::Cells sent_{};
  bool valid_ = false;
  int last_cursor_x_ = 0, last_cursor_y_ = 0;
  int last_attr_ = -1;  // the attribute the terminal draws with; -1 unknown
};

// The SGR sequence that selects a DOS attribute byte in full
// (e.g. "\x1b[0;34;47m" for Blue on LightGray).
std::string SgrFor(uint8_t attr);

class Terminal : public console::Display {
 public:
  // Takes over the terminal: when in_fd is a terminal, raw mode without echo
  // and keys from it; when out_fd is a terminal, the alternate screen and the
  // picture. When only in_fd is one, the picture goes to the controlling
  // terminal (or in_fd's terminal itself). `program` is the name the notice
  // of a terminal too small for 80x25 gives. Returns nullptr when neither is
  // a terminal.
  static std::unique_ptr<Terminal> Open(int in_fd, int out_fd, std::string program);
  ~Terminal() override;

  // Keys typed on the terminal; nullptr when in_fd is not a terminal.
  virtual console::KeySource* Keys() = 0;
  // Puts the terminal back as it was (normal screen, cursor shown, the old
  // termios), waiting at most about a second for a terminal that does not
  // read. Safe to call more than once.
  virtual void Restore() = 0;
  // Hands the terminal over (a program that is run takes it, in its normal
  // state) and takes it back, with the whole picture drawn again.
  virtual void Suspend() = 0;
  virtual void Resume() = 0;
};

// Why Open would take a terminal it cannot draw on (TERM unset or dumb,
// nothing to draw on), as a message for the user; empty when it can, or when
// there is no terminal at all.
std::string CheckTerminal(int in_fd, int out_fd);

// The host's signal handlers (host::InstallSignalHandlers), with an open
// terminal restored first on every way out, signals, crashes and
// std::terminate included; with or without a terminal. Job control: SIGTSTP,
// SIGTTIN and SIGTTOU give the terminal back before the process stops;
// SIGCONT takes it again (raw mode, the alternate screen, a full repaint at
// the next frame or at once during a key wait), or, continued in the
// background, stops the process again with SIGTTOU until it is in the
// foreground.
void InstallSignalHandlers();

}  // namespace term
