// ConfigureStartup: RESTORE.BAT, the explanation screens, the menu and its
// keys. Options 1 to 3 are made to fail (no FORMAT, no startup files on C:),
// each then waits for one key in its failure box; every script below follows
// such a key with "x", which the menu ignores when an option fails without a
// box.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixture.h"
#include "installer/globals.h"
#include "installer/messages.h"
#include "installer/screen.h"
#include "installer/startup/startup.h"

namespace {

using installer::MsgText;
using qitest::InstallerTest;

const char kRestoreBat[] =
    "@echo off\r\n"
    "C:\r\n"
    "cd \\QUORVANE.CFG\r\n"
    "copy config.sys ..\r\n"
    "copy autoexec.bat ..\r\n"
    "del config.sys\r\n"
    "del autoexec.bat\r\n";

constexpr uint8_t kYellowOnBlue = 0x1E;
constexpr uint8_t kGreenOnBlue = 0x12;

class MenuTest : public InstallerTest {
 protected:
  // The screen at each key wait, with the number of keys still queued then.
  struct Waits : console::WaitObserver {
    const MenuTest* test = nullptr;
    std::vector<std::pair<size_t, console::Cells>> at;
    void OnWait(const console::Cells& c) override { at.emplace_back(test->KeysLeft(), c); }
  } waits;
  size_t typed_ = 0;

  void SetUp() override {
    InstallerTest::SetUp();
    installer::InitMessages();
    installer::LangIndex = 1;
    installer::SourceDir = "D:\\";
    std::filesystem::create_directory(Host("c/QUORVANE.CFG"));
    waits.test = this;
    console().Attach(&waits);
    // As the start-up leaves it: Yellow on Blue, whole screen, backdrop.
    installer::RestoreBackdrop(2, 24);
  }
  void TearDown() override {
    console().Attach(static_cast<console::WaitObserver*>(nullptr));
    InstallerTest::TearDown();
  }
  void Keys(std::string_view script) {
    Type(script);
    typed_ = KeysLeft();
  }
  // The screen at the wait that read key number i (0-based) of the script.
  const console::Cells& AtKey(size_t i) const {
    for (const auto& [left, cells] : waits.at)
      if (left == typed_ - i) return cells;
    ADD_FAILURE() << "no wait read key " << i;
    return waits.at.back().second;
  }
  static std::string Cells(const console::Cells& c, int x1, int x2, int y) {
    std::string s;
    for (int x = x1; x <= x2; ++x) s += static_cast<char>(c[(y - 1) * 80 + x - 1].ch);
    return s;
  }
  // A message line in a box: the text, then blanks up to the inner right edge.
  static std::string Line(installer::Msg m, int width) {
    const std::string& t = MsgText(m);
    return t + std::string(static_cast<size_t>(width) - t.size(), ' ');
  }
  // The attribute of the first character of a menu line.
  static uint8_t MenuAttr(const console::Cells& c, int row) { return c[(row - 1) * 80 + 5].attr; }
};

TEST_F(MenuTest, RestoreBatByteForByte) {
  Put("c/QUORVANE.CFG/RESTORE.BAT", std::string(500, 'z'));
  installer::WriteRestoreBat();
  EXPECT_EQ(Get("c/QUORVANE.CFG/RESTORE.BAT"), kRestoreBat);
  EXPECT_EQ(dos::IOResult(), 0);
}

TEST_F(MenuTest, NoSettingsDirectoryIsNoObstacle) {
  std::filesystem::remove_all(Host("c/QUORVANE.CFG"));
  Keys("ab9");
  installer::ConfigureStartup();
  EXPECT_FALSE(Exists("c/QUORVANE.CFG"));
  EXPECT_EQ(KeysLeft(), 0u);
  EXPECT_EQ(dos::IOResult(), 0);
}

TEST_F(MenuTest, ExplanationScreensThenMenuThenKey9) {
  installer::HimemDestDir = "A:";
  Keys("ab9");
  installer::ConfigureStartup();
  EXPECT_EQ(KeysLeft(), 0u);
  EXPECT_EQ(Get("c/QUORVANE.CFG/RESTORE.BAT"), kRestoreBat);
  EXPECT_FALSE(Exists("c/CONFIG.SYS"));
  EXPECT_FALSE(Exists("c/AUTOEXEC.BAT"));
  EXPECT_EQ(installer::HimemDestDir.str(), "C:\\QUORVANE.CFG") << "set by the menu pass";

  // The first box, rows 4 to 7 inside (3,3)-(77,8), filled exactly.
  const console::Cells& first = AtKey(0);
  EXPECT_EQ(Cells(first, 3, 77, 3), "\xC9" + std::string(73, '\xCD') + "\xBB");
  EXPECT_EQ(Cells(first, 4, 76, 4), Line(installer::MsgV86Line1, 73));
  EXPECT_EQ(Cells(first, 4, 76, 5), Line(installer::MsgV86Line2, 73));
  EXPECT_EQ(Cells(first, 4, 76, 6), std::string(73, ' '));
  EXPECT_EQ(Cells(first, 4, 76, 7), Line(installer::MsgPressKey, 73));
  EXPECT_EQ(Cells(first, 3, 77, 8), "\xC8" + std::string(73, '\xCD') + "\xBC");
  EXPECT_EQ(Cells(first, 1, 80, 25), Line(installer::MsgWin95NotDetected, 80));
  EXPECT_EQ(first[24 * 80].attr, kYellowOnBlue);

  // The second box, rows 4 to 20 inside (3,3)-(78,21).
  const console::Cells& second = AtKey(1);
  using M = installer::Msg;
  const M none = static_cast<M>(0);
  const M rows[] = {installer::MsgOpt1Desc1,
                    installer::MsgOpt1Desc2,
                    none,
                    installer::MsgOpt2Desc1,
                    installer::MsgOpt2Desc2,
                    installer::MsgOpt2Desc3,
                    none,
                    installer::MsgOpt3Desc1,
                    installer::MsgOpt3Desc2,
                    installer::MsgOpt3Desc3,
                    none,
                    installer::MsgOpt4Desc1,
                    installer::MsgOpt4Desc2,
                    none,
                    installer::MsgOptionsNeedInstall,
                    none,
                    installer::MsgPressKey};
  for (int i = 0; i < 17; ++i) {
    std::string want = rows[i] == none ? std::string(74, ' ') : Line(rows[i], 74);
    EXPECT_EQ(Cells(second, 4, 77, 4 + i), want) << "row " << 4 + i;
  }
  EXPECT_EQ(Cells(second, 3, 78, 21), "\xC8" + std::string(74, '\xCD') + "\xBC");
  EXPECT_EQ(Cells(second, 1, 80, 22), std::string(80, '\xB0'));

  // The menu in (5,3)-(75,11), on a backdrop repainted from row 3 to 21.
  const console::Cells& menu = AtKey(2);
  const M items[] = {installer::MsgMenu1, installer::MsgMenu2, installer::MsgMenu3,
                     installer::MsgMenu4, installer::MsgMenu9};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(Cells(menu, 6, 74, 4 + i), Line(items[i], 69)) << "row " << 4 + i;
    EXPECT_EQ(MenuAttr(menu, 4 + i), kYellowOnBlue) << "row " << 4 + i;
  }
  EXPECT_EQ(Cells(menu, 6, 74, 9), std::string(69, ' '));
  EXPECT_EQ(Cells(menu, 6, 74, 10), Line(installer::MsgEnterDigit, 69));
  for (int y : {12, 21}) EXPECT_EQ(Cells(menu, 1, 80, y), std::string(80, '\xB0')) << y;

  // Key 9 leaves the menu box up, its inside as the window, the cursor
  // behind the prompt.
  EXPECT_EQ(Row(4).substr(5, MsgText(installer::MsgMenu1).size()), MsgText(installer::MsgMenu1));
  EXPECT_EQ(console().WindowX1(), 6);
  EXPECT_EQ(console().WindowY1(), 4);
  EXPECT_EQ(console().WindowX2(), 74);
  EXPECT_EQ(console().WindowY2(), 10);
  EXPECT_EQ(console().CursorX(), 6 + static_cast<int>(MsgText(installer::MsgEnterDigit).size()));
  EXPECT_EQ(console().CursorY(), 10);
  EXPECT_EQ(console().TextAttr(), kYellowOnBlue);
}

TEST_F(MenuTest, KeysThatAreNoChoiceAreIgnored) {
  Keys("ab50a\r8");
  Press(console::Key::Ext(75));   // Left: 0, then the scan code 75 ("K")
  Press(console::Key::Ext('9'));  // a key without a character whose scan code is "9"
  installer::ConfigureStartup();
  EXPECT_EQ(KeysLeft(), 0u) << "the scan code 57 ended the menu";
  // One menu, read from until the end: nothing was repainted in between.
  for (size_t i = 3; i < waits.at.size(); ++i)
    EXPECT_EQ(waits.at[i].second, waits.at[2].second) << "wait " << i;
  EXPECT_FALSE(Exists("c/CONFIG.SYS"));
}

TEST_F(MenuTest, FailedOptionsTurnGreenAndStartNoMore) {
  // Keys:        0 1 2 3 4 5 6 7 8 9
  Keys("ab2x23x1x9");
  installer::ConfigureStartup();
  EXPECT_EQ(KeysLeft(), 0u);
  struct {
    size_t key;
    uint8_t attrs[4];  // menu lines 1 to 4
  } const cases[] = {
      {2, {kYellowOnBlue, kYellowOnBlue, kYellowOnBlue, kYellowOnBlue}},
      {4, {kYellowOnBlue, kGreenOnBlue, kYellowOnBlue, kYellowOnBlue}},
      // The second 2 started nothing: no failure box took this key.
      {5, {kYellowOnBlue, kGreenOnBlue, kYellowOnBlue, kYellowOnBlue}},
      {7, {kYellowOnBlue, kGreenOnBlue, kGreenOnBlue, kYellowOnBlue}},
      // A failed boot disk may be tried again: option 1 stays Yellow.
      {9, {kYellowOnBlue, kGreenOnBlue, kGreenOnBlue, kYellowOnBlue}},
  };
  for (const auto& tc : cases) {
    const console::Cells& c = AtKey(tc.key);
    EXPECT_EQ(Cells(c, 6, 74, 8), Line(installer::MsgMenu9, 69)) << "key " << tc.key;
    for (int n = 0; n < 4; ++n)
      EXPECT_EQ(MenuAttr(c, 4 + n), tc.attrs[n]) << "key " << tc.key << ", line " << n + 1;
    EXPECT_EQ(MenuAttr(c, 8), kYellowOnBlue) << "line 9 is always Yellow";
    EXPECT_EQ(Cells(c, 1, 80, 15), std::string(80, '\xB0')) << "key " << tc.key << ": no box below";
  }

  // Another call starts with every option enabled again.
  waits.at.clear();
  Keys("ab9");
  installer::ConfigureStartup();
  for (int n = 0; n < 4; ++n) EXPECT_EQ(MenuAttr(AtKey(2), 4 + n), kYellowOnBlue) << n + 1;
}

TEST_F(MenuTest, Option4GivesTheAdviceAndEndsTheMenu) {
  Keys("ab4x");
  // Then the installation asks whether to install; the script ends there.
  Run([] { installer::ConfigureStartup(); });
  const console::Cells& advice = AtKey(3);
  EXPECT_EQ(Cells(advice, 5, 75, 13), "\xC9" + std::string(69, '\xCD') + "\xBB");
  const installer::Msg rows[] = {installer::MsgManual1, installer::MsgManual2,
                                 installer::MsgManual3};
  for (int i = 0; i < 3; ++i) EXPECT_EQ(Cells(advice, 6, 74, 14 + i), Line(rows[i], 69));
  EXPECT_EQ(Cells(advice, 6, 74, 17), std::string(69, ' '));
  EXPECT_EQ(Cells(advice, 6, 74, 18), Line(installer::MsgPressKey, 69));
  EXPECT_EQ(Cells(advice, 6, 74, 4), Line(installer::MsgMenu1, 69)) << "the menu stays above";
  EXPECT_FALSE(Exists("c/CONFIG.SYS"));
  EXPECT_FALSE(Exists("c/AUTOEXEC.BAT"));
  // After the advice, rows 2 to 24 are repainted and the installation asks.
  const console::Cells& question = waits.at.back().second;
  EXPECT_EQ(
      Cells(question, 9, 8 + static_cast<int>(MsgText(installer::MsgInstallPrompt).size()), 4),
      MsgText(installer::MsgInstallPrompt));
  for (int y : {9, 14, 18}) EXPECT_EQ(Cells(question, 1, 80, y), std::string(80, '\xB0')) << y;
}

}  // namespace
