// The terminal's lifecycle: raw mode, the alternate screen, the size notice,
// resize, handing the terminal to a child program, and restoring it on every
// way out, signals and crashes included.
#include "platform/terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <functional>
#include <string>
#include <vector>

#include "platform/keys.h"
#include "platform/pending.h"

namespace term {
namespace {

// Entering: the alternate screen (the user's scrollback stays untouched) and
// autowrap off, so that writing the last column never moves the cursor on.
constexpr char kEnterScreen[] = "\x1b[?1049h\x1b[?7l";
// Leaving, in one fixed string that a signal handler can send as it is:
// default colours, cursor shown, autowrap on, back to the normal screen.
constexpr char kLeaveScreen[] = "\x1b[0m\x1b[?25h\x1b[?7h\x1b[?1049l";

// Writes everything, through short writes and interrupted calls. Uses only
// async-signal-safe calls, so the signal handlers can use it too.
bool WriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n > 0) {
      data += n;
      size -= static_cast<size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd p{fd, POLLOUT, 0};
      if (::poll(&p, 1, 1000) <= 0) return false;
    } else {
      return false;
    }
  }
  return true;
}

// What the signal handlers need to put the terminal back, published before
// the flags that say it must be done. The flags are exchanged, so whichever
// of the normal restore and the handlers comes first does it, once.
struct Emergency {
  std::atomic<bool> raw{false};     // the termios of in_fd must be restored
  std::atomic<bool> screen{false};  // out_fd shows our screen
  int in_fd = -1;
  int out_fd = -1;
  termios saved{};
};
Emergency g_emergency;
static_assert(std::atomic<bool>::is_always_lock_free);

void EmergencyRestore() {
  if (g_emergency.screen.exchange(false))
    WriteAll(g_emergency.out_fd, kLeaveScreen, sizeof kLeaveScreen - 1);
  if (g_emergency.raw.exchange(false)) ::tcsetattr(g_emergency.in_fd, TCSANOW, &g_emergency.saved);
}

// The write end of the resize self-pipe; -1 when no terminal listens.
std::atomic<int> g_winch_fd{-1};

void OnWinch(int) {
  int saved_errno = errno;
  int fd = g_winch_fd.load();
  if (fd >= 0) {
    // A full pipe already holds a wake-up; losing this byte loses nothing.
    [[maybe_unused]] ssize_t n = ::write(fd, "w", 1);
  }
  errno = saved_errno;
}

class TtyTerminal final : public Terminal {
 public:
  TtyTerminal(int in_fd, int out_fd, bool in_tty, bool out_tty)
      : in_fd_(in_fd), out_fd_(out_fd), in_tty_(in_tty), out_tty_(out_tty) {}
  ~TtyTerminal() override { Restore(); }

  void Start() {
    if (in_tty_) {
      // The state found at start is what every way out goes back to, also
      // after a child program has had the terminal.
      ::tcgetattr(in_fd_, &saved_);
      keys_ = std::make_unique<keys::FdKeySource>(in_fd_);
    }
    if (out_tty_) ListenForResize();
    Enter();
  }

  void Present(const con::Cells& cells, int cursor_x, int cursor_y, bool) override {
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
    if (!closed_) Leave();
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

  // Raw mode and our screen. Each step that is taken pushes its own undo, so
  // Leave takes back exactly what was done, in reverse order.
  void Enter() {
    if (in_tty_) {
      termios raw = saved_;
      raw.c_lflag &= ~static_cast<tcflag_t>(ICANON);  // bytes as they come, no line editing
      raw.c_lflag &= ~static_cast<tcflag_t>(ECHO);    // the program echoes what it wants
      raw.c_lflag &= ~static_cast<tcflag_t>(ISIG);    // Ctrl-C is a key (Ctrl-Break), not SIGINT
      raw.c_lflag &= ~static_cast<tcflag_t>(IEXTEN);  // no Ctrl-V literal-next
      raw.c_iflag &= ~static_cast<tcflag_t>(IXON);    // Ctrl-S and Ctrl-Q are keys
      raw.c_iflag &= ~static_cast<tcflag_t>(ICRNL);   // Enter stays CR
      raw.c_iflag &= ~static_cast<tcflag_t>(INLCR | IGNCR | ISTRIP | BRKINT | INPCK);
      raw.c_cc[VMIN] = 1;  // a read waits for one byte, no timer
      raw.c_cc[VTIME] = 0;
      g_emergency.in_fd = in_fd_;
      g_emergency.saved = saved_;
      if (::tcsetattr(in_fd_, TCSANOW, &raw) == 0) {
        g_emergency.raw.store(true);
        mode_undo_.push_back([this] {
          g_emergency.raw.store(false);
          // On the way out, unread keys are dropped, so they do not land in
          // the shell; before a child program, they are kept for it.
          ::tcsetattr(in_fd_, closed_ ? TCSAFLUSH : TCSADRAIN, &saved_);
        });
      }
    }
    if (out_tty_) {
      g_emergency.out_fd = out_fd_;
      Send(kEnterScreen);
      g_emergency.screen.store(true);
      mode_undo_.push_back([this] {
        if (g_emergency.screen.exchange(false)) Send(kLeaveScreen);
      });
      // Whatever the screen showed before is gone: repaint in full at the
      // next frame, after the size is looked at again.
      renderer_.Invalidate();
      cols_ = rows_ = -1;
    }
    entered_ = true;
  }

  void Leave() {
    Unwind(mode_undo_);
    entered_ = false;
  }

  // SIGWINCH writes into a pipe; its read end wakes the key source while it
  // waits, and is drained at every frame.
  void ListenForResize() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return;
    winch_read_ = fds[0];
    g_winch_fd.store(fds[1]);
    struct sigaction sa {};
    sa.sa_handler = OnWinch;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    struct sigaction old {};
    ::sigaction(SIGWINCH, &sa, &old);
    lifetime_undo_.push_back([this, old, fds] {
      ::sigaction(SIGWINCH, &old, nullptr);
      g_winch_fd.store(-1);
      ::close(fds[0]);
      ::close(fds[1]);
      winch_read_ = -1;
    });
    if (keys_) keys_->SetWake(winch_read_, [this] { Draw(); });
  }

  void DrainResize() {
    if (winch_read_ < 0) return;
    char buf[64];
    while (::read(winch_read_, buf, sizeof buf) > 0) {
    }
  }

  void Draw() {
    DrainResize();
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
    bool small = cols > 0 && rows > 0 && (cols < con::kColumns || rows < con::kRows);
    if (small && !notice_shown_) {
      // Short, so it fits on one row of most small terminals; it is cut at
      // the right edge rather than wrapped.
      std::string text = "qinstall needs 80x25; this terminal is " + std::to_string(cols) + "x" +
                         std::to_string(rows);
      if (text.size() > static_cast<size_t>(cols)) text.resize(static_cast<size_t>(cols));
      Send("\x1b[0m\x1b[2J\x1b[H" + text);
      notice_shown_ = true;
    }
    return !small;
  }

  void Send(const std::string& bytes) {
    if (bytes.empty() || out_broken_) return;
    // A terminal that is gone (hangup) takes no more; stop trying.
    if (!WriteAll(out_fd_, bytes.data(), bytes.size())) out_broken_ = true;
  }

  int in_fd_, out_fd_;
  bool in_tty_, out_tty_;
  termios saved_{};
  std::unique_ptr<keys::FdKeySource> keys_;
  Undo lifetime_undo_, mode_undo_;
  bool entered_ = false, closed_ = false, out_broken_ = false;
  Renderer renderer_;
  con::Cells cells_{};
  int cursor_x_ = 1, cursor_y_ = 1;
  bool have_frame_ = false;
  int cols_ = -1, rows_ = -1;
  bool notice_shown_ = false;
  int winch_read_ = -1;
};

// --- signals -----------------------------------------------------------------

// Ends the process by `sig` after the terminal is back: the default action
// is put back and the signal raised again, unblocked, so the parent sees the
// process end by that signal (a shell prints "Terminated", a core is dumped).
void OnFatalSignal(int sig) {
  int saved_errno = errno;
  EmergencyRestore();
  dos::RemovePendingFiles();
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  ::sigaction(sig, &dfl, nullptr);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  ::sigprocmask(SIG_UNBLOCK, &set, nullptr);
  ::raise(sig);
  errno = saved_errno;
}

std::terminate_handler g_previous_terminate = nullptr;

void OnTerminate() {
  EmergencyRestore();
  dos::RemovePendingFiles();
  // The previous handler (the runtime's) says which exception it was, now on
  // the normal screen where it can be read.
  if (g_previous_terminate) g_previous_terminate();
  std::abort();
}

// A stack of its own for the handlers, so a stack overflow is restored too.
alignas(16) char g_signal_stack[64 * 1024];

}  // namespace

Terminal::~Terminal() = default;

std::unique_ptr<Terminal> Terminal::Open(int in_fd, int out_fd) {
  bool in_tty = ::isatty(in_fd) == 1;
  bool out_tty = ::isatty(out_fd) == 1;
  if (!in_tty && !out_tty) return nullptr;
  // What was printed before must reach the normal screen, not ours.
  std::fflush(stdout);
  auto t = std::make_unique<TtyTerminal>(in_fd, out_fd, in_tty, out_tty);
  t->Start();
  return t;
}

void InstallSignalHandlers() {
  static bool installed = false;
  if (installed) return;
  installed = true;

  stack_t current{};
  if (::sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE)) {
    stack_t ss{};
    ss.ss_sp = g_signal_stack;
    ss.ss_size = sizeof g_signal_stack;
    ::sigaltstack(&ss, nullptr);
  }

  struct sigaction sa {};
  sa.sa_handler = OnFatalSignal;
  sigfillset(&sa.sa_mask);  // one handler at a time
  sa.sa_flags = SA_ONSTACK;
  // Requests to end. One that is ignored (nohup) stays ignored.
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
    struct sigaction old {};
    ::sigaction(sig, nullptr, &old);
    if (old.sa_handler != SIG_IGN) ::sigaction(sig, &sa, nullptr);
  }
  // Crashes.
  for (int sig : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGSYS}) ::sigaction(sig, &sa, nullptr);
  g_previous_terminate = std::set_terminate(OnTerminate);
}

}  // namespace term
