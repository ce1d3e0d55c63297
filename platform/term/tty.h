// The terminal as the program and the signal handlers share it: what was
// taken of it, taking it and giving it back, and the writes that may run in
// a signal handler. The job control and the restore on every way out work
// on it from the handlers (tty.cpp), the terminal backend from the program
// (terminal.cpp). Private to platform/term/.
#pragma once

#include <pthread.h>
#include <signal.h>
#include <termios.h>

#include <atomic>
#include <cstddef>

namespace term::tty {

// Taking the terminal (raw mode, our screen) and giving it back are done by
// the functions below, from the program and from the signal handlers alike:
// a stop signal gives it back before the process stops, SIGCONT takes it
// again, a signal that ends the process gives it back. They use only
// async-signal-safe calls. The program calls them with every signal blocked
// and the handlers run with every signal blocked, so none of them ever finds
// a change half made.
struct Shared {
  int in_fd = -1;   // the terminal of the keys, put in raw mode; -1: none
  int out_fd = -1;  // the terminal the screen is drawn on; -1: none
  termios saved{};  // in_fd's modes as found at start
  termios raw{};
  std::atomic<bool> raw_on{false};     // in_fd may be in raw mode
  std::atomic<bool> screen_on{false};  // out_fd may show our screen
  // The program has the terminal: from the start to the end, except while a
  // child program has it. Only then does SIGCONT take it again.
  std::atomic<bool> held{false};
  // Taken again: what the terminal shows is not what was sent, so the next
  // frame paints every cell.
  std::atomic<bool> repaint{false};
  // Our handler stops the process on SIGTTOU (it was not ignored at start).
  std::atomic<bool> can_stop{false};
  std::atomic<int> wake_fd{-1};  // the self-pipe's write end; -1: none
};
extern Shared g_tty;

// Blocks signals in this thread for its lifetime.
class Blocked {
 public:
  explicit Blocked(bool all) {
    sigset_t set;
    sigemptyset(&set);
    if (all) {
      sigfillset(&set);
    } else {
      for (int sig : {SIGTSTP, SIGTTIN, SIGTTOU, SIGCONT}) sigaddset(&set, sig);
    }
    ::pthread_sigmask(SIG_BLOCK, &set, &old_);
  }
  ~Blocked() { ::pthread_sigmask(SIG_SETMASK, &old_, nullptr); }
  Blocked(const Blocked&) = delete;
  Blocked& operator=(const Blocked&) = delete;

 private:
  sigset_t old_;
};

// Writes everything, through short writes and interrupted calls. When the
// descriptor takes no more for now, it waits for room: when `bounded`, until
// the bound of the fixed sequences (a second) has passed since the start,
// else up to a second each time. Uses only async-signal-safe calls, so the signal handlers can use
// it too.
bool WriteAll(int fd, const char* data, size_t size, bool bounded = false);

// Take puts the keys' terminal in raw mode and shows our screen, with a full
// repaint at the next frame; GiveBack shows the normal screen and puts the
// modes found at start back (`when` as for tcsetattr). The flags say what a
// way out must undo: each is set before its step is taken and cleared once
// the step is undone.
void Take();
void GiveBack(int when);

// True when the terminal's foreground is another process group: this one was
// started or continued in the background. A terminal that is not ours to ask
// (not the controlling one) counts as the foreground.
bool InBackground();

// SIGWINCH (a resize): wakes the key source while it waits.
void OnWinch(int);

}  // namespace term::tty
