// Boxes, backdrop and status line on the console.
#include "installer/screen.h"

#include <gtest/gtest.h>

#include <string>

#include "fixture.h"

namespace {

using qitest::InstallerTest;

class ScreenTest : public InstallerTest {
 protected:
  // The start screen's backdrop rows, with a title and a status text to see
  // that they stay.
  void Backdrop() {
    // The title goes first, while the cursor is still on row 1; RestoreBackdrop moves the cursor.
    auto& c = console();
    c.Write("title");
    installer::RestoreBackdrop(2, 24);
    installer::ShowStatus(" status");
  }
  uint8_t Ch(int x, int y) { return console().At(x, y).ch; }
  uint8_t Attr(int x, int y) { return console().At(x, y).attr; }
};

// Three rows is the smallest box with an inside: two border rows around one row of text.
TEST_F(ScreenTest, SmallestInformationBoxCellByCell) {
  Backdrop();
  console().TextColor(console::Yellow);
  installer::DrawBox(8, 3, 71, 5, 1);
  for (int x = 1; x <= 80; ++x) {
    // One row above and one below the box are scanned too, so that paint outside it is noticed.
    for (int y = 2; y <= 6; ++y) {
      uint8_t want;
      if (x < 8 || x > 71 || y == 2 || y == 6) {
        want = installer::kShade;
      } else if (y == 3) {
        want = x == 8 ? 0xC9 : x == 71 ? 0xBB : 0xCD;
      } else if (y == 5) {
        want = x == 8 ? 0xC8 : x == 71 ? 0xBC : 0xCD;
      } else {
        want = x == 8 || x == 71 ? 0xBA : ' ';
      }
      ASSERT_EQ(Ch(x, y), want) << "column " << x << " row " << y;
      if (x >= 8 && x <= 71 && y >= 3 && y <= 5) {
        ASSERT_EQ(Attr(x, y), 0x1E) << x << "," << y;
      }
    }
  }
  EXPECT_EQ(Row(1).substr(0, 5), "title");
  EXPECT_EQ(Row(25).substr(0, 7), " status");
  auto& c = console();
  EXPECT_EQ(c.WindowX1(), 9);
  EXPECT_EQ(c.WindowY1(), 4);
  EXPECT_EQ(c.WindowX2(), 70);
  EXPECT_EQ(c.WindowY2(), 4);
  // The cursor is reported in screen coordinates; 9,4 is the top left cell of the new window.
  EXPECT_EQ(c.CursorX(), 9);
  EXPECT_EQ(c.CursorY(), 4);
  EXPECT_EQ(c.TextAttr(), 0x1E) << "Blue background in force, text colour unchanged";
}

TEST_F(ScreenTest, TextPastTheInsideScrollsOnlyTheInside) {
  Backdrop();
  installer::DrawBox(10, 5, 20, 9, 4);  // inside: columns 11..19, rows 6..8
  auto& c = console();
  for (int i = 1; i <= 5; ++i) c.WriteLn("line" + std::to_string(i));
  EXPECT_EQ(Row(5).substr(9, 11), "\xC9\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xBB");
  EXPECT_EQ(Row(6).substr(9, 11), "\xBAline4    \xBA");
  EXPECT_EQ(Row(7).substr(9, 11), "\xBAline5    \xBA");
  EXPECT_EQ(Row(8).substr(9, 11), "\xBA         \xBA");
  EXPECT_EQ(Row(9).substr(9, 11), "\xC8\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xBC");
  EXPECT_EQ(Ch(9, 6), installer::kShade);
  EXPECT_EQ(Ch(21, 7), installer::kShade);
  EXPECT_EQ(Attr(11, 6), 0x4E) << "Red box, Yellow text still in force";
}

// A scroll of the whole screen would move both the title and the status line, so rows 1 and 25 are
// both checked.
TEST_F(ScreenTest, BoxWithItsBottomOnRow24DoesNotScroll) {
  Backdrop();
  installer::DrawBox(3, 3, 78, 24, 1);
  EXPECT_EQ(Row(1).substr(0, 5), "title");
  EXPECT_EQ(Ch(3, 24), 0xC8);
  EXPECT_EQ(Ch(78, 24), 0xBC);
  EXPECT_EQ(Row(25).substr(0, 7), " status");
}

TEST_F(ScreenTest, RestoreBackdropSetsColoursAndWindowEvenWhenItPaintsNothing) {
  Backdrop();
  installer::DrawBox(5, 13, 75, 18, 4);
  auto& c = console();
  // Green differs from the colour expected below, so the check proves that RestoreBackdrop sets
  // Yellow itself.
  c.TextColor(console::Green);
  // The first row lies after the last, so the range is empty; colours and window are still set.
  installer::RestoreBackdrop(18, 17);
  EXPECT_EQ(c.TextAttr(), 0x1E);
  EXPECT_EQ(c.WindowX1(), 1);
  EXPECT_EQ(c.WindowY2(), 25);
  EXPECT_EQ(Ch(5, 13), 0xC9) << "nothing painted";
  // Rows 12 to 17 cover the box except its bottom border on row 18. The cursor ends at the start
  // of the row after the last one painted.
  installer::RestoreBackdrop(12, 17);
  EXPECT_EQ(Ch(5, 13), installer::kShade);
  EXPECT_EQ(Ch(5, 18), 0xC8) << "row 18 was not asked for";
  EXPECT_EQ(c.CursorX(), 1);
  EXPECT_EQ(c.CursorY(), 18);
  EXPECT_EQ(Row(25).substr(0, 7), " status");
}

}  // namespace
