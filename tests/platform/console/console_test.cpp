// The virtual console: window, cursor, wrap, scroll, clear, colours, keys.
#include "platform/console/console.h"

#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "platform/base/exit.h"

namespace {

using console::Cell;
using console::Console;
using console::Key;

class ListKeys : public console::KeySource {
 public:
  std::deque<Key> keys;
  int flushes = 0;
  Key Next() override {
    if (keys.empty()) return Key{Key::End, 0};
    Key k = keys.front();
    keys.pop_front();
    return k;
  }
  void Flush() override {
    ++flushes;
    keys.clear();
  }
};

class RecordingDisplay : public console::Display {
 public:
  int beeps = 0, frames = 0;
  bool break_pending = false;
  void Present(const console::Cells&, int, int) override { ++frames; }
  void Beep() override { ++beeps; }
  bool PollBreak() override {
    bool b = break_pending;
    break_pending = false;
    return b;
  }
};

class ConsoleTest : public ::testing::Test {
 protected:
  Console c;
  // The rows of a window region as text, for compact expectations.
  std::string Region(int x1, int y1, int x2, int y2) {
    std::string out;
    for (int y = y1; y <= y2; ++y) {
      for (int x = x1; x <= x2; ++x) out += static_cast<char>(c.At(x, y).ch);
      out += '|';
    }
    return out;
  }
};

TEST_F(ConsoleTest, StartsAsLightGrayOnBlackWithTheWholeScreen) {
  EXPECT_EQ(c.TextAttr(), console::LightGray);
  EXPECT_EQ(c.WindowX1(), 1);
  EXPECT_EQ(c.WindowY2(), 25);
  EXPECT_EQ(c.WhereX(), 1);
  EXPECT_EQ(c.WhereY(), 1);
  EXPECT_EQ(c.At(80, 25), (Cell{' ', console::LightGray}));
}

// Writes in a 3x2 window at (10,5)-(12,6) over a screen of dots, then
// compares the window and the cells around it.
struct WrapCase {
  const char* name;
  const char* text;    // '\n' stands for WriteLn
  const char* region;  // columns 9..13, rows 4..7
  int where_x, where_y;
};

TEST_F(ConsoleTest, WrapAndScrollStayInsideTheWindow) {
  const WrapCase cases[] = {
      {"fits", "ab", ".....|.ab .|.   .|.....|", 3, 1},
      {"wraps at the right edge", "abcd", ".....|.abc.|.d  .|.....|", 2, 2},
      {"last cell of the last row scrolls", "abcdef", ".....|.def.|.   .|.....|", 1, 2},
      {"line end on the last row scrolls", "ab\ncd\n", ".....|.cd .|.   .|.....|", 1, 2},
      {"line end moves to column 1", "ab\nc", ".....|.ab .|.c  .|.....|", 2, 2},
      {"wrap then line end leaves an empty row", "abc\nd", ".....|.   .|.d  .|.....|", 2, 2},
  };
  for (const auto& tc : cases) {
    Console fresh;
    c = fresh;
    for (int i = 0; i < console::kRows * console::kColumns; ++i) c.Write('.');
    c.Window(10, 5, 12, 6);
    c.ClrScr();
    for (const char* p = tc.text; *p; ++p) {
      if (*p == '\n') {
        c.WriteLn();
      } else {
        c.Write(static_cast<uint8_t>(*p));
      }
    }
    EXPECT_EQ(Region(9, 4, 13, 7), tc.region) << tc.name;
    EXPECT_EQ(c.WhereX(), tc.where_x) << tc.name;
    EXPECT_EQ(c.WhereY(), tc.where_y) << tc.name;
  }
}

TEST_F(ConsoleTest, FullScreenFillEndsInRowWithoutScrolling) {
  // 23 rows of shade from row 2: the cursor wraps into row 25, nothing scrolls.
  c.GotoXY(1, 2);
  for (int i = 0; i < 1840; ++i) c.Write(0xB0);
  EXPECT_EQ(c.At(1, 1).ch, ' ');
  EXPECT_EQ(c.At(80, 24).ch, 0xB0);
  EXPECT_EQ(c.At(1, 25).ch, ' ');
  EXPECT_EQ(c.WhereX(), 1);
  EXPECT_EQ(c.WhereY(), 25);
  // The last cell of the screen scrolls the whole screen.
  c.GotoXY(80, 25);
  c.Write('z');
  EXPECT_EQ(c.At(1, 1).ch, 0xB0) << "row 2 moved up to row 1";
  EXPECT_EQ(c.At(80, 24).ch, 'z');
  EXPECT_EQ(c.At(80, 25).ch, ' ');
}

TEST_F(ConsoleTest, ScrollFillsTheNewRowInTheCurrentAttribute) {
  c.Window(5, 5, 8, 5);
  c.TextBackground(console::Red);
  c.Write("abcd");
  EXPECT_EQ(c.At(5, 5), (Cell{' ', console::Red << 4 | console::LightGray}));
  EXPECT_EQ(c.At(4, 5), (Cell{' ', console::LightGray})) << "outside the window";
}

TEST_F(ConsoleTest, GotoOutsideTheWindowIsIgnored) {
  c.Window(10, 10, 20, 12);
  c.GotoXY(3, 2);
  const int bad[][2] = {{0, 1}, {1, 0}, {12, 1}, {1, 4}, {-1, -1}, {11, 3}};
  for (const auto& p : bad) {
    c.GotoXY(p[0], p[1]);
    if (p[0] == 11 && p[1] == 3) {
      EXPECT_EQ(c.WhereX(), 11);  // the last cell is inside
      EXPECT_EQ(c.WhereY(), 3);
      continue;
    }
    EXPECT_EQ(c.WhereX(), 3) << p[0] << "," << p[1];
    EXPECT_EQ(c.WhereY(), 2) << p[0] << "," << p[1];
  }
}

TEST_F(ConsoleTest, WindowMovesTheCursorHomeAndBadWindowsAreIgnored) {
  c.Window(3, 4, 10, 8);
  EXPECT_EQ(c.CursorX(), 3);
  EXPECT_EQ(c.CursorY(), 4);
  c.Window(0, 1, 10, 10);
  c.Window(5, 5, 81, 10);
  c.Window(5, 5, 4, 10);
  c.Window(1, 1, 80, 26);
  EXPECT_EQ(c.WindowX1(), 3);
  EXPECT_EQ(c.WindowY2(), 8);
}

TEST_F(ConsoleTest, ClearToEndOfLineStopsAtTheWindowEdge) {
  for (int i = 0; i < 80; ++i) c.Write('x');
  c.Window(10, 1, 20, 3);
  c.TextBackground(console::Blue);
  c.GotoXY(11, 1);  // the window's last column
  c.ClrEol();
  EXPECT_EQ(c.At(19, 1).ch, 'x');
  EXPECT_EQ(c.At(20, 1), (Cell{' ', console::Blue << 4 | console::LightGray}));
  EXPECT_EQ(c.At(21, 1).ch, 'x');
  EXPECT_EQ(c.WhereX(), 11) << "the cursor stays";
  c.GotoXY(5, 1);
  c.ClrEol();
  EXPECT_EQ(c.At(13, 1).ch, 'x');
  EXPECT_EQ(c.At(14, 1).ch, ' ');
  EXPECT_EQ(c.At(21, 1).ch, 'x');
}

TEST_F(ConsoleTest, ColoursMaskAndBlink) {
  struct {
    int fg, bg;
    uint8_t attr;
  } const cases[] = {
      {console::Yellow, console::Blue, 0x1E},
      {140, console::Blue, 0x9C},  // blinking LightRed
      {console::Blue, console::LightGray, 0x71},
      {console::Yellow, 9, 0x1E},  // background masked to 0..7
      {31, 0, 0x8F},               // 31 = White blinking
  };
  for (const auto& tc : cases) {
    c.TextColor(console::LightGray);
    c.TextBackground(console::Black);
    c.TextColor(tc.fg);
    c.TextBackground(tc.bg);
    EXPECT_EQ(c.TextAttr(), tc.attr) << tc.fg << " on " << tc.bg;
  }
  c.TextColor(140);
  c.TextColor(console::LightGray);
  EXPECT_EQ(c.TextAttr() & console::kBlink, 0) << "a colour up to 15 clears blink";
}

TEST_F(ConsoleTest, BeepPrintsNothing) {
  RecordingDisplay d;
  c.Attach(&d);
  c.Write(
      "a\x07"
      "b");
  EXPECT_EQ(d.beeps, 1);
  EXPECT_EQ(c.RowText(1).substr(0, 3), "ab ");
}

TEST_F(ConsoleTest, TextMode3RestoresTheStartupAttributeAndWholeScreen) {
  c.Window(5, 5, 10, 10);
  c.TextColor(console::Yellow);
  c.TextBackground(console::Blue);
  c.Write("q");
  c.TextMode3();
  EXPECT_EQ(c.TextAttr(), console::LightGray);
  EXPECT_EQ(c.WindowX1(), 1);
  EXPECT_EQ(c.WindowY2(), 25);
}

TEST_F(ConsoleTest, ExtendedKeyGivesZeroThenScanCode) {
  ListKeys keys;
  keys.keys = {Key::Chr('a'), Key::Ext(75), Key::Chr(13)};
  c.Attach(&keys);
  EXPECT_EQ(c.ReadKey(), 'a');
  EXPECT_EQ(c.ReadKey(), 0);
  EXPECT_TRUE(c.ScanPending());
  EXPECT_EQ(c.ReadKey(), 75);
  EXPECT_EQ(c.ReadKey(), 13);
}

TEST_F(ConsoleTest, KeyWaitsAreObservedAndFlushed) {
  struct Counter : console::WaitObserver {
    int waits = 0;
    void OnWait(const console::Cells&) override { ++waits; }
  } counter;
  ListKeys keys;
  RecordingDisplay d;
  keys.keys = {Key::Ext(59), Key::Chr('x')};
  c.Attach(&keys);
  c.Attach(&counter);
  c.Attach(&d);
  c.ReadKey();
  c.ReadKey();  // the scan code: no wait
  c.ReadKey();
  EXPECT_EQ(counter.waits, 2);
  EXPECT_EQ(d.frames, 2);  // nothing changed: the pictures are the key waits
}

TEST_F(ConsoleTest, BreakWhileReadingWritesCaretCAndEnds255) {
  ListKeys keys;
  keys.keys = {Key{Key::Break, 0}, Key::Chr('x')};
  c.Attach(&keys);
  c.Write("ab");
  try {
    c.ReadKey();
    FAIL() << "no exit";
  } catch (const base::ProgramExit& e) {
    EXPECT_EQ(e.code, 255);
  }
  EXPECT_EQ(c.RowText(1).substr(0, 5), "ab^C ");
  EXPECT_EQ(c.WhereY(), 2);
  EXPECT_EQ(c.WhereX(), 1);
  EXPECT_EQ(keys.flushes, 1);
  EXPECT_TRUE(keys.keys.empty()) << "the keyboard buffer is emptied";
}

TEST_F(ConsoleTest, BreakWhileWritingEnds255) {
  ListKeys keys;
  RecordingDisplay d;
  c.Attach(&keys);
  c.Attach(&d);
  d.break_pending = true;
  EXPECT_THROW(c.Write("abc"), base::ProgramExit);
  EXPECT_EQ(c.RowText(1).substr(0, 2), "^C");
}

TEST_F(ConsoleTest, EndOfKeysEndsWithCode3) {
  ListKeys keys;
  c.Attach(&keys);
  c.SetEndMessage("prog: key script ended");
  try {
    c.ReadKey();
    FAIL() << "no exit";
  } catch (const base::ProgramExit& e) {
    EXPECT_EQ(e.code, 3);
    EXPECT_EQ(e.message, "prog: key script ended");
  }
}

// Every picture the console sends, as the text of one row.
class FrameLog : public console::Display {
 public:
  explicit FrameLog(int row) : row_(row) {}
  std::vector<std::string> frames;
  void Present(const console::Cells& cells, int, int) override {
    std::string text;
    for (int x = 0; x < console::kColumns; ++x)
      text += static_cast<char>(cells[(row_ - 1) * console::kColumns + x].ch);
    frames.push_back(text.substr(0, text.find_last_not_of(' ') + 1));
  }
  void Beep() override {}

 private:
  int row_;
};

using std::chrono::milliseconds;

TEST_F(ConsoleTest, NoPictureFallsInsideADrawing) {
  // A clock that has moved on a whole frame at every look: outside a
  // drawing every change goes out.
  Console::Clock::time_point t{};
  c.SetClock([&t] { return t += milliseconds(20); });
  FrameLog d(2);
  c.Attach(&d);
  c.Write("x");
  ASSERT_FALSE(d.frames.empty());
  d.frames.clear();
  {
    console::DrawingGuard outer(c);
    c.GotoXY(1, 2);
    c.Write("BOX");
    {
      console::DrawingGuard inner(c);  // a drawing inside a drawing ends nothing
      c.Write("IN");
      c.ClrEol();
    }
    c.Write("END");
  }
  // Only the finished drawing is seen, and it goes out as the drawing ends.
  EXPECT_EQ(d.frames, std::vector<std::string>{"BOXINEND"});
}

TEST_F(ConsoleTest, ADrawingGoesOutAtItsEndWhenAFrameIsDue) {
  struct Case {
    int start_ms, end_ms;  // after the last picture
    const char* first;     // drawn at the start
    const char* second;    // drawn at the end
    std::vector<std::string> frames;
  };
  const Case cases[] = {
      {5, 20, "AB", "CD", {"ABCD"}},   // due while it draws: at its end
      {20, 20, "AB", "CD", {"ABCD"}},  // due as it starts: still at its end
      {2, 10, "AB", "CD", {}},         // not yet due: it waits for a later one
      {20, 40, "", "", {}},            // nothing drawn, nothing sent
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(std::string(k.first) + k.second + " from " + std::to_string(k.start_ms));
    Console console;
    Console::Clock::time_point t{milliseconds(1000)};
    console.SetClock([&t] { return t; });
    FrameLog d(1);
    console.Attach(&d);
    console.Flush();
    d.frames.clear();
    const auto last = t;
    t = last + milliseconds(k.start_ms);
    {
      console::DrawingGuard g(console);
      console.Write(k.first);
      t = last + milliseconds(k.end_ms);
      console.Write(k.second);
    }
    EXPECT_EQ(d.frames, k.frames);
  }
}

// The clock is read once a text written, not once a character: a step of
// the progress box (both 52-cell bars, a clear, the drawing's end and the
// time of its picture) costs four looks, and a text outside a drawing two
// (Ctrl-Break, the frame).
TEST_F(ConsoleTest, OneLookAtTheClockATextWritten) {
  int looks = 0;
  c.SetClock([&looks] {
    ++looks;
    return Console::Clock::time_point{milliseconds(1000)};
  });
  RecordingDisplay d;
  c.Attach(&d);
  const std::string bar(52, '\xB1');
  struct Case {
    const char* what;
    std::function<void()> draw;
    int looks;
  } const cases[] = {
      {"a bar step",
       [&] {
         console::DrawingGuard g(c);
         c.GotoXY(2, 4);
         c.Write(bar);
         c.ClrEol();
         c.GotoXY(2, 7);
         c.Write(bar);
       },
       4},
      {"a text outside a drawing", [&] { c.Write(bar); }, 2},
      {"a character", [&] { c.Write(uint8_t{'x'}); }, 2},
      {"nothing", [&] { c.Write(""); }, 0},
  };
  for (const Case& k : cases) {
    looks = 0;
    k.draw();
    EXPECT_EQ(looks, k.looks) << k.what;
  }
  EXPECT_EQ(c.RowText(4).substr(1, 52), bar) << "the text is all there";
}

}  // namespace
