// InstallGame up to the target: the installed check through QUORVANE.SET,
// and the question.
#include <gtest/gtest.h>

#include <string>

#include "install_fixture.h"

namespace {

using qitest::InstallTest;

// Runs InstallGame through the fixture's Install on a scripted console and fake drives, then
// checks the result, the target directory and the screen cells. Install yields -1 when the routine
// returns, 3 when it waits for a key that the script lacks, and otherwise the exit code of the
// program. The first group varies the record and the presence of Q2.EXE; the second varies the
// answer to the question, up to the first wait in the editor.
class InstalledCheckTest : public InstallTest {};

TEST_F(InstalledCheckTest, ARecordNamingTheGameShowsNoQuestion) {
  Put("c/QUORVANE.CFG/QUORVANE.SET", "C:\\GAMES\\Q2\\");
  Put("c/GAMES/Q2/Q2.EXE", "game");
  for (bool forced : {false, true}) {
    // Cleared on each pass, so that the second cannot succeed on the value left by the first.
    installer::TargetDir = "";
    EXPECT_EQ(Install(forced), -1) << forced;
    EXPECT_EQ(Target(), "C:\\GAMES\\Q2\\") << forced;
    EXPECT_EQ(Row(4), std::string(80, ' ')) << "no prompt box, screen cleared";
    EXPECT_EQ(console().At(1, 1).attr, 0x07) << "LightGray on Black";
    EXPECT_EQ(console().TextAttr(), 0x07);
    EXPECT_EQ(console().WindowX1(), 1);
    EXPECT_EQ(console().WindowY2(), 25);
  }
  EXPECT_EQ(Recorded(), "C:\\GAMES\\Q2\\") << "the record stays as it was";
}

TEST_F(InstalledCheckTest, UnderWindows95TheProgramEndsWithCodeZero) {
  // The CR ends the path, so "rest" must not reach the target.
  Put("c/QUORVANE.CFG/QUORVANE.SET", "C:\\QUORVANE\\\r\nrest");
  Put("c/QUORVANE/Q2.EXE", "game");
  installer::Win95Detected = true;
  EXPECT_EQ(Install(true), 0);
  EXPECT_EQ(Target(), "C:\\QUORVANE\\") << "the first line only";
}

TEST_F(InstalledCheckTest, WithoutTheGameTheInstallationRunsAsAFirstOne) {
  struct {
    const char* name;
    const char* record;  // nullptr: no QUORVANE.SET
  } const cases[] = {
      {"no record", nullptr},
      {"record names a directory without Q2.EXE", "C:\\GAMES\\"},
      {"empty record, no Q2.EXE in the current directory", ""},
      // Only CR ends the record's line: an LF stays in the name.
      {"record ended by a lone LF", "C:\\Q2\\\n"},
  };
  // GAMES exists but lacks Q2.EXE. C:\Q2 does hold the game, so the lone-LF case would find it if
  // the LF were dropped from the name.
  Put("c/GAMES/README", "");
  Put("c/Q2/Q2.EXE", "game");
  for (const auto& tc : cases) {
    std::filesystem::remove(Host("c/QUORVANE.CFG/QUORVANE.SET"));
    if (tc.record) Put("c/QUORVANE.CFG/QUORVANE.SET", tc.record);
    EXPECT_EQ(Install(), 3) << tc.name << ": waits at the question";
    // The result 3 alone could also mean a wait in the editor; the prompt text shows which wait it
    // is.
    EXPECT_EQ(Cells(9, 4, static_cast<int>(Msg(installer::MsgInstallPrompt).size())),
              Msg(installer::MsgInstallPrompt))
        << tc.name;
  }
}

TEST_F(InstalledCheckTest, AnEmptyRecordLooksInTheCurrentDirectory) {
  Put("c/QUORVANE.CFG/QUORVANE.SET", "");
  Put("dist/Q2.EXE", "game");  // D:\ is current
  EXPECT_EQ(Install(), -1);
  EXPECT_EQ(Target(), "");
  EXPECT_EQ(Row(4), std::string(80, ' '));
}

class PromptTest : public InstallTest {};

TEST_F(PromptTest, KeysInEveryLanguage) {
  struct {
    const char* keys;
    int yes;  // 1 confirmed, 0 declined
    char echoed;
  } const cases[] = {
      {"y", 1, 'Y'}, {"j", 1, 'J'}, {"o", 1, 'O'}, {"Y", 1, 'Y'},           {"J", 1, 'J'},
      {"O", 1, 'O'}, {"n", 0, 'N'}, {"N", 0, 'N'}, {"xq1 \r\x1bn", 0, 'N'},
  };
  for (uint16_t lang = 1; lang <= 4; ++lang) {
    installer::LangIndex = lang;
    const size_t len = Msg(installer::MsgInstallPrompt).size();
    for (const auto& tc : cases) {
      installer::TargetDir = "C:\\OLD\\";
      Type(tc.keys);
      // A confirmation goes on to the editor, which finds no more keys.
      EXPECT_EQ(Install(), tc.yes ? 3 : -1) << lang << " " << tc.keys;
      // The prompt starts in column 9, index 8 of the row, so index 8 + len is the cell right
      // behind it. In the last case N stands there only if the six keys before it echoed nothing.
      EXPECT_EQ(Row(4)[8 + len], tc.echoed) << lang << " " << tc.keys;
      EXPECT_EQ(Row(4)[9 + len], ' ') << "one key echoed";
      if (!tc.yes) {
        EXPECT_EQ(Target(), "C:\\OLD\\") << "declining keeps TargetDir";
        EXPECT_EQ(console().WindowY1(), 4) << "window: the prompt's inner row";
      } else {
        EXPECT_EQ(Cells(13, 8, 12), Msg(installer::MsgInstallTo).substr(0, 12)) << lang;
      }
    }
  }
  EXPECT_FALSE(Exists("c/QUORVANE"));
}

TEST_F(PromptTest, ACursorKeyAnswersWithItsScanCode) {
  // Up and Left arrive as 0 and the scan codes 72 and 75 ("H", "K"): no
  // answer. End arrives as 0 and 79, the letter O: yes, in every language.
  Press(console::Key::Ext(72));
  Press(console::Key::Ext(75));
  Press(console::Key::Ext(79));
  EXPECT_EQ(Install(), 3) << "on to the editor, which waits";
  EXPECT_EQ(Row(4)[8 + Msg(installer::MsgInstallPrompt).size()], 'O');
}

TEST_F(PromptTest, ForcedDrawsNoPrompt) {
  EXPECT_EQ(Install(true), 3) << "waits in the editor";
  // Column 8 of row 3 is where the corner of the prompt's frame would be; backdrop there means no
  // box was drawn.
  EXPECT_EQ(Row(3)[7], static_cast<char>(installer::kShade));
  // 24 cells: 12 for the label and 12 for the default path.
  EXPECT_EQ(Cells(13, 8, 24), Msg(installer::MsgInstallTo) + "C:\\QUORVANE\\");
}

}  // namespace
