// The terminal backend: raw mode, the alternate screen, the size notice,
// resize, handing the terminal to a child program and taking it back, and
// the restore at the end. What the signal handlers do with the terminal is
// in tty.cpp.
#include "platform/term/terminal.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/term/keysource.h"
#include "platform/term/tty.h"

namespace term {
namespace {

using tty::Blocked;
using tty::g_tty;
using tty::GiveBack;
using tty::InBackground;
using tty::Take;
using tty::WriteAll;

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

  void Present(const console::Cells& cells, int cursor_x, int cursor_y) override {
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

  console::KeySource* Keys() override { return keys_.get(); }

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
      sa.sa_handler = tty::OnWinch;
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
    small_ = cols > 0 && rows > 0 && (cols < console::kColumns || rows < console::kRows);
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
  console::Cells cells_{};
  int cursor_x_ = 1, cursor_y_ = 1;
  bool have_frame_ = false;
  int cols_ = -1, rows_ = -1;
  bool notice_shown_ = false;
  bool small_ = false;
  int wake_read_ = -1;
};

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

}  // namespace term
