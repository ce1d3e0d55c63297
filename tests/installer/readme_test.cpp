// The README viewer: pages, footer, tabs, long lines, Ctrl-Z, keys.
#include "installer/readme.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixture.h"
#include "installer/messages.h"

namespace {

using qitest::InstallerTest;

// Numbered lines with CR LF ends; n = 0 gives an empty file, which still has to show a page and
// take a key.
std::string Lines(int n) {
  std::string s;
  for (int i = 1; i <= n; ++i) s += "line " + std::to_string(i) + "\r\n";
  return s;
}

class ReadmeTest : public InstallerTest {
 protected:
  // OnWait copies the whole screen at each key wait, so a page can be checked after ShowReadme has
  // drawn over it or returned.
  struct Snapshots : console::WaitObserver {
    std::vector<console::Cells> waits;
    void OnWait(const console::Cells& c) override { waits.push_back(c); }
  } snaps;

  // Yellow on Blue is set here because the box test expects attribute 0x1E, which is Blue (1) in
  // the high half and Yellow (14) in the low half.
  void SetUp() override {
    InstallerTest::SetUp();
    installer::InitMessages();
    installer::LangIndex = 1;
    console().Attach(&snaps);
    console().TextColor(console::Yellow);
    console().TextBackground(console::Blue);
  }
  void TearDown() override {
    // The observer is a member of the fixture, so the console must let go of it before the fixture
    // is destroyed.
    console().Attach(static_cast<console::WaitObserver*>(nullptr));
    InstallerTest::TearDown();
  }
  // Row y (absolute) of the screen at the nth key wait, columns 4..77: the
  // inside of the box.
  std::string Inside(size_t wait, int y) {
    std::string s;
    // Cells are stored row by row, 80 to a row, from index 0: column 4 of row 4 is 3 * 80 + 3 =
    // 243. A wait that never happened makes at() throw.
    for (int x = 4; x <= 77; ++x)
      s += static_cast<char>(snaps.waits.at(wait)[(y - 1) * 80 + x - 1].ch);
    return s;
  }
  // Fills a row to the 74 inside columns. The text must not be longer than that, or the unsigned
  // subtraction wraps and the string constructor throws.
  static std::string Pad(const std::string& s) { return s + std::string(74 - s.size(), ' '); }
};

TEST_F(ReadmeTest, PagesAndKeyWaits) {
  const std::string footer = " *** " + installer::MsgText(installer::MsgPressKey) + " ***";
  // A page takes 17 lines, and a full page waits even when the text ends with it, so the waits are
  // lines / 17 + 1: 16 lines give 1, 17 give 2 with an empty last page, 34 give 3.
  struct {
    int lines;
    size_t waits;
    bool footer_first;  // the first wait shows the footer
  } const cases[] = {{0, 1, false}, {1, 1, false}, {16, 1, false},
                     {17, 2, true}, {18, 2, true}, {34, 3, true}};
  for (const auto& tc : cases) {
    snaps.waits.clear();
    Put("dist/README.44", Lines(tc.lines));
    // More keys than any case needs, so the number taken is measured and not limited by the
    // supply.
    Type("xxxxxxxx");
    size_t before = KeysLeft();
    installer::ShowReadme();
    EXPECT_EQ(before - KeysLeft(), tc.waits) << tc.lines << " lines";
    ASSERT_EQ(snaps.waits.size(), tc.waits) << tc.lines;
    EXPECT_EQ(Inside(0, 22) == Pad(footer), tc.footer_first) << tc.lines;
    if (tc.lines >= 17) {
      EXPECT_EQ(Inside(0, 4), Pad("line 1"));
      EXPECT_EQ(Inside(0, 20), Pad("line 17"));
      EXPECT_EQ(Inside(0, 21), Pad("")) << "one empty row before the footer";
    }
    if (tc.lines == 18) {
      EXPECT_EQ(Inside(1, 4), Pad("line 18"));
    }
    // The last page never has a footer.
    EXPECT_NE(Inside(tc.waits - 1, 22), Pad(footer)) << tc.lines;
    Type("");
    while (KeysLeft()) console().ReadKey();
  }
  EXPECT_EQ(dos::Sys().FileMode(), 0);
}

TEST_F(ReadmeTest, TheBoxAndWhatStaysAfterwards) {
  Put("dist/README.44", "hello\r\n");
  Type("x");
  installer::ShowReadme();
  auto& c = console();
  EXPECT_EQ(c.At(3, 3).ch, 0xC9);
  EXPECT_EQ(c.At(78, 23).ch, 0xBC);
  EXPECT_EQ(c.At(4, 4).attr, 0x1E);
  EXPECT_EQ(c.WindowX1(), 4);
  EXPECT_EQ(c.WindowY1(), 4);
  EXPECT_EQ(c.WindowX2(), 77);
  EXPECT_EQ(c.WindowY2(), 22);
}

TEST_F(ReadmeTest, LineRules) {
  // Rows are 74 columns wide and a full row wraps at once. So 255 characters fill three rows and
  // 33 columns of a fourth, and a line of exactly 74 has already moved down when its line end
  // moves down again. A lone LF keeps the column, which puts "cd" under the blank after "ab".
  struct {
    const char* name;
    std::string file;
    std::vector<std::string> rows;  // rows 4.. of the first page
  } const cases[] = {
      {"a tab is six blanks", "a\tb\r\n", {"a      b"}},
      {"every tab, wherever it stands", "\t\tx\r\n", {std::string(12, ' ') + "x"}},
      {"a 300-character line is cut to 255, the rest skipped",
       std::string(300, 'q') + "\r\nnext\r\n",
       {std::string(74, 'q'), std::string(74, 'q'), std::string(74, 'q'), Pad(std::string(33, 'q')),
        Pad("next")}},
      {"a line of exactly 74 leaves an empty row",
       std::string(74, 'z') + "\r\nnext\r\n",
       {std::string(74, 'z'), Pad(""), Pad("next")}},
      {"Ctrl-Z ends the text mid-line",
       "first\r\nsec\x1aond\r\nthird\r\n",
       {Pad("first"), Pad("sec"), Pad("")}},
      {"a lone LF moves down a row", "ab\ncd\r\n", {Pad("ab"), Pad("  cd")}},
      {"no line end after the last line", "last", {Pad("last")}},
  };
  for (const auto& tc : cases) {
    snaps.waits.clear();
    Put("dist/README.44", tc.file);
    // Each of these files fits on one page, so one key is enough.
    Type("x");
    installer::ShowReadme();
    ASSERT_EQ(snaps.waits.size(), 1u) << tc.name;
    for (size_t i = 0; i < tc.rows.size(); ++i)
      EXPECT_EQ(Inside(0, 4 + static_cast<int>(i)),
                tc.rows[i].size() == 74 ? tc.rows[i] : Pad(tc.rows[i]))
          << tc.name << ", row " << i + 4;
  }
}

// The cut at 255 counts characters after tabs are expanded, not the bytes of the file.
TEST_F(ReadmeTest, TabsThatWouldPassCharacter255AreLost) {
  Put("dist/README.44", std::string(252, 'a') + "\tb\tc\r\n");
  Type("x");
  installer::ShowReadme();
  // 252 a, then six blanks of which three fit; the tab, b and the rest are lost.
  std::string row = Inside(0, 7);  // the fourth row holds characters 223..255
  // Three full rows take 222 characters, leaving 252 - 222 = 30 for the fourth.
  EXPECT_EQ(row.substr(0, 33), std::string(30, 'a') + "   ");
  EXPECT_EQ(row.substr(33), std::string(41, ' '));
}

TEST_F(ReadmeTest, EachLanguageOpensItsOwnFile) {
  const std::pair<uint16_t, const char*> files[] = {
      {1, "README.44"}, {2, "README.49"}, {3, "README.33"}, {4, "README.31"}};
  // All four files exist at once, so a wrong choice shows another file's name instead of passing
  // for a missing file.
  for (const auto& [lang, name] : files)
    Put(std::string("dist/") + name, std::string(name) + "\r\n");
  for (const auto& [lang, name] : files) {
    snaps.waits.clear();
    installer::LangIndex = lang;
    Type("x");
    installer::ShowReadme();
    ASSERT_EQ(snaps.waits.size(), 1u);
    EXPECT_EQ(Inside(0, 4), Pad(name)) << lang;
  }
}

TEST_F(ReadmeTest, AMissingFileDrawsNothingAndWaitsForNothing) {
  Type("x");
  console().Write("untouched");
  installer::ShowReadme();
  EXPECT_EQ(KeysLeft(), 1u);
  EXPECT_EQ(Row(1).substr(0, 9), "untouched");
  // IOResult hands over a pending error code, so 0 means that the failed open left none for the
  // next caller.
  EXPECT_EQ(dos::IOResult(), 0);
}

// An extended key is read as two characters, 0 and then the scan code, and each of them answers
// one page.
TEST_F(ReadmeTest, AKeyWithoutACharacterAnswersTwoWaits) {
  Put("dist/README.44", Lines(40));
  Press(console::Key::Ext(80));
  Type("x");
  installer::ShowReadme();
  // The 0 ends page 1, the scan code page 2, the x page 3 (the last).
  EXPECT_EQ(snaps.waits.size(), 2u) << "the scan code is no wait of its own";
  EXPECT_EQ(KeysLeft(), 0u);
  EXPECT_EQ(Inside(1, 4), Pad("line 35"));
}

}  // namespace
