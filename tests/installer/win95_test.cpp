// DetectWindows95: the marker in the head of C:\MSDOS.SYS, and what a
// machine with Windows 95 gets.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <optional>
#include <string>

#include "fixture.h"
#include "installer/globals.h"
#include "installer/messages.h"
#include "installer/startup/startup.h"

namespace {

using qitest::InstallerTest;

// Gives DetectWindows95 different contents of C:\MSDOS.SYS and checks the flag it sets, the status
// line and the DOS result code. The marker is a semicolon and 40 lower-case x, 41 bytes in all,
// and counts only if it ends within the first 2048 bytes of the file.
const std::string kMarker = ";" + std::string(40, 'x');

class Win95Test : public InstallerTest {
 protected:
  void SetUp() override {
    InstallerTest::SetUp();
    installer::InitMessages();
    installer::LangIndex = 1;
    // Yellow on blue is what StartUp leaves in force, and the announcement is expected in these
    // colours.
    console().TextColor(console::Yellow);
    console().TextBackground(console::Blue);
  }
};

TEST_F(Win95Test, Marker) {
  // The limit is tested from both sides: 2007 filler bytes plus 41 end at byte 2048 and are found,
  // one filler byte more is not. With two semicolons, the one that breaks the first match must
  // itself be able to start the next.
  struct {
    const char* what;
    // An absent file and an empty one are separate cases, hence the optional.
    std::optional<std::string> file;  // nothing: no MSDOS.SYS
    bool detected;
  } const cases[] = {
      {"no MSDOS.SYS", std::nullopt, false},
      {"the marker alone", kMarker, true},
      {"a longer run of x, inside a line",
       "[Options]\r\nBootGUI=1\r\n;" + std::string(70, 'x') + "a\r\n", true},
      {"last x is byte 2048", std::string(2048 - 41, 'a') + kMarker + "\r\n", true},
      {"last x is byte 2049", std::string(2048 - 40, 'a') + kMarker + "\r\n", false},
      {"starts after byte 2048", std::string(3000, 'a') + kMarker, false},
      {"39 x, then another byte", ";" + std::string(39, 'x') + "y" + std::string(10, 'x'), false},
      {"two semicolons", ";" + kMarker, true},
      {"a ; that fails, then the marker", "; comment\r\n" + kMarker, true},
      {"upper-case X", ";" + std::string(40, 'X'), false},
      {"two markers", kMarker + "\r\n" + kMarker, true},
      {"shorter than the marker", ";" + std::string(39, 'x'), false},
      {"empty", "", false},
  };
  for (const auto& tc : cases) {
    installer::ResetGlobals();
    // Set again after the reset, so the language is 1 whatever the reset leaves.
    installer::LangIndex = 1;
    // Whatever the buffer holds past the bytes read must not complete a
    // marker.
    std::memset(installer::CopyBuffer, 'x', sizeof installer::CopyBuffer);
    // The previous case left the file read-only, so it is removed rather than written over;
    // removing a file that is not there is no error.
    std::filesystem::remove(Host("c/MSDOS.SYS"));
    if (tc.file) {
      Put("c/MSDOS.SYS", *tc.file);
      // As Windows 95 leaves it: read-only (and hidden and system, which the
      // host does not keep).
      ::chmod(Host("c/MSDOS.SYS").c_str(), 0444);
    }
    Run([] { installer::DetectWindows95(); });
    EXPECT_EQ(installer::Win95Detected, tc.detected) << tc.what;
    EXPECT_EQ(sys().FileMode(), 0) << tc.what << ": the open mode stays read-only";
    EXPECT_EQ(dos::IOResult(), 0) << tc.what << ": no result code left behind";
  }
}

TEST_F(Win95Test, FoundIsAnnouncedOnTheStatusLine) {
  Put("c/MSDOS.SYS", kMarker);
  Run([] { installer::DetectWindows95(); });
  ASSERT_TRUE(installer::Win95Detected);
  const std::string& msg = installer::MsgText(installer::MsgWin95Detected);
  // The message must fill the row with blanks up to column 80.
  EXPECT_EQ(Row(25), msg + std::string(80 - msg.size(), ' '));
  for (int x = 1; x <= 80; ++x) EXPECT_EQ(console().At(x, 25).attr, 0x1E) << x;
}

TEST_F(Win95Test, NotFoundShowsNothing) {
  Put("c/MSDOS.SYS", "[Paths]\r\nWinDir=C:\\WINDOWS\r\n");
  Run([] { installer::DetectWindows95(); });
  EXPECT_FALSE(installer::Win95Detected);
  EXPECT_EQ(Row(25), std::string(80, ' '));
}

TEST_F(Win95Test, AFailingReadCountsAsAnEmptyFile) {
  Put("c/MSDOS.SYS", kMarker);
  // The file does hold the marker, so only the failed reads can explain a negative answer.
  fs().FailAll(host::HostOp::kRead, EIO);
  Run([] { installer::DetectWindows95(); });
  fs().Heal();
  EXPECT_FALSE(installer::Win95Detected);
  EXPECT_EQ(dos::IOResult(), 0);
}

}  // namespace
