// The renderer: cells to the bytes that bring a terminal to them.
#include "platform/term/terminal.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "tests/platform/term/screen_model.h"

namespace {

using namespace termtest;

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
  EXPECT_EQ(term::SgrFor(console::Blue | console::LightGray << 4), "\x1b[0;34;47m");
  EXPECT_EQ(term::SgrFor(console::Yellow | console::Blue << 4), "\x1b[0;93;44m");
  EXPECT_EQ(term::SgrFor(console::LightRed | console::kBlink), "\x1b[0;91;40;5m");
  EXPECT_EQ(term::SgrFor(console::Brown | console::Cyan << 4), "\x1b[0;33;46m");
  EXPECT_EQ(term::SgrFor(console::DarkGray), "\x1b[0;90;40m");
}

TEST(Renderer, FirstFramePaintsEverythingWithinBudget) {
  const Cells screens[] = {InstallerScreen(), [] {
                             // Worst realistic case: every cell a 3-byte glyph,
                             // a new attribute on every row.
                             Cells c;
                             for (int y = 1; y <= 25; ++y)
                               for (int x = 1; x <= 80; ++x)
                                 At(c, x, y) = {0xB1, static_cast<uint8_t>(y * 37)};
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
      {"two runs hide the cursor",
       {{10, 5}, {20, 5}},
       {1, 1},
       {1, 1},
       "\x1b[?25l\x1b[5;10HX\x1b[20GX\x1b[H\x1b[?25h"},
      {"a short gap is rewritten", {{10, 5}, {12, 5}}, {1, 1}, {1, 1}, "\x1b[5;10HXXX\x1b[H"},
      {"next row starts with a move",
       {{80, 5}, {1, 6}},
       {1, 1},
       {1, 1},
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
        At(cells, 1 + pick(80), 1 + pick(25)) = {static_cast<uint8_t>(pick(256)),
                                                 static_cast<uint8_t>(pick(256))};
    } else if (kind == 1) {  // a run of text in one attribute, maybe wrapping rows
      int x = 1 + pick(80), y = 1 + pick(25);
      uint8_t a = static_cast<uint8_t>(pick(256));
      for (int k = pick(120); k >= 0 && y <= 25; --k) {
        At(cells, x, y) = {static_cast<uint8_t>(32 + pick(96)), a};
        if (++x > 80) x = 1, ++y;
      }
    } else if (kind == 2) {  // every other cell of a row (gaps of one)
      int y = 1 + pick(25);
      for (int x = 1 + pick(2); x <= 80; x += 2)
        At(cells, x, y).ch = static_cast<uint8_t>(pick(256));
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

}  // namespace
