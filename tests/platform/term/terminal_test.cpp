// The terminal's lifecycle on a pty.
#include "platform/term/terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <exception>
#include <string>
#include <thread>
#include <vector>

#include "tests/platform/term/screen_model.h"

namespace {

using namespace termtest;

constexpr char kEnter[] = "\x1b[?1049h\x1b[?7l";
constexpr char kLeave[] = "\x1b[0m\x1b[?25h\x1b[?7h\x1b[?1049l";
constexpr char kRepaint[] = "\x1b[?25l\x1b[0m\x1b[2J\x1b[H";

bool Contains(const std::string& s, const std::string& part) {
  return s.find(part) != std::string::npos;
}

// A pseudo-terminal: the program's side (slave) and the terminal's (master).
struct Pty {
  int master = -1, slave = -1;
  termios original{};

  Pty() {
    master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    EXPECT_GE(master, 0);
    grantpt(master);
    unlockpt(master);
    slave = open(ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
    EXPECT_GE(slave, 0);
    Resize(80, 25);
    tcgetattr(slave, &original);
  }
  ~Pty() {
    close(slave);
    close(master);
  }
  void Resize(int cols, int rows) const {
    winsize ws{};
    ws.ws_col = static_cast<unsigned short>(cols);
    ws.ws_row = static_cast<unsigned short>(rows);
    ioctl(master, TIOCSWINSZ, &ws);
  }
  // What the program wrote, until the output is quiet for `quiet_ms`.
  std::string Read(int quiet_ms = 30) const {
    std::string out;
    char buf[4096];
    pollfd p{master, POLLIN, 0};
    while (poll(&p, 1, quiet_ms) > 0) {
      ssize_t n = read(master, buf, sizeof buf);
      if (n <= 0) break;
      out.append(buf, static_cast<size_t>(n));
    }
    return out;
  }
  // Reads until `part` has come, or 3 s have passed.
  std::string ReadUntil(const std::string& part) const {
    std::string out;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (!Contains(out, part) && std::chrono::steady_clock::now() < deadline) out += Read(20);
    return out;
  }
  termios Now() const {
    termios t{};
    tcgetattr(slave, &t);
    return t;
  }
};

void ExpectSameTermios(const termios& a, const termios& b) {
  EXPECT_EQ(a.c_iflag, b.c_iflag);
  EXPECT_EQ(a.c_oflag, b.c_oflag);
  EXPECT_EQ(a.c_cflag, b.c_cflag);
  EXPECT_EQ(a.c_lflag, b.c_lflag);
  EXPECT_EQ(a.c_cc[VMIN], b.c_cc[VMIN]);
  EXPECT_EQ(a.c_cc[VTIME], b.c_cc[VTIME]);
}

void ExpectRaw(const termios& t) {
  EXPECT_FALSE(t.c_lflag & ICANON);
  EXPECT_FALSE(t.c_lflag & ECHO);
  EXPECT_FALSE(t.c_lflag & ISIG);
  EXPECT_FALSE(t.c_iflag & IXON);
  EXPECT_FALSE(t.c_iflag & ICRNL);
  EXPECT_EQ(t.c_cc[VMIN], 1);
  EXPECT_EQ(t.c_cc[VTIME], 0);
}

TEST(Terminal, RawModeAndAlternateScreenUntilRestore) {
  Pty pty;
  auto t = term::Terminal::Open(pty.slave, pty.slave, "qinstall");
  ASSERT_TRUE(t);
  ASSERT_NE(t->Keys(), nullptr);
  ExpectRaw(pty.Now());
  EXPECT_EQ(pty.Read(), kEnter);

  t->Present(InstallerScreen(), 1, 25);
  std::string frame = pty.Read();
  EXPECT_EQ(frame.rfind(kRepaint, 0), 0u);
  t->Present(InstallerScreen(), 1, 25);
  EXPECT_EQ(pty.Read(), "");  // nothing changed, nothing sent
  t->Beep();
  EXPECT_EQ(pty.Read(), "\a");

  t->Restore();
  EXPECT_EQ(pty.Read(), kLeave);
  ExpectSameTermios(pty.Now(), pty.original);
  t->Restore();
  t->Present(InstallerScreen(), 1, 1);
  t->Beep();
  t.reset();
  EXPECT_EQ(pty.Read(), "");  // a second restore, frames after it and the end send nothing
  ExpectSameTermios(pty.Now(), pty.original);
}

TEST(Terminal, KeysComeFromTheTerminal) {
  Pty pty;
  auto t = term::Terminal::Open(pty.slave, pty.slave, "qinstall");
  ASSERT_TRUE(t && t->Keys());
  ASSERT_EQ(write(pty.master, "a\x03\x1b[A", 5), 5);
  EXPECT_EQ(t->Keys()->Next(), console::Key::Chr('a'));
  EXPECT_EQ(t->Keys()->Next(),
            (console::Key{console::Key::Break, 0}));  // Ctrl-C is a key, not SIGINT
  EXPECT_EQ(t->Keys()->Next(), console::Key::Ext(72));
  ASSERT_EQ(write(pty.master, "\x03", 1), 1);
  EXPECT_TRUE(t->PollBreak());
}

// With standard output elsewhere (a file, a pipe) and the keys from the
// terminal, the screen is drawn on the keys' terminal all the same.
TEST(Terminal, WithoutATerminalOnOneSide) {
  struct Case {
    const char* name;
    bool in_tty, out_tty;
  };
  const Case cases[] = {
      {"input only", true, false}, {"output only", false, true}, {"neither", false, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Pty pty;
    int pipe_fds[2];
    ASSERT_EQ(pipe2(pipe_fds, O_NONBLOCK | O_CLOEXEC), 0);
    auto t = term::Terminal::Open(c.in_tty ? pty.slave : pipe_fds[0],
                                  c.out_tty ? pty.slave : pipe_fds[1], "qinstall");
    if (!c.in_tty && !c.out_tty) {
      EXPECT_FALSE(t);
    } else {
      ASSERT_TRUE(t);
      EXPECT_EQ(t->Keys() != nullptr, c.in_tty);
      EXPECT_EQ((pty.Now().c_lflag & ICANON) == 0, c.in_tty);
      t->Present(InstallerScreen(), 1, 1);
      t->Beep();
      std::string shown = pty.Read();
      EXPECT_TRUE(Contains(shown, "Quorvane II Setup"));
      char b;
      EXPECT_EQ(read(pipe_fds[0], &b, 1), -1);  // nothing drawn into a pipe
      t->Restore();
      EXPECT_TRUE(Contains(pty.Read(), kLeave));
      ExpectSameTermios(pty.Now(), pty.original);
    }
    close(pipe_fds[0]);
    close(pipe_fds[1]);
  }
}

// The notice is the longest form that fits the width, never cut in a word
// while a shorter form fits.
TEST(Terminal, SizeNoticeFitsTheWidth) {
  struct Case {
    int cols, rows;
    const char* notice;
  };
  const Case cases[] = {
      {79, 25, "qinstall needs 80x25; this terminal is 79x25"},
      {60, 20, "qinstall needs 80x25; this terminal is 60x20"},
      {44, 20, "qinstall needs 80x25; this terminal is 44x20"},
      {43, 20, "qinstall needs 80x25, not 43x20"},
      {31, 20, "qinstall needs 80x25, not 31x20"},
      {30, 20, "needs 80x25, not 30x20"},
      {20, 8, "needs 80x25"},
      {8, 3, "80x25"},
      {3, 20, "80x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cols);
    Pty pty;
    pty.Resize(c.cols, c.rows);
    auto t = term::Terminal::Open(pty.slave, pty.slave, "qinstall");
    pty.Read();
    t->Present(InstallerScreen(), 1, 1);
    std::string out = pty.Read();
    EXPECT_EQ(out, std::string("\x1b[0m\x1b[2J\x1b[H") + c.notice);
  }
}

// Keys typed while the terminal is too small wait until it is large enough;
// Ctrl-Break does not.
TEST(Terminal, KeysAreHeldWhileTooSmall) {
  Pty pty;
  pty.Resize(60, 20);
  auto t = term::Terminal::Open(pty.slave, pty.slave, "qinstall");
  t->Present(InstallerScreen(), 1, 1);
  ASSERT_TRUE(Contains(pty.ReadUntil("60x20"), "60x20"));

  std::vector<console::Key> got;
  std::atomic<int> count{0};
  std::thread reader([&] {
    for (int i = 0; i < 3; ++i) {
      got.push_back(t->Keys()->Next());
      ++count;
    }
  });
  ASSERT_EQ(write(pty.master, "ab\x03", 3), 3);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(count.load(), 1);  // Ctrl-Break only
  pty.Resize(70, 25);          // still too narrow
  kill(getpid(), SIGWINCH);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(count.load(), 1);
  pty.Resize(80, 25);
  kill(getpid(), SIGWINCH);
  reader.join();
  EXPECT_EQ(got, (std::vector<console::Key>{
                     {console::Key::Break, 0}, console::Key::Chr('a'), console::Key::Chr('b')}));
}

TEST(Terminal, TooSmallShowsANoticeUntilLargeEnough) {
  Pty pty;
  pty.Resize(60, 20);
  auto t = term::Terminal::Open(pty.slave, pty.slave, "qinstall");
  pty.Read();
  Cells cells = InstallerScreen();
  t->Present(cells, 1, 1);
  std::string out = pty.Read();
  EXPECT_TRUE(Contains(out, "qinstall needs 80x25; this terminal is 60x20")) << out;
  EXPECT_FALSE(Contains(out, "Quorvane"));
  At(cells, 1, 1).ch = 'Q';
  t->Present(cells, 1, 1);
  EXPECT_EQ(pty.Read(), "");  // the notice stays, once

  pty.Resize(80, 24);  // one row short still
  t->Present(cells, 1, 1);
  EXPECT_TRUE(Contains(pty.Read(), "this terminal is 80x24"));

  pty.Resize(100, 30);
  t->Present(cells, 1, 1);
  FakeTerminal fake;
  out = pty.Read();
  fake.Feed(out);
  fake.ExpectShows(cells, 1, 1);
  EXPECT_EQ(out.rfind(kRepaint, 0), 0u);
}

// A resize while the program waits for a key is drawn at once, not at the
// next key.
TEST(Terminal, ResizeDuringAKeyWaitRedraws) {
  Pty pty;
  pty.Resize(60, 20);
  auto t = term::Terminal::Open(pty.slave, pty.slave, "qinstall");
  t->Present(InstallerScreen(), 1, 1);
  ASSERT_TRUE(Contains(pty.ReadUntil("60x20"), "60x20"));

  console::Key key{};
  std::thread waiter([&] { key = t->Keys()->Next(); });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  pty.Resize(80, 25);
  kill(getpid(), SIGWINCH);
  std::string out = pty.ReadUntil("Quorvane II Setup");
  EXPECT_TRUE(Contains(out, "Quorvane II Setup"));
  EXPECT_TRUE(Contains(out, kRepaint));
  ASSERT_EQ(write(pty.master, "x", 1), 1);
  waiter.join();
  EXPECT_EQ(key, console::Key::Chr('x'));
}

// Handing the terminal to a child program and taking it back.
TEST(Terminal, SuspendGivesTheNormalTerminalAndResumeRepaints) {
  Pty pty;
  auto t = term::Terminal::Open(pty.slave, pty.slave, "qinstall");
  Cells cells = InstallerScreen();
  t->Present(cells, 5, 6);
  pty.Read();

  t->Suspend();
  EXPECT_EQ(pty.Read(), kLeave);
  ExpectSameTermios(pty.Now(), pty.original);
  t->Suspend();
  At(cells, 2, 2).ch = 'Z';
  t->Present(cells, 5, 6);  // a frame while the child runs is kept, not drawn
  t->Beep();
  EXPECT_EQ(pty.Read(), "");

  t->Resume();
  ExpectRaw(pty.Now());
  std::string out = pty.Read();
  ASSERT_EQ(out.rfind(kEnter, 0), 0u);
  FakeTerminal fake;
  fake.Feed(out.substr(sizeof kEnter - 1));
  fake.ExpectShows(cells, 5, 6);
  t->Resume();
  EXPECT_EQ(pty.Read(), "");

  t->Restore();
  EXPECT_EQ(pty.Read(), kLeave);
  t->Resume();  // after the end, nothing comes back
  EXPECT_EQ(pty.Read(), "");
  ExpectSameTermios(pty.Now(), pty.original);
}

// In a child process: the terminal, the handlers, a frame, then the way out.
// The terminal must be back, and the process must end as the signal ends it.
TEST(Terminal, SignalsAndCrashesRestoreAndEndTheProcess) {
  struct Case {
    const char* name;
    int sig;          // raised in the child; 0: std::terminate
    bool ignored;     // the signal was ignored before (nohup)
    int want_signal;  // how the child ends; 0: exit code 0
  };
  const Case cases[] = {
      {"SIGINT", SIGINT, false, SIGINT},
      {"SIGTERM", SIGTERM, false, SIGTERM},
      {"SIGHUP", SIGHUP, false, SIGHUP},
      {"SIGQUIT", SIGQUIT, false, SIGQUIT},
      {"SIGSEGV", SIGSEGV, false, SIGSEGV},
      {"SIGBUS", SIGBUS, false, SIGBUS},
      {"SIGFPE", SIGFPE, false, SIGFPE},
      {"SIGILL", SIGILL, false, SIGILL},
      {"SIGABRT", SIGABRT, false, SIGABRT},
      {"std::terminate", 0, false, SIGABRT},
      {"SIGTRAP", SIGTRAP, false, SIGTRAP},
      {"SIGSYS", SIGSYS, false, SIGSYS},
      {"SIGUSR1", SIGUSR1, false, SIGUSR1},
      {"SIGUSR2", SIGUSR2, false, SIGUSR2},
      {"SIGPIPE", SIGPIPE, false, SIGPIPE},
      {"SIGALRM", SIGALRM, false, SIGALRM},
      {"SIGVTALRM", SIGVTALRM, false, SIGVTALRM},
      {"SIGPROF", SIGPROF, false, SIGPROF},
      {"SIGXCPU", SIGXCPU, false, SIGXCPU},
      {"SIGXFSZ", SIGXFSZ, false, SIGXFSZ},
      {"SIGIO", SIGIO, false, SIGIO},
      {"SIGPWR", SIGPWR, false, SIGPWR},
      {"SIGRTMIN", SIGRTMIN, false, SIGRTMIN},
      {"SIGRTMAX", SIGRTMAX, false, SIGRTMAX},
      {"ignored SIGHUP", SIGHUP, true, 0},
      {"ignored SIGPIPE", SIGPIPE, true, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Pty pty;
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      rlimit no_core{0, 0};
      setrlimit(RLIMIT_CORE, &no_core);
      if (c.sig) signal(c.sig, c.ignored ? SIG_IGN : SIG_DFL);
      auto t = term::Terminal::Open(pty.slave, pty.slave, "qinstall");
      term::InstallSignalHandlers();
      t->Present(InstallerScreen(), 1, 1);
      if (c.sig) {
        raise(c.sig);
      } else {
        std::terminate();
      }
      t->Restore();
      _exit(0);
    }
    std::string out = pty.ReadUntil(kLeave);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    if (c.want_signal) {
      ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
      EXPECT_EQ(WTERMSIG(status), c.want_signal);
    } else {
      ASSERT_TRUE(WIFEXITED(status));
      EXPECT_EQ(WEXITSTATUS(status), 0);
    }
    out += pty.Read();
    // The screen is left once, after the frame.
    size_t leave = out.find(kLeave);
    ASSERT_NE(leave, std::string::npos);
    EXPECT_GT(leave, out.find("Quorvane II Setup"));
    EXPECT_EQ(out.find(kLeave, leave + 1), std::string::npos);
    ExpectSameTermios(pty.Now(), pty.original);
  }
}

// In a child process of its own group: the terminal, the handlers and a
// frame; then it either waits for a key or works (hands the console's
// picture over every millisecond) until Ctrl-Break. A stop signal gives the terminal back before
// the child stops; SIGCONT takes it again and repaints every cell, in a key
// wait and at work alike; the keys go on working.
TEST(Terminal, StopGivesTheTerminalBackAndContinueTakesItAgain) {
  for (int sig : {SIGTSTP, SIGTTIN, SIGTTOU}) {
    for (bool working : {false, true}) {
      SCOPED_TRACE(std::string(strsignal(sig)) + (working ? ", at work" : ", in a key wait"));
      Pty pty;
      pid_t pid = fork();
      ASSERT_GE(pid, 0);
      if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        // A group of its own whose parent is in the same session: stop
        // signals are not dropped as for an orphaned group.
        setpgid(0, 0);
        auto t = term::Terminal::Open(pty.slave, pty.slave, "qinstall");
        term::InstallSignalHandlers();
        Cells cells = InstallerScreen();
        t->Present(cells, 5, 6);
        if (working) {
          while (!t->PollBreak()) {
            t->Present(cells, 5, 6);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
          }
        } else if (t->Keys()->Next() != console::Key::Chr('q')) {
          _exit(3);
        }
        t->Restore();
        _exit(0);
      }
      // A failed check ends the child too, stopped or not.
      struct Reap {
        pid_t pid;
        ~Reap() {
          if (pid <= 0) return;
          kill(pid, SIGKILL);
          waitpid(pid, nullptr, 0);
        }
      } reap{pid};
      ASSERT_TRUE(Contains(pty.ReadUntil("Quorvane II Setup"), "Quorvane II Setup"));
      kill(pid, sig);
      int status = 0;
      ASSERT_EQ(waitpid(pid, &status, WUNTRACED), pid);
      ASSERT_TRUE(WIFSTOPPED(status)) << status;
      EXPECT_EQ(WSTOPSIG(status), sig);
      std::string out = pty.Read();
      EXPECT_NE(out.find(kLeave), std::string::npos);
      EXPECT_EQ(out.find(kEnter), std::string::npos);
      ExpectSameTermios(pty.Now(), pty.original);
      EXPECT_EQ(pty.Read(100), "");  // stopped: nothing more

      kill(pid, SIGCONT);
      out = pty.ReadUntil("Quorvane II Setup");
      out += pty.Read();
      ASSERT_EQ(out.rfind(kEnter, 0), 0u) << out.substr(0, 40);
      ASSERT_EQ(out.find(kRepaint), sizeof kEnter - 1);
      FakeTerminal fake;
      fake.Feed(out.substr(sizeof kEnter - 1));
      fake.ExpectShows(InstallerScreen(), 5, 6);
      ExpectRaw(pty.Now());

      ASSERT_EQ(write(pty.master, working ? "\x03" : "q", 1), 1);
      ASSERT_EQ(waitpid(pid, &status, 0), pid);
      reap.pid = -1;
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
      EXPECT_TRUE(Contains(pty.Read(), kLeave));
      ExpectSameTermios(pty.Now(), pty.original);
    }
  }
}

}  // namespace
