// InstallGame's target directory: the editor, the drive test, the
// same-directory test, and the full path that every later step works on.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "install_fixture.h"

namespace {

using qitest::InstallTest;

class TargetTest : public InstallTest {
 protected:
  void SetUp() override {
    InstallTest::SetUp();
    // A file to install: a list that names none installs no game.
    Put("dist/GAME.DAT", "data");
    List({"GAME.DAT"});
  }
  // The entry box's row from its first inner column.
  std::string EntryRow() { return Cells(13, 8, 54); }
  std::string Entry(const std::string& path) {
    std::string s = Msg(installer::MsgInstallTo) + path;
    return s + std::string(54 - s.size(), ' ');
  }
};

TEST_F(TargetTest, Editor) {
  struct {
    const char* name;
    std::string keys;
    std::string target;  // TargetDir at the end
  } const cases[] = {
      {"Enter on the default", "\r", "C:\\QUORVANE\\"},
      {"typed after the default, upper-cased", "games\r", "C:\\QUORVANE\\GAMES\\"},
      {"an entry ending in a backslash keeps one", std::string(12, '\b') + "D:\\GAMES\\\r",
       "D:\\GAMES\\"},
      {"Backspace on an empty entry does nothing", std::string(15, '\b') + "c:\\x\r", "C:\\X\\"},
      {"control keys are ignored", "\t\x1b\x01\r", "C:\\QUORVANE\\"},
      {"40 characters at most", std::string(40, 'a') + "\r",
       "C:\\QUORVANE\\" + std::string(28, 'A') + "\\"},
  };
  for (const auto& tc : cases) {
    Type("y" + tc.keys + " ");
    EXPECT_EQ(Install(), -1) << tc.name;
    EXPECT_EQ(Target(), tc.target) << tc.name;
  }
}

TEST_F(TargetTest, ACursorKeyAddsTheCharacterOfItsScanCode) {
  Type("y");
  Press(console::Key::Ext(75));  // left arrow: 0, then 'K'
  Type("\r ");
  EXPECT_EQ(Install(), -1);
  EXPECT_EQ(Target(), "C:\\QUORVANE\\K\\");
}

TEST_F(TargetTest, AFullEntryRowWrapsAndScrollsWithoutTouchingTheEntry) {
  installer::LangIndex = 2;  // " Installiere nach ", 18 characters
  ASSERT_EQ(Msg(installer::MsgInstallTo).size(), 18u);
  // 12 + 24 = 36 characters fill the 54 cells; the 37th starts a new row.
  Type("j" + std::string(24, 'a') + "x");
  EXPECT_EQ(Install(), 3);
  EXPECT_EQ(EntryRow(), "X" + std::string(53, ' '));
  EXPECT_EQ(console().At(12, 7).ch, 0xC9) << "the frame stays";
  EXPECT_EQ(console().At(12, 9).ch, 0xC8);
  Type("j" + std::string(24, 'a') + "x\r ");
  EXPECT_EQ(Install(), -1);
  EXPECT_EQ(Target(), "C:\\QUORVANE\\" + std::string(24, 'A') + "X\\");
}

TEST_F(TargetTest, BackspaceErasesOnScreen) {
  Type("yab\b");
  EXPECT_EQ(Install(), 3);
  EXPECT_EQ(EntryRow(), Entry("C:\\QUORVANE\\A"));
  EXPECT_EQ(console().CursorX(),
            13 + static_cast<int>(Entry("C:\\QUORVANE\\A").find_last_not_of(' ')) + 1);
}

TEST_F(TargetTest, EmptyEntryIsTheRootOfTheCurrentDrive) {
  // D:\ is current and the source: the same-directory box, then the
  // default again.
  Type("y" + std::string(12, '\b') + "\r" + " " + "\r" + " ");
  EXPECT_EQ(Install(), -1);
  EXPECT_EQ(Target(), "C:\\QUORVANE\\");
  EXPECT_EQ(KeysLeft(), 0u);
}

TEST_F(TargetTest, AMissingDriveShowsTheDriveBoxAndStartsAgain) {
  Type("y" + std::string(12, '\b') + "Q:\\GAMES\r");
  EXPECT_EQ(Install(), 3) << "waits in the drive box";
  // English text, 16 characters: columns 30 to 50, rows 11 to 13, red.
  EXPECT_EQ(console().At(30, 11).ch, 0xC9);
  EXPECT_EQ(console().At(50, 13).ch, 0xBC);
  EXPECT_EQ(console().At(29, 12).ch, installer::kShade);
  EXPECT_EQ(Cells(31, 12, 16), Msg(installer::MsgDriveNotFound));
  EXPECT_EQ(console().At(31, 12).attr >> 4, console::Red);
  Type("y" + std::string(12, '\b') + "Q:\\GAMES\r" + "x" + "\r" + " ");
  EXPECT_EQ(Install(), -1);
  EXPECT_EQ(Target(), "C:\\QUORVANE\\") << "the default came back";
  EXPECT_EQ(KeysLeft(), 0u);
}

TEST_F(TargetTest, TheDriveBoxIsCentredOnColumn40InEveryLanguage) {
  for (uint16_t lang = 1; lang <= 4; ++lang) {
    installer::LangIndex = lang;
    const std::string& text = Msg(installer::MsgDriveNotFound);
    const int x1 = 38 - static_cast<int>(text.size()) / 2,
              x2 = 42 + static_cast<int>(text.size()) / 2;
    Type("y" + std::string(12, '\b') + "B:\r");  // no drive B:
    EXPECT_EQ(Install(), 3) << lang;
    EXPECT_EQ(console().At(x1, 11).ch, 0xC9) << lang;
    EXPECT_EQ(console().At(x2, 13).ch, 0xBC) << lang;
    EXPECT_EQ(Cells(x1 + 1, 12, static_cast<int>(text.size())), text) << lang;
  }
}

// The same-directory box in every language: the text as it stands after the
// wraps of the German and Dutch texts.
TEST_F(TargetTest, SameDirectoryBoxInEveryLanguage) {
  struct {
    uint16_t lang;
    std::string row12, row13;  // columns 14 to 65
  } cases[4];
  auto pad = [](std::string s) { return s + std::string(52 - s.size(), ' '); };
  for (uint16_t lang = 1; lang <= 4; ++lang) {
    installer::LangIndex = lang;
    const std::string& dir = Msg(installer::MsgSameDir);
    const std::string& hint = Msg(installer::MsgSameDirHint);
    cases[lang - 1].lang = lang;
    if (lang == 2) {  // 52 characters: the line end scrolls the first row away
      ASSERT_EQ(dir.size(), 52u);
      cases[1].row12 = pad("");
      cases[1].row13 = pad(hint);
    } else if (lang == 4) {  // the 59-character hint wraps and scrolls
      ASSERT_EQ(hint.size(), 59u);
      cases[3].row12 = hint.substr(0, 52);
      cases[3].row13 = pad(hint.substr(52));
    } else {
      cases[lang - 1].row12 = pad(dir);
      cases[lang - 1].row13 = pad(hint);
    }
  }
  for (const auto& tc : cases) {
    installer::LangIndex = tc.lang;
    Type("y" + std::string(12, '\b') + "D:\\\r");
    EXPECT_EQ(Install(), 3) << tc.lang;
    EXPECT_EQ(Cells(14, 12, 52), tc.row12) << tc.lang;
    EXPECT_EQ(Cells(14, 13, 52), tc.row13) << tc.lang;
    EXPECT_EQ(console().At(13, 11).ch, 0xC9);
    EXPECT_EQ(console().At(66, 14).ch, 0xBC);
  }
}

TEST_F(TargetTest, EveryFormOfTheSourceGetsTheSameDirectoryBox) {
  Put("dist/GAMES/Q2/FILES.LST", "");
  Put("dist/GAMES/X", "");
  Put("dist/GAMES/Q2/SUB/X", "");
  Mount('E', "dist");  // a second letter for the same folder
  sys().SetDriveDir('D', "GAMES\\Q2");
  installer::SourceDir = "D:\\GAMES\\Q2";
  const char* forms[] = {
      "D:\\GAMES\\Q2",         // the text, without the final backslash
      "D:\\GAMES\\Q2\\",       // the text
      "D:\\games\\q2",         // another case (the editor upper-cases)
      ".",                     // relative
      "SUB\\..",               // relative, down and up again
      "D:.",                   // drive-relative: the current directory of D:
      "\\GAMES\\Q2",           // the root of the current drive
      "E:\\GAMES\\Q2",         // another DOS path to the same host folder
      "..\\Q2",                //
      "D:\\X\\..\\GAMES\\Q2",  // a full path with "..", as DOS resolves it
      "D:\\GAMES\\.\\Q2\\",
  };
  for (const char* form : forms) {
    Type("y" + std::string(12, '\b') + form + "\r");
    EXPECT_EQ(Install(), 3) << form << ": waits in the box";
    EXPECT_EQ(Cells(14, 12, static_cast<int>(Msg(installer::MsgSameDir).size())),
              Msg(installer::MsgSameDir))
        << form;
  }
  EXPECT_EQ(installer::SourceDir.str(), "D:\\GAMES\\Q2") << "SourceDir is not changed";
}

TEST_F(TargetTest, ARootSourceAndTheBareBackslash) {
  Type("y" + std::string(12, '\b') + "\r");  // "\" with D:\ current and the source
  EXPECT_EQ(Install(), 3);
  EXPECT_EQ(Cells(14, 12, 10), Msg(installer::MsgSameDir).substr(0, 10));
}

TEST_F(TargetTest, RelativeEntriesBecomeOneFullPathShownAndRecorded) {
  struct {
    const char* typed;
    const char* full;
    const char* host;  // the directory made, below the temporary root
  } const cases[] = {
      {"GAMES", "D:\\GAMES\\", "dist/GAMES"},
      {"C:GAMES", "C:\\TOOLS\\GAMES\\", "c/TOOLS/GAMES"},  // C:'s current directory
      {"\\Q2", "D:\\Q2\\", "dist/Q2"},
      {"..\\A\\.\\..\\B", "D:\\B\\", "dist/B"},
  };
  Put("c/TOOLS/x", "");
  for (const auto& tc : cases) {
    sys().SetDriveDir('C', "TOOLS");
    // The current directory has moved since the start; relative parts are
    // still taken from the source.
    sys().SetCurrentDrive('A');
    Type("y" + std::string(12, '\b') + tc.typed + "\r ");
    EXPECT_EQ(Install(), -1) << tc.typed;
    EXPECT_EQ(Target(), tc.full) << tc.typed;
    EXPECT_EQ(Recorded(), tc.full) << tc.typed;
    EXPECT_EQ(EntryRow(), Entry(tc.full)) << tc.typed;
    EXPECT_TRUE(std::filesystem::is_directory(Host(tc.host))) << tc.typed;
    EXPECT_EQ(sys().CurrentDrive(), 'D') << "back in the source";
    EXPECT_EQ(sys().GetDir(0), "D:\\");
  }
}

// An entry typed as a full path stays as typed: in the entry box (which
// shows no final "\" added to it), in TargetDir and QUORVANE.SET, and in the levels, which DOS
// walks one by one (C:\GAMES made, C:\GAMES\.. entered, then C:\GAMES\..\Q2 made). The files land
// where DOS resolves the path, on the same drive.
TEST_F(TargetTest, FullPathsAreKeptAsTyped) {
  struct {
    const char* typed;
    const char* recorded;
    std::vector<std::string> made;  // host directories, below the temporary root
    const char* lands;              // where Q2.EXE arrives
  } const cases[] = {
      {"C:\\GAMES\\..\\Q2", "C:\\GAMES\\..\\Q2\\", {"c/GAMES", "c/Q2"}, "c/Q2"},
      {"C:\\A\\..\\B\\.", "C:\\A\\..\\B\\.\\", {"c/A", "c/B"}, "c/B"},
      {"C:\\..\\..\\Q2\\", "C:\\..\\..\\Q2\\", {"c/Q2"}, "c/Q2"},  // the root stays
      {"C:\\GAMES\\\\Q2", "C:\\GAMES\\\\Q2\\", {"c/GAMES", "c/GAMES/Q2"}, "c/GAMES/Q2"},
      {"A:\\X\\..", "A:\\X\\..\\", {"a/X"}, "a"},
  };
  Put("dist/Q2.EXE", "game");
  List({"Q2.EXE"});
  for (const auto& tc : cases) {
    for (const char* d : {"c/GAMES", "c/Q2", "c/A", "c/B", "a/X"})
      std::filesystem::remove_all(Host(d));
    std::filesystem::remove(Host("a/Q2.EXE"));
    std::filesystem::remove(Host("c/QUORVANE.CFG/QUORVANE.SET"));
    Type("y" + std::string(12, '\b') + tc.typed + "\r ");
    EXPECT_EQ(Install(), -1) << tc.typed;
    EXPECT_EQ(Target(), tc.recorded) << tc.typed;
    EXPECT_EQ(Recorded(), tc.recorded) << tc.typed;
    EXPECT_EQ(EntryRow(), Entry(tc.typed)) << tc.typed;
    for (const std::string& d : tc.made)
      EXPECT_TRUE(std::filesystem::is_directory(Host(d))) << tc.typed << ": " << d;
    EXPECT_EQ(Get(std::string(tc.lands) + "/Q2.EXE"), "game") << tc.typed;
    EXPECT_EQ(sys().GetDir(0), "D:\\") << "back in the source";
    // A later run finds the game there: no question (no key to answer it).
    installer::TargetDir.clear();
    EXPECT_EQ(Install(), -1) << tc.typed;
    EXPECT_EQ(Target(), tc.recorded) << tc.typed;
  }
}

TEST_F(TargetTest, UnderWindows95NoKeyIsReadUntilTheCompletionBox) {
  installer::Win95Detected = true;
  EXPECT_EQ(Install(true), 3) << "the completion box waits";
  EXPECT_EQ(Recorded(), "C:\\QUORVANE\\");
}

TEST_F(TargetTest, UnderWindows95ARejectedDefaultOpensTheEditor) {
  installer::Win95Detected = true;
  // The source is the default directory itself.
  Put("c/QUORVANE/FILES.LST", "GAME.DAT\r\n");
  Put("c/QUORVANE/GAME.DAT", "data");
  sys().SetCurrentDrive('C');
  sys().SetDriveDir('C', "QUORVANE");
  installer::SourceDir = "C:\\QUORVANE";
  Type(" ");         // the same-directory box
  Type("\b\bX\r ");  // C:\QUORVANX in the editor, then the completion box
  EXPECT_EQ(Install(true), -1);
  EXPECT_EQ(Target(), "C:\\QUORVANX\\");
  EXPECT_EQ(Recorded(), "C:\\QUORVANX\\");
}

}  // namespace
