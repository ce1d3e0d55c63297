// StartUp: the start screen, the settings directory, the language marker and
// the language files; and the exit of the main flow.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "fixture.h"
#include "installer/globals.h"
#include "installer/messages.h"
#include "installer/qinstall.h"
#include "installer/screen.h"

namespace {

using qitest::InstallerTest;

// Calls StartUp and EndRun on the fixture's drives and console, then checks what they leave on the
// screen, in the installer's globals and in the settings directory. Host files stand for DOS
// drives, so "c/..." is looked at as C: and "dist/..." as D:. Tests that may end the program go
// through Run, which gives the exit code, or -1 when the code simply returns. A test that installs
// a DOS system of its own puts sys() back before that local one goes out of scope.
class StartUpTest : public InstallerTest {
 protected:
  void SetUp() override {
    InstallerTest::SetUp();
    installer::InitMessages();
    installer::LangIndex = 1;
  }
  // The host names differ in case on purpose: French.lng must still be found and arrive as
  // FRENCH.LNG.
  void PutLanguageFiles() {
    Put("dist/LNG/ENGLISH.LNG", "english");
    Put("dist/LNG/French.lng", "french");  // any case on the host
    Put("dist/LNG/deutsch.lng", "deutsch");
    Put("dist/LNG/DUTCH.LNG", "dutch");
  }
};

TEST_F(StartUpTest, PaintsTheStartScreenWithoutScrolling) {
  installer::StartUp();
  auto& c = console();
  // Row gives all 80 columns, so the title has to be exactly 75 characters long for this to hold.
  EXPECT_EQ(Row(1), std::string(installer::kTitle) + "     ");
  for (int x = 1; x <= 80; ++x) ASSERT_EQ(c.At(x, 1).attr, 0x71) << "title column " << x;
  for (int y = 2; y <= 24; ++y) {
    for (int x = 1; x <= 80; ++x) {
      ASSERT_EQ(c.At(x, y).ch, installer::kShade) << x << "," << y;
      // The high digit is the background and the low one the foreground: 0x1E is blue (1) under
      // yellow (14).
      ASSERT_EQ(c.At(x, y).attr, 0x1E) << x << "," << y;
    }
  }
  for (int x = 1; x <= 80; ++x) {
    ASSERT_EQ(c.At(x, 25).ch, ' ');
    ASSERT_EQ(c.At(x, 25).attr, 0x07) << "the status line keeps the normal attribute";
  }
  // The cursor ends at the start of row 25. Had painting filled that row and scrolled, the title
  // would no longer be in row 1.
  EXPECT_EQ(c.CursorX(), 1);
  EXPECT_EQ(c.CursorY(), 25);
  EXPECT_EQ(c.WindowY2(), 25);
  EXPECT_EQ(c.TextAttr(), 0x1E) << "Yellow on Blue in force";
  EXPECT_EQ(installer::SourceDir.str(), "D:\\");
}

TEST_F(StartUpTest, SourceDirIsTheCurrentDirectory) {
  // The file is there only to make its directory. The root is reported with its backslash, a
  // subdirectory without one.
  Put("dist/GAMES/Q2/x", "");
  dos::ChDir("\\GAMES\\Q2");
  installer::StartUp();
  EXPECT_EQ(installer::SourceDir.str(), "D:\\GAMES\\Q2");
}

TEST_F(StartUpTest, MarkerHoldsTheLanguageCodeAsOneByte) {
  // The whole file is compared with a one-character string: language 1 must give the byte 0x2C
  // (44), not the digits "44". From the second case on, the directory and an old marker already
  // exist.
  const std::pair<uint16_t, char> cases[] = {{1, 0x2C}, {2, 0x31}, {3, 0x21}, {4, 0x1F}};
  for (const auto& [lang, byte] : cases) {
    installer::LangIndex = lang;
    installer::StartUp();
    EXPECT_EQ(Get("c/QUORVANE.CFG/QUORVANE.LNG"), std::string(1, byte)) << lang;
  }
}

TEST_F(StartUpTest, CopiesTheLanguageFilesOverOldOnes) {
  PutLanguageFiles();
  // The old file has 21 bytes and the new one 7, so a copy that did not cut the old file short
  // would leave a tail behind.
  Put("c/QUORVANE.CFG/ENGLISH.LNG", "an older english file");
  installer::StartUp();
  EXPECT_EQ(Get("c/QUORVANE.CFG/ENGLISH.LNG"), "english");
  EXPECT_EQ(Get("c/QUORVANE.CFG/FRENCH.LNG"), "french");
  EXPECT_EQ(Get("c/QUORVANE.CFG/DEUTSCH.LNG"), "deutsch");
  EXPECT_EQ(Get("c/QUORVANE.CFG/DUTCH.LNG"), "dutch");
  EXPECT_EQ(dos::IOResult(), 0);
}

TEST_F(StartUpTest, AMissingLanguageFileDoesNotStopTheOthers) {
  Put("dist/LNG/DUTCH.LNG", "dutch");
  installer::StartUp();
  EXPECT_FALSE(Exists("c/QUORVANE.CFG/ENGLISH.LNG"));
  EXPECT_EQ(Get("c/QUORVANE.CFG/DUTCH.LNG"), "dutch");
}

TEST_F(StartUpTest, APlainFileNamedLikeTheDirectoryCountsAsMade) {
  PutLanguageFiles();
  Put("c/QUORVANE.CFG", "not a directory");
  EXPECT_EQ(Run([] { installer::StartUp(); }), -1) << "no exit";
  EXPECT_EQ(Get("c/QUORVANE.CFG"), "not a directory");
  EXPECT_EQ(Row(25), std::string(80, ' ')) << "no message";
  EXPECT_EQ(dos::IOResult(), 0) << "no error status left behind";
}

TEST_F(StartUpTest, ASettingsDirectoryThatCannotBeMadeEndsWithExitCode1) {
  Mount('E', "readonly-c", -1, true);
  // Drive C: as a write-protected disk, and no drive C: at all.
  for (const char* how : {"write-protected", "missing"}) {
    host::PosixHostFs hostfs;
    dos::System other(hostfs);
    // In the "missing" round C: is never mounted. The mounts are asserted before Install, so a
    // failed one cannot leave the local system installed.
    if (std::string(how) == "write-protected") {
      ASSERT_EQ(other.Mount({'C', Host("c"), -1, true}), "");
    }
    ASSERT_EQ(other.Mount({'D', Host("dist"), -1, false}), "");
    other.SetCurrentDrive('D');
    dos::Install(&other);
    console().Reset();
    // One key is queued because StartUp waits for one after its message, and the exit then clears
    // the screen.
    Type("x");
    EXPECT_EQ(Run([] { installer::StartUp(); }), 1) << how;
    EXPECT_EQ(KeysLeft(), 0u) << how << ": one key awaited";
    EXPECT_EQ(console().TextAttr(), 0x07) << how;
    EXPECT_EQ(Row(25), std::string(80, ' ')) << how << ": the screen is cleared";
    EXPECT_FALSE(Exists("c/QUORVANE.CFG")) << how;
    dos::Install(&sys());
  }
}

TEST_F(StartUpTest, AccessDeniedCountsAsMadeOnlyWhenTheEntryIsThere) {
  // DOS answers 5 for an entry of that name, and as well when the host will
  // not let the directory be made (a drive folder without write permission).
  struct Case {
    const char* what;
    const char* there;  // "", "dir" or "file": what C:\QUORVANE.CFG is beforehand
    int err;            // the host's answer to the mkdir, 0 for none
    int exit;
  };
  const Case cases[] = {
      {"the host refuses the directory", "", EACCES, 1},
      {"the host refuses it without permission", "", EPERM, 1},
      {"a directory is there", "dir", 0, -1},
      {"a file is there", "file", 0, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts without the entry, so what an earlier case left cannot decide the outcome.
    std::filesystem::remove_all(Host("c/QUORVANE.CFG"));
    if (std::string(c.there) == "dir") std::filesystem::create_directory(Host("c/QUORVANE.CFG"));
    if (std::string(c.there) == "file") Put("c/QUORVANE.CFG", "x");
    // The fault is armed after the entry is set up and hits only the first mkdir, the one StartUp
    // makes.
    if (c.err != 0) fs().FailNth(host::HostOp::kMkdir, 1, c.err);
    console().Reset();
    Type("x");
    EXPECT_EQ(Run([] { installer::StartUp(); }), c.exit);
    fs().Heal();
    EXPECT_EQ(KeysLeft(), c.exit == 1 ? 0u : 1u) << "a key only after the message";
    if (c.exit == 1) {
      EXPECT_FALSE(Exists("c/QUORVANE.CFG"));
    }
    while (KeysLeft() > 0) console().ReadKey();
  }
}

TEST_F(StartUpTest, TheFailureMessageBlinksOnTheStatusLine) {
  host::PosixHostFs hostfs;
  dos::System other(hostfs);
  ASSERT_EQ(other.Mount({'D', Host("dist"), -1, false}), "");
  other.SetCurrentDrive('D');
  dos::Install(&other);
  // The exit clears the screen, so the message can only be seen while the program waits for a key.
  // This observer copies the cells at each wait and keeps the latest copy.
  struct Snap : console::WaitObserver {
    console::Cells cells{};
    void OnWait(const console::Cells& c) override { cells = c; }
  } snap;
  console().Attach(&snap);
  Type("x");
  EXPECT_EQ(Run([] { installer::StartUp(); }), 1);
  // Detached because snap is a local object and the console belongs to the fixture.
  console().Attach(static_cast<console::WaitObserver*>(nullptr));
  const std::string& msg = installer::MsgText(installer::MsgCannotCreateCfgDir);
  ASSERT_FALSE(msg.empty());
  for (size_t i = 0; i < 80; ++i) {
    // Cells are stored row by row from 0: row 25 begins at 24 * 80 = 1920.
    const auto& cell = snap.cells[24 * 80 + i];
    EXPECT_EQ(cell.ch, i < msg.size() ? static_cast<uint8_t>(msg[i]) : ' ') << i;
    // 0x9C is the blink bit 0x80, blue background 0x10 and light red 0x0C.
    EXPECT_EQ(cell.attr, 0x9C) << "blinking LightRed on Blue at column " << i + 1;
  }
  dos::Install(&sys());
}

}  // namespace

namespace {

class EndRunTest : public qitest::InstallerTest {};

TEST_F(EndRunTest, LeavesTheUserInTheTargetDirectory) {
  Put("c/QUORVANE/Q2.EXE", "");
  struct {
    const char* target;
    const char* dir;  // GetDir afterwards
  } const cases[] = {
      {"", "D:\\"},
      {"C:\\QUORVANE\\", "C:\\QUORVANE"},
      {"C:\\QUORVANE", "C:\\QUORVANE"},
      {"C:\\", "C:\\"},         // only the drive is selected
      {"Q:\\GAMES\\", "D:\\"},  // no such drive: nothing changes
  };
  for (const auto& tc : cases) {
    // EndRun changes the drive and directory, so both are put back for each case. With C: at its
    // root, the target "C:\" shortened to "C:" only selects the drive, and GetDir answers "C:\".
    sys().SetCurrentDrive('D');
    sys().SetDriveDir('C', "");
    installer::TargetDir = tc.target;
    // Colours and window are moved off their defaults so that the checks below can tell whether
    // EndRun restores them.
    console().TextColor(console::Yellow);
    console().TextBackground(console::Blue);
    console().Window(5, 5, 10, 10);
    installer::EndRun();
    EXPECT_EQ(dos::GetDir(), tc.dir) << tc.target;
    EXPECT_EQ(console().TextAttr(), 0x07) << tc.target;
    EXPECT_EQ(console().WindowX1(), 1) << tc.target;
    EXPECT_EQ(Row(1), std::string(80, ' ')) << tc.target;
    EXPECT_EQ(dos::IOResult(), 0) << tc.target;
  }
}

TEST_F(EndRunTest, OnlyOneTrailingBackslashIsDropped) {
  // The literal ends in two real backslashes. EndRun shortens TargetDir itself, and one of the two
  // must remain.
  installer::TargetDir = "C:\\QUORVANE\\\\";
  installer::EndRun();
  EXPECT_EQ(installer::TargetDir.str(), "C:\\QUORVANE\\");
}

}  // namespace
