// The key sources: a queue, and a file descriptor (a pipe, and a pty for the
// terminal's read semantics).
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string_view>
#include <thread>

#include <gtest/gtest.h>

#include "platform/term/decoder.h"
#include "platform/term/keysource.h"
#include "tests/platform/term/key_test_util.h"

namespace {

using namespace keytest;
using console::Key;
using Clock = std::chrono::steady_clock;

TEST(QueueKeySource, GivesItsKeysInOrderThenEnd) {
  term::QueueKeySource q({C('a'), X(72)});
  q.PushText("b");
  EXPECT_EQ(q.Next(), C('a'));
  EXPECT_EQ(q.Next(), X(72));
  EXPECT_EQ(q.Next(), C('b'));
  EXPECT_EQ(q.Next(), kEnd);
  EXPECT_EQ(q.Next(), kEnd);
}

// A pipe whose read end feeds an FdKeySource.
class Pipe {
 public:
  Pipe() {
    int fds[2];
    if (pipe(fds) != 0) ADD_FAILURE() << "pipe failed";
    read_ = fds[0];
    write_ = fds[1];
  }
  ~Pipe() {
    CloseWrite();
    close(read_);
  }
  void Write(std::string_view bytes) {
    ASSERT_EQ(write(write_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  void CloseWrite() {
    if (write_ >= 0) close(write_);
    write_ = -1;
  }
  int read_fd() const { return read_; }
  int write_fd() const { return write_; }

 private:
  int read_ = -1, write_ = -1;
};

// Every key up to and including the first End.
std::vector<Key> Drain(term::FdKeySource& src) {
  std::vector<Key> keys;
  for (;;) {
    keys.push_back(src.Next());
    if (keys.back() == kEnd || keys.size() > 100) return keys;
  }
}

TEST(FdKeySource, DecodesUntilTheEndOfInput) {
  Pipe p;
  term::FdKeySource src(p.read_fd());
  p.Write("a\x1b[A\r\n\xc3\xa4");
  p.CloseWrite();
  EXPECT_EQ(Drain(src), (std::vector<Key>{C('a'), X(72), kEnter, C(0x84), kEnd}));
  EXPECT_EQ(src.Next(), kEnd);  // and stays at the end
}

TEST(FdKeySource, ResolvesWhatIsHeldAtTheEnd) {
  Pipe p;
  term::FdKeySource src(p.read_fd());
  p.Write("x\x1b");
  p.CloseWrite();
  EXPECT_EQ(Drain(src), (std::vector<Key>{C('x'), kEsc, kEnd}));
}

TEST(FdKeySource, LoneEscComesAfterTheWait) {
  Pipe p;
  term::FdKeySource src(p.read_fd());
  p.Write("\x1b");
  auto start = Clock::now();
  EXPECT_EQ(src.Next(), kEsc);
  auto waited = Clock::now() - start;
  EXPECT_GE(waited, term::kEscWait);
  EXPECT_LT(waited, std::chrono::seconds(2));
}

TEST(FdKeySource, EscSequenceSplitAcrossWritesIsOneKey) {
  Pipe p;
  term::FdKeySource src(p.read_fd());
  p.Write("\x1b");
  std::thread rest([&] {
    std::this_thread::sleep_for(term::kEscWait / 5);
    p.Write("[B");
    p.CloseWrite();
  });
  auto keys = Drain(src);
  rest.join();
  EXPECT_EQ(keys, (std::vector<Key>{X(80), kEnd}));
}

TEST(FdKeySource, PollBreakTakesTheBreakAndKeepsTheOtherKeys) {
  Pipe p;
  term::FdKeySource src(p.read_fd());
  EXPECT_FALSE(src.PollBreak());  // nothing there: returns at once
  p.Write("ab");
  EXPECT_FALSE(src.PollBreak());
  p.Write(
      "\x03"
      "c");
  EXPECT_TRUE(src.PollBreak());
  EXPECT_FALSE(src.PollBreak());
  p.CloseWrite();
  EXPECT_EQ(Drain(src), (std::vector<Key>{C('a'), C('b'), C('c'), kEnd}));
}

TEST(FdKeySource, PollBreakSeesABreakAlreadyRead) {
  Pipe p;
  term::FdKeySource src(p.read_fd());
  p.Write("a\x03");
  EXPECT_EQ(src.Next(), C('a'));  // the read took the Break along
  EXPECT_TRUE(src.PollBreak());
}

TEST(FdKeySource, FlushDropsQueuedKeysAndUnreadInput) {
  Pipe p;
  term::FdKeySource src(p.read_fd());
  p.Write("abc");
  EXPECT_EQ(src.Next(), C('a'));
  p.Write("de\x1b[");  // unread, with half a sequence
  src.Flush();
  p.Write("f");
  p.CloseWrite();
  EXPECT_EQ(Drain(src), (std::vector<Key>{C('f'), kEnd}));
}

TEST(FdKeySource, WakeCallbackRunsWhileWaiting) {
  Pipe keys_pipe, wake;
  term::FdKeySource src(keys_pipe.read_fd());
  int wakes = 0;
  src.SetWake(wake.read_fd(), [&] {
    char c;
    ASSERT_EQ(read(wake.read_fd(), &c, 1), 1);
    ++wakes;
    keys_pipe.Write("k");  // what a redraw might lead to: a key to read
  });
  wake.Write("!");
  EXPECT_EQ(src.Next(), C('k'));
  EXPECT_EQ(wakes, 1);
}

// While the hold is on, keys wait and come in order once a wake-up finds it
// off; Ctrl-Break comes at once. At the end of the input nothing is held.
TEST(FdKeySource, HoldKeepsTheKeysButNotCtrlBreak) {
  Pipe keys_pipe, wake;
  term::FdKeySource src(keys_pipe.read_fd());
  std::atomic<bool> hold{true};
  src.SetHold([&] { return hold.load(); });
  src.SetWake(wake.read_fd(), [&] {
    char c;
    ASSERT_EQ(read(wake.read_fd(), &c, 1), 1);
  });
  keys_pipe.Write("a\x1b[Ab\x03");
  EXPECT_EQ(src.Next(), kBreak);
  std::thread later([&] {
    wake.Write("!");  // still held
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    hold = false;
    wake.Write("!");
  });
  auto start = Clock::now();
  EXPECT_EQ(src.Next(), C('a'));
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(40));
  later.join();
  EXPECT_EQ(src.Next(), X(72));
  EXPECT_EQ(src.Next(), C('b'));

  hold = true;
  keys_pipe.Write("c");
  keys_pipe.CloseWrite();
  EXPECT_EQ(Drain(src), (std::vector<Key>{C('c'), kEnd}));
}

TEST(FdKeySource, WakeDoesNotStretchTheEscWait) {
  Pipe keys_pipe, wake;
  term::FdKeySource src(keys_pipe.read_fd());
  src.SetWake(wake.read_fd(), [&] {
    char c;
    ASSERT_EQ(read(wake.read_fd(), &c, 1), 1);
  });
  keys_pipe.Write("\x1b");
  std::thread waker([&] {
    // Wakes for four times the wait: restarting the wait at each would
    // hold the Esc back until they stop.
    for (int i = 0; i < 10; ++i) {
      std::this_thread::sleep_for(term::kEscWait * 2 / 5);
      wake.Write("!");
    }
  });
  auto start = Clock::now();
  EXPECT_EQ(src.Next(), kEsc);
  EXPECT_LT(Clock::now() - start, term::kEscWait * 3);
  waker.join();
}

void OnSignal(int) {}

TEST(FdKeySource, SignalDuringTheWaitIsNotTheEnd) {
  struct sigaction sa = {};
  struct sigaction old = {};
  sa.sa_handler = OnSignal;  // no SA_RESTART: poll fails with EINTR
  sigemptyset(&sa.sa_mask);
  ASSERT_EQ(sigaction(SIGUSR1, &sa, &old), 0);
  Pipe p;
  term::FdKeySource src(p.read_fd());
  pthread_t reader = pthread_self();
  std::thread other([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    pthread_kill(reader, SIGUSR1);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    p.Write("z");
  });
  EXPECT_EQ(src.Next(), C('z'));
  other.join();
  sigaction(SIGUSR1, &old, nullptr);
}

TEST(FdKeySource, ReadsARawTerminal) {
  int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0) GTEST_SKIP() << "no pseudo-terminals here";
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  int slave = open(ptsname(master), O_RDWR | O_NOCTTY);
  ASSERT_GE(slave, 0);
  termios raw;
  ASSERT_EQ(tcgetattr(slave, &raw), 0);
  cfmakeraw(&raw);
  raw.c_cc[VMIN] = 0;  // reads return at once, as the terminal layer sets it
  raw.c_cc[VTIME] = 0;
  ASSERT_EQ(tcsetattr(slave, TCSANOW, &raw), 0);
  {
    term::FdKeySource src(slave);
    std::string_view typed = "\x1bOP\r\x7f\x03";
    ASSERT_EQ(write(master, typed.data(), typed.size()), static_cast<ssize_t>(typed.size()));
    EXPECT_EQ(src.Next(), X(59));
    EXPECT_EQ(src.Next(), kEnter);
    EXPECT_EQ(src.Next(), C(8));
    EXPECT_EQ(src.Next(), kBreak);
  }
  close(slave);
  close(master);
}

}  // namespace
