// The terminal's lifecycle: raw mode, the alternate screen, the size notice,
// resize, handing the terminal to a child program, job control (a stop gives
// the terminal back, SIGCONT takes it again), and restoring it on every way
// out, signals and crashes included, also when the terminal does not read.
#include "platform/term/terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/host/signals.h"
#include "platform/term/keysource.h"

namespace term {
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

// Writes everything, through short writes and interrupted calls. When the
// descriptor takes no more for now, it waits for room: when `bounded`, until
// kSequenceBoundMs have passed since the start, else up to a second each
// time. Uses only async-signal-safe calls, so the signal handlers can use it
// too.
bool WriteAll(int fd, const char* data, size_t size, bool bounded = false) {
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

// --- the terminal as the program and the signal handlers share it ----------
//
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
Shared g_tty;
static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<int>::is_always_lock_free);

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

// The flags say what a way out must undo: each is set before its step is
// taken and cleared once the step is undone.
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

// True when the terminal's foreground is another process group: this one was
// started or continued in the background. A terminal that is not ours to ask
// (not the controlling one) counts as the foreground.
bool InBackground() {
  int fd = g_tty.in_fd >= 0 ? g_tty.in_fd : g_tty.out_fd;
  if (fd < 0) return false;
  pid_t fg = ::tcgetpgrp(fd);
  return fg > 0 && fg != ::getpgrp();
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

void OnWinch(int) {
  int saved_errno = errno;
  Wake();
  errno = saved_errno;
}

// Where the screen goes when standard output is not a terminal but standard
// input is: the controlling terminal when it is the keys' terminal, else the
// keys' terminal itself. -1 when there is nothing to draw on.
int OpenScreenFor(int in_fd) {
  struct stat in_st {};
  if (::fstat(in_fd, &in_st) != 0) return -1;
  int fd = ::open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC);
  if (fd >= 0) {
    struct stat st {};
    if (::fstat(fd, &st) == 0 && st.st_rdev == in_st.st_rdev && ::isatty(fd) == 1) return fd;
    ::close(fd);
  }
  int flags = ::fcntl(in_fd, F_GETFL);
  if (flags >= 0 && (flags & O_ACCMODE) != O_RDONLY) return ::fcntl(in_fd, F_DUPFD_CLOEXEC, 0);
  return -1;
}

// The notice of a terminal smaller than 80x25: the longest form that fits.
std::string SizeNotice(const std::string& program, int cols, int rows) {
  const std::string size = std::to_string(cols) + "x" + std::to_string(rows);
  const std::string forms[] = {
      program + " needs 80x25; this terminal is " + size,
      program + " needs 80x25, not " + size,
      "needs 80x25, not " + size,
      "needs 80x25",
      "80x25",
  };
  for (const std::string& f : forms)
    if (f.size() <= static_cast<size_t>(cols)) return f;
  return forms[std::size(forms) - 1].substr(0, static_cast<size_t>(cols));
}

class TtyTerminal final : public Terminal {
 public:
  // `owned_fd` (or -1) is a descriptor opened for the screen, closed at the end.
  TtyTerminal(int in_fd, int out_fd, bool in_tty, bool out_tty, int owned_fd, std::string program)
      : in_fd_(in_fd),
        out_fd_(out_fd),
        in_tty_(in_tty),
        out_tty_(out_tty),
        owned_fd_(owned_fd),
        program_(std::move(program)) {}
  ~TtyTerminal() override { Restore(); }

  void Start() {
    {
      Blocked all(true);
      if (in_tty_) {
        // The state found at start is what every way out goes back to, also
        // after a stop or a child program.
        ::tcgetattr(in_fd_, &g_tty.saved);
        g_tty.raw = RawModes(g_tty.saved);
        g_tty.in_fd = in_fd_;
      }
      if (out_tty_) g_tty.out_fd = out_fd_;
    }
    lifetime_undo_.push_back([this] {
      Blocked all(true);
      g_tty.in_fd = g_tty.out_fd = -1;
      if (owned_fd_ >= 0) ::close(owned_fd_);
      owned_fd_ = -1;
    });
    if (in_tty_) {
      keys_ = std::make_unique<FdKeySource>(in_fd_);
      // Keys typed while the terminal is too small to show the screen wait
      // until it is large enough: nothing is chosen unseen.
      keys_->SetHold([this] { return small_; });
    }
    ListenForWakes();
    Enter();
  }

  void Present(const con::Cells& cells, int cursor_x, int cursor_y) override {
    // Every frame is sent: the console already holds back frames while work
    // runs, and the renderer sends only what changed.
    cells_ = cells;
    cursor_x_ = cursor_x, cursor_y_ = cursor_y;
    have_frame_ = true;
    Draw();
  }

  void Beep() override {
    if (entered_ && out_tty_) Send("\a");
  }

  bool PollBreak() override { return keys_ && keys_->PollBreak(); }

  con::KeySource* Keys() override { return keys_.get(); }

  void Restore() override {
    if (closed_) return;
    closed_ = true;
    Leave();
    Unwind(lifetime_undo_);
  }

  void Suspend() override {
    if (!closed_ && entered_) Leave();
  }

  void Resume() override {
    if (closed_ || entered_) return;
    Enter();
    Draw();
  }

 private:
  using Undo = std::vector<std::function<void()>>;

  static void Unwind(Undo& undo) {
    while (!undo.empty()) {
      auto step = std::move(undo.back());
      undo.pop_back();
      step();
    }
  }

  static termios RawModes(termios t) {
    t.c_lflag &= ~static_cast<tcflag_t>(ICANON);  // bytes as they come, no line editing
    t.c_lflag &= ~static_cast<tcflag_t>(ECHO);    // the program echoes what it wants
    t.c_lflag &= ~static_cast<tcflag_t>(ISIG);    // Ctrl-C is a key (Ctrl-Break), not SIGINT
    t.c_lflag &= ~static_cast<tcflag_t>(IEXTEN);  // no Ctrl-V literal-next
    t.c_iflag &= ~static_cast<tcflag_t>(IXON);    // Ctrl-S and Ctrl-Q are keys
    t.c_iflag &= ~static_cast<tcflag_t>(ICRNL);   // Enter stays CR
    t.c_iflag &= ~static_cast<tcflag_t>(INLCR | IGNCR | ISTRIP | BRKINT | INPCK);
    t.c_cc[VMIN] = 1;  // a read waits for one byte, no timer
    t.c_cc[VTIME] = 0;
    return t;
  }

  // Raw mode and our screen.
  void Enter() {
    g_tty.held.store(true);
    // Started in the background, or handed back by a child program there:
    // wait, stopped, until brought to the foreground, where the handlers
    // take the terminal.
    if (InBackground() && g_tty.can_stop.load()) ::raise(SIGTTOU);
    {
      Blocked all(true);
      if (!g_tty.raw_on.load() && !g_tty.screen_on.load()) Take();
    }
    entered_ = true;
  }

  void Leave() {
    {
      Blocked all(true);
      g_tty.held.store(false);
      // On the way out, unread keys are dropped, so they do not land in the
      // shell; before a child program, they are kept for it. With every
      // signal blocked, a restore from the background cannot be stopped by
      // SIGTTOU halfway.
      GiveBack(closed_ ? TCSAFLUSH : TCSADRAIN);
    }
    entered_ = false;
  }

  // A self-pipe wakes the key source while it waits: SIGWINCH (a resize)
  // and SIGCONT (the terminal taken again) write into it, and every frame
  // drains it.
  void ListenForWakes() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return;
    wake_read_ = fds[0];
    g_tty.wake_fd.store(fds[1]);
    struct sigaction old {};
    if (out_tty_) {
      struct sigaction sa {};
      sa.sa_handler = OnWinch;
      sigemptyset(&sa.sa_mask);
      sa.sa_flags = SA_RESTART;
      ::sigaction(SIGWINCH, &sa, &old);
    }
    lifetime_undo_.push_back([this, old, fds] {
      if (out_tty_) ::sigaction(SIGWINCH, &old, nullptr);
      g_tty.wake_fd.store(-1);
      ::close(fds[0]);
      ::close(fds[1]);
      wake_read_ = -1;
    });
    if (keys_) keys_->SetWake(wake_read_, [this] { Draw(); });
  }

  void DrainWakes() {
    if (wake_read_ < 0) return;
    char buf[64];
    while (::read(wake_read_, buf, sizeof buf) > 0) {
    }
  }

  void Draw() {
    DrainWakes();
    if (g_tty.repaint.exchange(false)) {
      // Whatever the screen showed is gone: repaint in full, after the size
      // is looked at again.
      renderer_.Invalidate();
      cols_ = rows_ = -1;
    }
    if (!entered_ || !out_tty_ || !have_frame_) return;
    if (!CheckSize()) return;
    Send(renderer_.Render(cells_, cursor_x_, cursor_y_));
  }

  // Looks at the terminal's size. A change means a full repaint (terminals
  // may have cleared or reflowed the screen); too small a terminal gets the
  // notice instead of the picture. True when the picture can be drawn.
  bool CheckSize() {
    winsize ws{};
    int cols = 0, rows = 0;  // 0: unknown, taken as large enough
    if (::ioctl(out_fd_, TIOCGWINSZ, &ws) == 0) cols = ws.ws_col, rows = ws.ws_row;
    if (cols != cols_ || rows != rows_) {
      cols_ = cols, rows_ = rows;
      renderer_.Invalidate();
      notice_shown_ = false;
    }
    small_ = cols > 0 && rows > 0 && (cols < con::kColumns || rows < con::kRows);
    if (small_ && !notice_shown_) {
      // One row, never wrapped or cut in the middle of a word: the longest
      // form of the notice that fits.
      Send("\x1b[0m\x1b[2J\x1b[H" + SizeNotice(program_, cols, rows));
      notice_shown_ = true;
    }
    return !small_;
  }

  void Send(const std::string& bytes) {
    if (bytes.empty() || out_broken_) return;
    // A stop waits until the frame is out, so its restore never lands in
    // the middle of an escape sequence.
    Blocked job_control(false);
    // A terminal that is gone (hangup) takes no more; stop trying.
    if (!WriteAll(out_fd_, bytes.data(), bytes.size())) out_broken_ = true;
  }

  int in_fd_, out_fd_;
  bool in_tty_, out_tty_;
  int owned_fd_;
  std::string program_;  // the name the size notice gives
  std::unique_ptr<FdKeySource> keys_;
  Undo lifetime_undo_;
  bool entered_ = false, closed_ = false, out_broken_ = false;
  Renderer renderer_;
  con::Cells cells_{};
  int cursor_x_ = 1, cursor_y_ = 1;
  bool have_frame_ = false;
  int cols_ = -1, rows_ = -1;
  bool notice_shown_ = false;
  bool small_ = false;
  int wake_read_ = -1;
};

// The restore on every way out by a signal or std::terminate.
void GiveBackNow() { GiveBack(TCSANOW); }

}  // namespace

Terminal::~Terminal() = default;

std::unique_ptr<Terminal> Terminal::Open(int in_fd, int out_fd, std::string program) {
  bool in_tty = ::isatty(in_fd) == 1;
  bool out_tty = ::isatty(out_fd) == 1;
  if (!in_tty && !out_tty) return nullptr;
  int owned_fd = -1;
  if (in_tty && !out_tty) {
    // Standard output goes to a file or a pipe, the keys come from the
    // terminal: the screen goes to the terminal, as full-screen programs do.
    owned_fd = OpenScreenFor(in_fd);
    if (owned_fd >= 0) out_fd = owned_fd, out_tty = true;
  }
  // What was printed before must reach the normal screen, not ours.
  std::fflush(stdout);
  auto t =
      std::make_unique<TtyTerminal>(in_fd, out_fd, in_tty, out_tty, owned_fd, std::move(program));
  t->Start();
  return t;
}

std::string CheckTerminal(int in_fd, int out_fd) {
  bool in_tty = ::isatty(in_fd) == 1;
  bool out_tty = ::isatty(out_fd) == 1;
  if (!in_tty && !out_tty) return {};
  const std::string unattended = "run unattended with --keys SCRIPT </dev/null >FILE";
  const char* type = std::getenv("TERM");
  if (!type || !*type)
    return "TERM is not set: the terminal's type is unknown; set TERM (TERM=xterm-256color, "
           "say), or " +
           unattended;
  if (std::strcmp(type, "dumb") == 0)
    return "TERM=dumb: this terminal cannot show the 80x25 screen; use one that can, or " +
           unattended;
  if (in_tty && !out_tty) {
    int fd = OpenScreenFor(in_fd);
    if (fd < 0)
      return "standard output is not a terminal, and the terminal of standard input cannot be "
             "drawn on; " +
             unattended;
    ::close(fd);
  }
  return {};
}

void InstallSignalHandlers() {
  static bool installed = false;
  if (installed) return;
  installed = true;

  host::SetRestoreHook(GiveBackNow);
  host::InstallSignalHandlers();

  // Job control: a stop gives the terminal back first, SIGCONT takes it
  // again. Stop signals that were ignored at start stay ignored.
  struct sigaction stop {};
  stop.sa_handler = OnStop;
  sigfillset(&stop.sa_mask);
  stop.sa_flags = SA_RESTART;
  for (int sig : {SIGTSTP, SIGTTIN, SIGTTOU}) {
    bool ours = host::InstallUnlessIgnored(sig, stop);
    if (sig == SIGTTOU) g_tty.can_stop.store(ours);
  }
  struct sigaction cont {};
  cont.sa_handler = OnContinue;
  sigfillset(&cont.sa_mask);
  cont.sa_flags = SA_RESTART;
  ::sigaction(SIGCONT, &cont, nullptr);
}

}  // namespace term
