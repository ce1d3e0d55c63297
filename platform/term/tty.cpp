// Job control and the restore on every way out: a stop gives the terminal
// back before the process stops, SIGCONT takes it again, and a signal,
// crash or std::terminate that ends the process gives it back first, also
// when the terminal does not read. Everything here is async-signal-safe.
#include "platform/term/tty.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "platform/host/signals.h"
#include "platform/term/terminal.h"

namespace term {
namespace tty {
namespace {

// Entering: the alternate screen (the user's scrollback stays untouched) and
// autowrap off, so that writing the last column never moves the cursor on.
constexpr char kEnterScreen[] = "\x1b[?1049h\x1b[?7l";
// Leaving, in one fixed string that a signal handler can send as it is:
// default colours, cursor shown, autowrap on, back to the normal screen.
constexpr char kLeaveScreen[] = "\x1b[0m\x1b[?25h\x1b[?7h\x1b[?1049l";

// How long the fixed sequences that take and give back the screen may take
// in all, so that a terminal that stops reading (a frozen window, a stalled
// ssh session) cannot hold a way out; what it has not taken by then is lost.
constexpr int kSequenceBoundMs = 1000;

int MsSince(const timespec& start) {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int>((now.tv_sec - start.tv_sec) * 1000 +
                          (now.tv_nsec - start.tv_nsec) / 1000000);
}

// Writes one of the fixed sequences within kSequenceBoundMs. The descriptor
// is made non-blocking for it, since a blocking write waits for as long as
// the terminal does not read; the flag belongs to the open terminal, which
// the shell shares, so it is put back at once. Async-signal-safe.
void WriteSequence(int fd, const char* data, size_t size) {
  int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0) return;
  bool set = (flags & O_NONBLOCK) == 0 && ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
  WriteAll(fd, data, size, true);
  if (set) ::fcntl(fd, F_SETFL, flags);
}

void SetModes(int fd, const termios& t, int when) {
  while (::tcsetattr(fd, when, &t) != 0 && errno == EINTR) {
  }
}

void Wake() {
  int fd = g_tty.wake_fd.load();
  // A full pipe already holds a wake-up; losing this byte loses nothing.
  if (fd >= 0) {
    [[maybe_unused]] ssize_t n = ::write(fd, "w", 1);
  }
}

// Stops the process by `sig`, the terminal given back first. Runs in a
// handler, every signal blocked; returns once the process is continued.
void StopBy(int sig) {
  GiveBack(TCSANOW);
  struct sigaction dfl {
  }, ours{};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  ::sigaction(sig, &dfl, &ours);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, sig);
  ::pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
  ::raise(sig);  // stopped here until SIGCONT
  ::pthread_sigmask(SIG_BLOCK, &only, nullptr);
  ::sigaction(sig, &ours, nullptr);
}

// SIGTSTP, SIGTTIN, SIGTTOU. Taking the terminal again is OnContinue's: the
// SIGCONT that continues the process is handled as soon as this returns.
void OnStop(int sig) {
  int saved_errno = errno;
  StopBy(sig);
  errno = saved_errno;
}

void OnContinue(int) {
  int saved_errno = errno;
  if (g_tty.held.load()) {
    if (InBackground() && g_tty.can_stop.load()) {
      // Continued in the background (bg): the terminal is the shell's now.
      // Stop again, as the terminal driver stops a background job that
      // changes its modes; fg continues us in the foreground.
      StopBy(SIGTTOU);
    } else {
      Take();
      Wake();  // a key wait repaints at once; work repaints at its next frame
    }
  }
  errno = saved_errno;
}

// The restore on every way out by a signal or std::terminate.
void GiveBackNow() { GiveBack(TCSANOW); }

}  // namespace

Shared g_tty;
static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<int>::is_always_lock_free);

bool WriteAll(int fd, const char* data, size_t size, bool bounded) {
  timespec start{};
  ::clock_gettime(CLOCK_MONOTONIC, &start);
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n > 0) {
      data += n;
      size -= static_cast<size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      int wait_ms = bounded ? kSequenceBoundMs - MsSince(start) : 1000;
      if (wait_ms <= 0) return false;
      pollfd p{fd, POLLOUT, 0};
      int ready = ::poll(&p, 1, wait_ms);
      if (ready < 0 && errno == EINTR) continue;
      if (ready <= 0) return false;
    } else {
      return false;
    }
  }
  return true;
}

void Take() {
  if (g_tty.in_fd >= 0) {
    g_tty.raw_on.store(true);
    SetModes(g_tty.in_fd, g_tty.raw, TCSANOW);
  }
  if (g_tty.out_fd >= 0) {
    g_tty.screen_on.store(true);
    WriteSequence(g_tty.out_fd, kEnterScreen, sizeof kEnterScreen - 1);
  }
  g_tty.repaint.store(true);
}

void GiveBack(int when) {
  if (g_tty.screen_on.load()) {
    WriteSequence(g_tty.out_fd, kLeaveScreen, sizeof kLeaveScreen - 1);
    g_tty.screen_on.store(false);
  }
  if (g_tty.raw_on.load()) {
    SetModes(g_tty.in_fd, g_tty.saved, when);
    g_tty.raw_on.store(false);
  }
}

bool InBackground() {
  int fd = g_tty.in_fd >= 0 ? g_tty.in_fd : g_tty.out_fd;
  if (fd < 0) return false;
  pid_t fg = ::tcgetpgrp(fd);
  return fg > 0 && fg != ::getpgrp();
}

void OnWinch(int) {
  int saved_errno = errno;
  Wake();
  errno = saved_errno;
}

}  // namespace tty

void InstallSignalHandlers() {
  static bool installed = false;
  if (installed) return;
  installed = true;

  host::SetRestoreHook(tty::GiveBackNow);
  host::InstallSignalHandlers();

  // Job control: a stop gives the terminal back first, SIGCONT takes it
  // again. Stop signals that were ignored at start stay ignored.
  struct sigaction stop {};
  stop.sa_handler = tty::OnStop;
  sigfillset(&stop.sa_mask);
  stop.sa_flags = SA_RESTART;
  for (int sig : {SIGTSTP, SIGTTIN, SIGTTOU}) {
    bool ours = host::InstallUnlessIgnored(sig, stop);
    if (sig == SIGTTOU) tty::g_tty.can_stop.store(ours);
  }
  struct sigaction cont {};
  cont.sa_handler = tty::OnContinue;
  sigfillset(&cont.sa_mask);
  cont.sa_flags = SA_RESTART;
  ::sigaction(SIGCONT, &cont, nullptr);
}

}  // namespace term
