// The questions the installer asks about entries on a drive: whether two DOS
// paths name one file or directory, and whether a path was reached through a
// symbolic link.
#include <gtest/gtest.h>

#include "platform/dos/dos.h"
#include "tests/platform/dos/drive_fixture.h"

namespace dos::testing {
namespace {

class EntryTest : public DriveTest {
 protected:
  EntryTest() {
    Put("DOS/HIMEM.SYS", "xms driver");
    Put("DOS/Emm386.exe", "ems driver");
    Put("GAMES/Q2/README.TXT", "readme");
    Put("UTIL/x", "");
    fs::create_hard_link(C("DOS/HIMEM.SYS"), C("GAMES/HIMEM.SYS"));
    fs::create_symlink("../DOS/HIMEM.SYS", C("UTIL/HIMEM.SYS"));
    fs::create_symlink(C("GAMES/Q2"), C("UTIL/TOQ2"));
    fs::create_symlink("../outside", C("UTIL/OUT"));
    WriteHostFile(tmp_.path() / "outside/HIMEM.SYS", "elsewhere");
    sys_.SetDriveDir('C', "DOS");
  }
};

TEST_F(EntryTest, SameEntryByDeviceAndInodeOfWhatBothPathsName) {
  struct Case {
    const char* a;
    const char* b;
    bool same;
  };
  const Case cases[] = {
      {"HIMEM.SYS", "C:\\DOS\\HIMEM.SYS", true},  // two spellings
      {"himem.sys", "..\\dos\\.\\HIMEM.SYS", true},
      {"\\DOS\\HIMEM.SYS", "\\GAMES\\HIMEM.SYS", true},  // a hard link
      {"\\UTIL\\HIMEM.SYS", "HIMEM.SYS", true},          // a link inside the drive
      {"\\UTIL\\TOQ2\\README.TXT", "\\GAMES\\Q2\\README.TXT", true},
      {"\\UTIL\\TOQ2", "\\GAMES\\Q2", true},  // directories too
      {"\\DOS", ".", true},
      {"HIMEM.SYS", "EMM386.EXE", false},  // two different files
      {"\\GAMES", "\\GAMES\\Q2", false},
      {"HIMEM.SYS", "\\NEW\\HIMEM.SYS", false},                     // a missing file
      {"NEW.SYS", "NEW.SYS", false},                                // missing on both sides
      {"\\UTIL\\OUT\\HIMEM.SYS", "\\UTIL\\OUT\\HIMEM.SYS", false},  // off the drive
      {"E:\\HIMEM.SYS", "HIMEM.SYS", false},                        // no such drive
      {"HIMEM.SYS", "*.SYS", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(sys_.SameEntry(c.a, c.b), c.same) << c.a << " and " << c.b;
    EXPECT_EQ(sys_.SameEntry(c.b, c.a), c.same) << c.b << " and " << c.a;
  }
  EXPECT_EQ(sys_.IOResult(), kOk) << "a question leaves no result code";
}

TEST_F(EntryTest, ResolveTellsAPathReachedThroughALink) {
  // A link to an entry of the same DOS name beside it leads nowhere else.
  fs::create_directories(C("SAME/games"));
  fs::create_symlink("games", C("SAME/GAMES"));
  struct Case {
    const char* path;
    bool exists;
    bool linked;
  };
  const Case cases[] = {
      {"HIMEM.SYS", true, false},
      {"\\GAMES\\HIMEM.SYS", true, false},  // a hard link is an entry like any other
      {"\\GAMES\\Q2", true, false},
      {"\\", true, false},
      {"\\DOS\\NEW.SYS", false, false},
      {"\\UTIL\\HIMEM.SYS", true, true},         // a link to a file
      {"\\UTIL\\TOQ2", true, true},              // to a directory
      {"\\UTIL\\TOQ2\\README.TXT", true, true},  // a file below a linked directory
      {"\\UTIL\\TOQ2\\NEW.TXT", false, true},
      {"\\UTIL\\TOQ2\\..", true, false},  // ".." goes up in DOS terms, past the link
      {"\\SAME\\GAMES", true, false},
  };
  for (const Case& c : cases) {
    Resolved r = sys_.Resolve(c.path);
    ASSERT_EQ(r.error, kOk) << c.path;
    EXPECT_EQ(r.exists, c.exists) << c.path;
    EXPECT_EQ(r.linked, c.linked) << c.path;
  }
}

}  // namespace
}  // namespace dos::testing
