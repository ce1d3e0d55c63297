// The renderer (cells to bytes) and the terminal's lifecycle on a pty.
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

#include <array>
#include <atomic>
#include <chrono>
#include <cstring>
#include <exception>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/console/cp437.h"

namespace {

using con::Cell;
using con::Cells;

// A small model of the terminal the renderer writes to: an 80x25 screen with
// autowrap off, that understands only what the renderer may send. Anything
// else fails the test, as does a character printed while a wrap is pending
// (on a terminal that ignored "autowrap off" it would scroll the screen).
struct FakeTerminal {
  struct Glyph {
    char32_t ch = U' ';
    int attr = -1;  // -1: never written
  };
  std::array<Glyph, con::kColumns * con::kRows> screen{};
  int x = 1, y = 1;
  bool wrap_pending = false;
  bool cursor_visible = true;
  int attr = -1;

  void Feed(const std::string& bytes) {
    size_t i = 0;
    while (i < bytes.size()) {
      auto b = static_cast<unsigned char>(bytes[i]);
      if (b == 0x1B) {
        ASSERT_LT(i + 1, bytes.size());
        ASSERT_EQ(bytes[i + 1], '[') << "only CSI sequences expected";
        size_t j = i + 2;
        while (j < bytes.size() && !(bytes[j] >= 0x40 && bytes[j] <= 0x7E)) ++j;
        ASSERT_LT(j, bytes.size()) << "unterminated CSI";
        Csi(bytes.substr(i + 2, j - i - 2), bytes[j]);
        i = j + 1;
      } else if (b == '\r') {
        x = 1;
        wrap_pending = false;
        ++i;
      } else {
        ASSERT_GE(b, 0x20) << "control byte " << int{b} << " at " << i;
        size_t len = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
        ASSERT_LE(i + len, bytes.size());
        int code = cp437::FromUnicode(Decode(bytes.substr(i, len)));
        ASSERT_GE(code, 0) << "not a CP437 glyph at " << i;
        Print(cp437::ToUnicode(static_cast<uint8_t>(code)));
        i += len;
      }
    }
  }

  static char32_t Decode(const std::string& s) {
    auto b = [&](size_t k) { return static_cast<char32_t>(static_cast<unsigned char>(s[k])); };
    if (s.size() == 1) return b(0);
    if (s.size() == 2) return ((b(0) & 0x1F) << 6) | (b(1) & 0x3F);
    if (s.size() == 3) return ((b(0) & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F);
    return 0xFFFD;
  }

  void Print(char32_t c) {
    ASSERT_FALSE(wrap_pending) << "a character after the last column would wrap";
    ASSERT_GE(attr, 0) << "a character drawn in an unknown attribute";
    screen[static_cast<size_t>((y - 1) * con::kColumns + (x - 1))] = {c, attr};
    if (x == con::kColumns) {
      wrap_pending = true;
    } else {
      ++x;
    }
  }

  void Csi(const std::string& params, char final) {
    wrap_pending = false;
    if (params == "?25" && (final == 'l' || final == 'h')) {
      cursor_visible = final == 'h';
      return;
    }
    std::vector<int> p;
    {
      int n = -1;
      for (char c : params + ";") {
        if (c == ';') { p.push_back(n); n = -1; }
        else { ASSERT_TRUE(c >= '0' && c <= '9') << params; n = (n < 0 ? 0 : n * 10) + (c - '0'); }
      }
    }
    auto arg = [&](size_t k, int def) { return k < p.size() && p[k] >= 0 ? p[k] : def; };
    switch (final) {
      case 'H':
        y = arg(0, 1), x = arg(1, 1);
        break;
      case 'G':
        x = arg(0, 1);
        break;
      case 'J':
        ASSERT_EQ(arg(0, 0), 2);
        screen.fill(Glyph{U' ', -2});
        break;
      case 'm': Sgr(p); break;
      default: FAIL() << "unexpected CSI " << params << final;
    }
    ASSERT_TRUE(x >= 1 && x <= con::kColumns && y >= 1 && y <= con::kRows);
  }

  // Back from SGR to a DOS attribute; only the forms SgrFor makes.
  void Sgr(const std::vector<int>& p) {
    if (p.size() == 1 && p[0] == 0) { attr = -2; return; }  // default colours
    static constexpr int kDos[8] = {0, 4, 2, 6, 1, 5, 3, 7};  // ANSI index to DOS
    ASSERT_TRUE(p.size() == 3 || p.size() == 4);
    ASSERT_EQ(p[0], 0);
    int fg = p[1] >= 90 ? 8 + kDos[p[1] - 90] : kDos[p[1] - 30];
    int bg = kDos[p[2] - 40];
    if (p.size() == 4) {
      ASSERT_EQ(p[3], 5);
    }
    int blink = p.size() == 4 ? 0x80 : 0;
    attr = blink | bg << 4 | fg;
  }

  void ExpectShows(const Cells& cells, int cx, int cy) const {
    for (int row = 1; row <= con::kRows; ++row)
      for (int col = 1; col <= con::kColumns; ++col) {
        size_t i = static_cast<size_t>((row - 1) * con::kColumns + (col - 1));
        ASSERT_EQ(screen[i].ch, cp437::ToUnicode(cells[i].ch)) << "at " << col << "," << row;
        ASSERT_EQ(screen[i].attr, cells[i].attr) << "at " << col << "," << row;
      }
    EXPECT_EQ(x, cx);
    EXPECT_EQ(y, cy);
    EXPECT_TRUE(cursor_visible);
  }
};

Cell& At(Cells& c, int x, int y) { return c[static_cast<size_t>((y - 1) * con::kColumns + (x - 1))]; }

// The installer's usual screen: title row, light-shade backdrop, a framed box
// with text, a status row.
Cells InstallerScreen() {
  Cells c;
  for (int x = 1; x <= 80; ++x) At(c, x, 1) = {' ', 0x71};
  for (int y = 2; y <= 24; ++y)
    for (int x = 1; x <= 80; ++x) At(c, x, y) = {0xB0, 0x1E};
  for (int x = 1; x <= 80; ++x) At(c, x, 25) = {' ', 0x70};
  const std::string title = "Quorvane II Setup";
  for (size_t i = 0; i < title.size(); ++i) At(c, 32 + static_cast<int>(i), 1).ch = static_cast<uint8_t>(title[i]);
  for (int y = 8; y <= 16; ++y)
    for (int x = 15; x <= 65; ++x) {
      uint8_t ch = ' ';
      if (y == 8 || y == 16) ch = 0xCD;
      if (x == 15 || x == 65) ch = 0xBA;
      if (y == 8 && x == 15) ch = 0xC9;
      if (y == 8 && x == 65) ch = 0xBB;
      if (y == 16 && x == 15) ch = 0xC8;
      if (y == 16 && x == 65) ch = 0xBC;
      At(c, x, y) = {ch, 0x4E};
    }
  const std::string text = "Install Quorvane II to your hard disk? (Y/N)";
  for (size_t i = 0; i < text.size(); ++i) At(c, 18 + static_cast<int>(i), 11) = {static_cast<uint8_t>(text[i]), 0x4F};
  At(c, 40, 13) = {'!', 0x8C};  // blinking LightRed
  return c;
}

TEST(SgrFor, AllAttributeBytes) {
  // DOS colour number to ANSI colour number: the order 04261537.
  static constexpr int kAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  for (int a = 0; a < 256; ++a) {
    int fg = a & 15, bg = (a >> 4) & 7;
    std::string want = "\x1b[0;" + std::to_string((fg < 8 ? 30 : 90) + kAnsi[fg & 7]) + ";" +
                       std::to_string(40 + kAnsi[bg]) + (a & 0x80 ? ";5" : "") + "m";
    EXPECT_EQ(term::SgrFor(static_cast<uint8_t>(a)), want) << "attribute " << a;
  }
  // A few by name, as the colour table gives them.
  EXPECT_EQ(term::SgrFor(con::Blue | con::LightGray << 4), "\x1b[0;34;47m");
  EXPECT_EQ(term::SgrFor(con::Yellow | con::Blue << 4), "\x1b[0;93;44m");
  EXPECT_EQ(term::SgrFor(con::LightRed | con::kBlink), "\x1b[0;91;40;5m");
  EXPECT_EQ(term::SgrFor(con::Brown | con::Cyan << 4), "\x1b[0;33;46m");
  EXPECT_EQ(term::SgrFor(con::DarkGray), "\x1b[0;90;40m");
}

TEST(Renderer, FirstFramePaintsEverythingWithinBudget) {
  const Cells screens[] = {InstallerScreen(), [] {
                             // Worst realistic case: every cell a 3-byte glyph,
                             // a new attribute on every row.
                             Cells c;
                             for (int y = 1; y <= 25; ++y)
                               for (int x = 1; x <= 80; ++x) At(c, x, y) = {0xB1, static_cast<uint8_t>(y * 37)};
                             return c;
                           }()};
  for (const auto& cells : screens) {
    term::Renderer r;
    FakeTerminal t;
    std::string out = r.Render(cells, 7, 9);
    EXPECT_LE(out.size(), 16u * 1024);
    t.Feed(out);
    t.ExpectShows(cells, 7, 9);
  }
}

TEST(Renderer, UnchangedFrameSendsAtMostACursorMove) {
  term::Renderer r;
  Cells cells = InstallerScreen();
  r.Render(cells, 1, 25);
  EXPECT_EQ(r.Render(cells, 1, 25), "");
  EXPECT_EQ(r.Render(cells, 30, 12), "\x1b[12;30H");
  EXPECT_EQ(r.Render(cells, 45, 12), "\x1b[45G");
  EXPECT_EQ(r.Render(cells, 1, 12), "\r");
}

TEST(Renderer, ExactBytesOfSmallChanges) {
  struct Case {
    const char* name;
    std::vector<std::pair<int, int>> changed;  // (x, y) of the cells that change
    std::pair<int, int> before, after;         // the cursor
    std::string want;
  };
  const Case cases[] = {
      {"one cell, cursor stays", {{10, 5}}, {1, 1}, {1, 1}, "\x1b[5;10HX\x1b[H"},
      {"typing at the cursor", {{10, 5}}, {10, 5}, {11, 5}, "X"},
      {"bottom-right corner", {{80, 25}}, {1, 1}, {1, 1}, "\x1b[25;80HX\x1b[H"},
      {"two runs hide the cursor", {{10, 5}, {20, 5}}, {1, 1}, {1, 1},
       "\x1b[?25l\x1b[5;10HX\x1b[20GX\x1b[H\x1b[?25h"},
      {"a short gap is rewritten", {{10, 5}, {12, 5}}, {1, 1}, {1, 1}, "\x1b[5;10HXXX\x1b[H"},
      {"next row starts with a move", {{80, 5}, {1, 6}}, {1, 1}, {1, 1},
       "\x1b[?25l\x1b[5;80HX\x1b[6HX\x1b[H\x1b[?25h"},
      {"back to column 1", {{1, 7}}, {9, 7}, {9, 7}, "\rX\x1b[9G"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The terminal shows '.' in the changed cells and 'X' everywhere else.
    Cells cells;
    cells.fill({'X', 0x1F});
    for (auto [x, y] : c.changed) At(cells, x, y).ch = '.';
    term::Renderer r;
    r.Render(cells, c.before.first, c.before.second);
    for (auto [x, y] : c.changed) At(cells, x, y).ch = 'X';
    EXPECT_EQ(r.Render(cells, c.after.first, c.after.second), c.want);
  }
}

TEST(Renderer, OneCellChangeIsAtMost32Bytes) {
  // The longest forms: two-digit moves, a blinking bright attribute, a 3-byte
  // glyph, the cursor far away.
  const std::pair<int, int> places[] = {{1, 1}, {80, 25}, {80, 1}, {1, 25}, {41, 13}, {79, 24}};
  for (auto [x, y] : places) {
    SCOPED_TRACE(testing::Message() << x << "," << y);
    term::Renderer r;
    FakeTerminal t;
    Cells cells = InstallerScreen();
    t.Feed(r.Render(cells, 80, 25));
    At(cells, x, y) = {0xDB, 0xFF};
    std::string out = r.Render(cells, 80 - x + 1, 25 - y + 1);
    EXPECT_LE(out.size(), 32u);
    t.Feed(out);
    t.ExpectShows(cells, 80 - x + 1, 25 - y + 1);
  }
}

// Random frames against the model terminal: whatever changed, the terminal
// ends up showing exactly the cells, with the cursor where the console has it.
TEST(Renderer, RandomFramesKeepTheTerminalExact) {
  std::mt19937 rng(437);
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  term::Renderer r;
  FakeTerminal t;
  Cells cells = InstallerScreen();
  for (int frame = 0; frame < 300; ++frame) {
    int kind = pick(6);
    if (kind == 0) {  // a few random cells
      for (int k = pick(5); k >= 0; --k)
        At(cells, 1 + pick(80), 1 + pick(25)) = {static_cast<uint8_t>(pick(256)), static_cast<uint8_t>(pick(256))};
    } else if (kind == 1) {  // a run of text in one attribute, maybe wrapping rows
      int x = 1 + pick(80), y = 1 + pick(25);
      uint8_t a = static_cast<uint8_t>(pick(256));
      for (int k = pick(120); k >= 0 && y <= 25; --k) {
        At(cells, x, y) = {static_cast<uint8_t>(32 + pick(96)), a};
        if (++x > 80) x = 1, ++y;
      }
    } else if (kind == 2) {  // every other cell of a row (gaps of one)
      int y = 1 + pick(25);
      for (int x = 1 + pick(2); x <= 80; x += 2) At(cells, x, y).ch = static_cast<uint8_t>(pick(256));
    } else if (kind == 3 && pick(10) == 0) {
      r.Invalidate();
    }
    int cx = 1 + pick(80), cy = 1 + pick(25);
    t.Feed(r.Render(cells, cx, cy));
    ASSERT_NO_FATAL_FAILURE(t.ExpectShows(cells, cx, cy)) << "frame " << frame;
  }
}

TEST(Renderer, InvalidateRepaintsFromAClearScreen) {
  term::Renderer r;
  Cells cells = InstallerScreen();
  std::string first = r.Render(cells, 1, 1);
  r.Invalidate();
  EXPECT_EQ(r.Render(cells, 1, 1), first);
  EXPECT_EQ(first.rfind("\x1b[?25l\x1b[0m\x1b[2J\x1b[H", 0), 0u);
}

// --- the terminal on a pty ----------------------------------------------------

constexpr char kEnter[] = "\x1b[?1049h\x1b[?7l";
constexpr char kLeave[] = "\x1b[0m\x1b[?25h\x1b[?7h\x1b[?1049l";
constexpr char kRepaint[] = "\x1b[?25l\x1b[0m\x1b[2J\x1b[H";

bool Contains(const std::string& s, const std::string& part) { return s.find(part) != std::string::npos; }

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
  auto t = term::Terminal::Open(pty.slave, pty.slave);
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
  auto t = term::Terminal::Open(pty.slave, pty.slave);
  ASSERT_TRUE(t && t->Keys());
  ASSERT_EQ(write(pty.master, "a\x03\x1b[A", 5), 5);
  EXPECT_EQ(t->Keys()->Next(), con::Key::Chr('a'));
  EXPECT_EQ(t->Keys()->Next(), (con::Key{con::Key::Break, 0}));  // Ctrl-C is a key, not SIGINT
  EXPECT_EQ(t->Keys()->Next(), con::Key::Ext(72));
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
  const Case cases[] = {{"input only", true, false}, {"output only", false, true}, {"neither", false, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Pty pty;
    int pipe_fds[2];
    ASSERT_EQ(pipe2(pipe_fds, O_NONBLOCK | O_CLOEXEC), 0);
    auto t = term::Terminal::Open(c.in_tty ? pty.slave : pipe_fds[0], c.out_tty ? pty.slave : pipe_fds[1]);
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
    auto t = term::Terminal::Open(pty.slave, pty.slave);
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
  auto t = term::Terminal::Open(pty.slave, pty.slave);
  t->Present(InstallerScreen(), 1, 1);
  ASSERT_TRUE(Contains(pty.ReadUntil("60x20"), "60x20"));

  std::vector<con::Key> got;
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
  EXPECT_EQ(got, (std::vector<con::Key>{{con::Key::Break, 0}, con::Key::Chr('a'), con::Key::Chr('b')}));
}

TEST(Terminal, TooSmallShowsANoticeUntilLargeEnough) {
  Pty pty;
  pty.Resize(60, 20);
  auto t = term::Terminal::Open(pty.slave, pty.slave);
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
  auto t = term::Terminal::Open(pty.slave, pty.slave);
  t->Present(InstallerScreen(), 1, 1);
  ASSERT_TRUE(Contains(pty.ReadUntil("60x20"), "60x20"));

  con::Key key{};
  std::thread waiter([&] { key = t->Keys()->Next(); });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  pty.Resize(80, 25);
  kill(getpid(), SIGWINCH);
  std::string out = pty.ReadUntil("Quorvane II Setup");
  EXPECT_TRUE(Contains(out, "Quorvane II Setup"));
  EXPECT_TRUE(Contains(out, kRepaint));
  ASSERT_EQ(write(pty.master, "x", 1), 1);
  waiter.join();
  EXPECT_EQ(key, con::Key::Chr('x'));
}

// Handing the terminal to a child program and taking it back.
TEST(Terminal, SuspendGivesTheNormalTerminalAndResumeRepaints) {
  Pty pty;
  auto t = term::Terminal::Open(pty.slave, pty.slave);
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
    int sig;           // raised in the child; 0: std::terminate
    bool ignored;      // the signal was ignored before (nohup)
    int want_signal;   // how the child ends; 0: exit code 0
  };
  const Case cases[] = {
      {"SIGINT", SIGINT, false, SIGINT},     {"SIGTERM", SIGTERM, false, SIGTERM},
      {"SIGHUP", SIGHUP, false, SIGHUP},     {"SIGQUIT", SIGQUIT, false, SIGQUIT},
      {"SIGSEGV", SIGSEGV, false, SIGSEGV},  {"SIGBUS", SIGBUS, false, SIGBUS},
      {"SIGFPE", SIGFPE, false, SIGFPE},     {"SIGILL", SIGILL, false, SIGILL},
      {"SIGABRT", SIGABRT, false, SIGABRT},  {"std::terminate", 0, false, SIGABRT},
      {"SIGTRAP", SIGTRAP, false, SIGTRAP},  {"SIGSYS", SIGSYS, false, SIGSYS},
      {"SIGUSR1", SIGUSR1, false, SIGUSR1},  {"SIGUSR2", SIGUSR2, false, SIGUSR2},
      {"SIGPIPE", SIGPIPE, false, SIGPIPE},  {"SIGALRM", SIGALRM, false, SIGALRM},
      {"SIGVTALRM", SIGVTALRM, false, SIGVTALRM}, {"SIGPROF", SIGPROF, false, SIGPROF},
      {"SIGXCPU", SIGXCPU, false, SIGXCPU},  {"SIGXFSZ", SIGXFSZ, false, SIGXFSZ},
      {"SIGIO", SIGIO, false, SIGIO},        {"SIGPWR", SIGPWR, false, SIGPWR},
      {"SIGRTMIN", SIGRTMIN, false, SIGRTMIN}, {"SIGRTMAX", SIGRTMAX, false, SIGRTMAX},
      {"ignored SIGHUP", SIGHUP, true, 0},   {"ignored SIGPIPE", SIGPIPE, true, 0},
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
      auto t = term::Terminal::Open(pty.slave, pty.slave);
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
        auto t = term::Terminal::Open(pty.slave, pty.slave);
        term::InstallSignalHandlers();
        Cells cells = InstallerScreen();
        t->Present(cells, 5, 6);
        if (working) {
          while (!t->PollBreak()) {
            t->Present(cells, 5, 6);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
          }
        } else if (t->Keys()->Next() != con::Key::Chr('q')) {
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
