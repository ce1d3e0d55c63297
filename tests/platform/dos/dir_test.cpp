// Directories and drives: GetDir, ChDir, MkDir, drives that are not there
// or not ready, FExpand and FSearch.
#include <gtest/gtest.h>

#include <functional>

#include "platform/dos/dos.h"
#include "tests/platform/dos/drive_fixture.h"

namespace dos::testing {
namespace {

// Runs directory and drive calls against real host directories in a temporary tree and reads each
// outcome back through IOResult, GetDir or the returned string. The constructor builds the tree on
// C: and mounts D: for each test. Start then sets the current drive and each drive's own
// directory, so tests and table rows that move about begin from one known place. Rows in the Mount
// and MkDir tables share state instead, and their order matters.
class DirTest : public DriveTest {
 protected:
  DirTest() {
    fs::create_directories(C("GAMES/SUB"));
    Put("GAMES/FILE.TXT", "f");
    d_ = MountDrive('D');
    fs::create_directories(d_ / "SUB");
  }
  // Start resets only the DOS side: C: is current and stands in GAMES, and D: stands in its root,
  // which the empty string means here. Host files made by a test stay as they are.
  void Start() {
    sys_.SetCurrentDrive('C');
    sys_.SetDriveDir('C', "GAMES");
    sys_.SetDriveDir('D', "");
  }
  fs::path d_;
};

// Mount returns an empty string on success and a message otherwise. Only the last row succeeds, so
// the checks after the loop also show that the refused rows left no mapping behind.
TEST_F(DirTest, MountTakesExistingDirectoriesOnce) {
  fs::path e = tmp_.path() / "e";
  fs::create_directories(e / "sub");
  fs::create_symlink(e, tmp_.path() / "elink");
  struct Case {
    DriveConfig config;
    bool ok;
  };
  const Case cases[] = {
      {{'C', e.string(), -1, false}, false},  // C: is taken
      {{'d', e.string(), -1, false}, false},  // so is D:, in any case
      {{'1', e.string(), -1, false}, false},
      {{'F', (tmp_.path() / "none").string(), -1, false}, false},
      {{'F', (c_ / "GAMES/FILE.TXT").string(), -1, false}, false},  // not a directory
      {{'F', "", -1, false}, false},
      {{'e', (tmp_.path() / "elink").string(), -1, false}, true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(sys_.Mount(c.config).empty(), c.ok) << c.config.letter << " " << c.config.host_dir;
  EXPECT_TRUE(sys_.IsMapped('e'));
  EXPECT_FALSE(sys_.IsMapped('F'));
  // The drive was mounted through the link elink, yet its root reads back as the directory the
  // link leads to. Calling canonical on the expected side also resolves any link in the temporary
  // path itself.
  EXPECT_EQ(sys_.DriveHostRoot('E'), fs::canonical(e).string()) << "the real path is kept";
  EXPECT_EQ(sys_.DriveHostRoot('F'), "");
  auto drives = sys_.MappedDrives();
  ASSERT_EQ(drives.size(), 3u);
  EXPECT_EQ(drives[0].first, 'C');
  EXPECT_EQ(drives[2].first, 'E');
}

// Drive 0 is the current one and 1 is A:, so 3 and 4 are C: and D:. An unmapped drive still yields
// its root as text, with the error left for IOResult.
TEST_F(DirTest, GetDirNamesTheDriveAndItsDirectory) {
  Start();
  struct Case {
    uint8_t drive;
    const char* dir;
    uint16_t code;
  };
  const Case cases[] = {
      {0, "C:\\GAMES", 0}, {3, "C:\\GAMES", 0}, {4, "D:\\", 0}, {1, "A:\\", 15}, {5, "E:\\", 15},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(sys_.GetDir(c.drive), c.dir) << int(c.drive);
    EXPECT_EQ(sys_.IOResult(), c.code) << int(c.drive);
  }
  // Z: would be 26, so 27 is the first number with no letter at all.
  sys_.GetDir(27);
  EXPECT_EQ(sys_.IOResult(), kInvalidDrive);
}

// The two halves of a ChDir can succeed separately: "D:\\NONE" reports 3 but leaves D: current,
// while an unmapped E: changes nothing. A relative path is walked part by part from the drive's
// own directory, and ".." at the root stays there.
TEST_F(DirTest, ChDirSelectsTheDriveFirstThenTheDirectory) {
  struct Case {
    std::string input;
    uint16_t code;
    const char* after;  // GetDir(0) afterwards
  };
  const Case cases[] = {
      {"SUB", 0, "C:\\GAMES\\SUB"},
      {"sub\\..\\.\\sub", 0, "C:\\GAMES\\SUB"},
      {"\\", 0, "C:\\"},
      {"C:\\", 0, "C:\\"},
      {"..", 0, "C:\\"},
      {"..\\..\\..", 0, "C:\\"},
      {"D:", 0, "D:\\"},
      {"d:sub", 0, "D:\\SUB"},
      {"D:\\NONE", 3, "D:\\"},  // the drive changed all the same
      {"E:", 15, "C:\\GAMES"},
      {"E:\\GAMES", 15, "C:\\GAMES"},
      {"SUB\\", 3, "C:\\GAMES"},  // as DOS: only a root ends in a backslash
      {"C:\\GAMES\\", 3, "C:\\GAMES"},
      {"NONE", 3, "C:\\GAMES"},
      {"FILE.TXT", 3, "C:\\GAMES"},
      {"A.B.C", 3, "C:\\GAMES"},
      {"S*", 3, "C:\\GAMES"},
      {"", 3, "C:\\GAMES"},
      {"\\" + std::string(79, 'A'), 3, "C:\\GAMES"},
  };
  for (const Case& c : cases) {
    // Needed in each row, as an earlier one may have left another drive or directory current;
    // after "D:", for example, "SUB" would be looked up on D:.
    Start();
    sys_.ChDir(c.input);
    EXPECT_EQ(sys_.IOResult(), c.code) << c.input;
    EXPECT_EQ(sys_.GetDir(0), c.after) << c.input;
  }
}

TEST_F(DirTest, DrivesThatAreNotThereOrNotReady) {
  Start();
  SearchRec rec;
  File f;
  struct Case {
    const char* what;
    // Kept as a function because each step runs twice, first with the floppies absent and then
    // with them not ready.
    std::function<uint16_t()> step;
    // The code depends on the call: ChDir and GetDir report the drive as invalid, while calls that
    // take a file or directory path report the path as not found.
    uint16_t absent;     // unmapped drive
    uint16_t not_ready;  // unmapped floppy drive that is not ready
  };
  const Case cases[] = {
      {"ChDir A:",
       [&] {
         sys_.ChDir("A:");
         return sys_.IOResult();
       },
       kInvalidDrive, kDriveNotReady},
      {"ChDir B:\\X",
       [&] {
         sys_.ChDir("b:\\X");
         return sys_.IOResult();
       },
       kInvalidDrive, kDriveNotReady},
      {"GetDir 1",
       [&] {
         sys_.GetDir(1);
         return sys_.IOResult();
       },
       kInvalidDrive, kDriveNotReady},
      {"Reset",
       [&] {
         sys_.Reset(f, "A:\\X.TXT");
         return sys_.IOResult();
       },
       kPathNotFound, kDriveNotReady},
      {"Rewrite",
       [&] {
         sys_.Rewrite(f, "A:\\X.TXT");
         return sys_.IOResult();
       },
       kPathNotFound, kDriveNotReady},
      {"MkDir",
       [&] {
         sys_.MkDir("A:\\X");
         return sys_.IOResult();
       },
       kPathNotFound, kDriveNotReady},
      {"FindFirst", [&] { return sys_.FindFirst("A:\\*.*", kAnyFile, rec); }, kPathNotFound,
       kDriveNotReady},
      {"E: is never ready",
       [&] {
         sys_.ChDir("E:");
         return sys_.IOResult();
       },
       kInvalidDrive, kInvalidDrive},
  };
  for (bool not_ready : {false, true}) {
    sys_.SetFloppiesNotReady(not_ready);
    for (const Case& c : cases) {
      EXPECT_EQ(c.step(), not_ready ? c.not_ready : c.absent)
          << c.what << " not ready " << not_ready;
      // A failed ChDir must not move the current drive. The later rows also count on this, since
      // Start ran only once.
      EXPECT_EQ(sys_.CurrentDrive(), 'C') << c.what;
    }
  }
}

TEST_F(DirTest, MkDirMakesOneLevel) {
  Start();
  fs::path ro = MountDrive('R', -1, true);
  // Made directly on the host because R: is mounted read-only. It lets the table show that an
  // existing name is reported as access denied, ahead of the write protection.
  fs::create_directories(ro / "EXIST");
  // A directory path of exactly 63 characters may be made, not one longer.
  std::string deep = "\\";
  // Grows in step with deep, so the same six directories exist on the host. After its leading
  // backslash deep holds 6 * (8 + 1) = 54 characters; "GGGGGGG.X" adds 9 to reach 63, and
  // "GGGGGGG.XY" makes 64.
  fs::path host = c_;
  for (int i = 0; i < 6; ++i) {
    std::string part(8, static_cast<char>('A' + i));
    deep += part + "\\";
    host /= part;
  }
  fs::create_directories(host);
  struct Case {
    std::string input;
    uint16_t code;
  };
  const Case cases[] = {
      {"NEW", kOk},
      {"new", kAccessDenied},  // it exists now
      {"FILE.TXT", kAccessDenied},
      {"SUB", kAccessDenied},
      {"\\", kAccessDenied},
      {"C:\\", kAccessDenied},
      {"NONE\\X", kPathNotFound},
      {"NEWER\\", kPathNotFound},
      {"A.B.C", kFileNotFound},
      {"N*", kPathNotFound},
      {deep + "GGGGGGG.X", kOk},             // 63 characters after "C:\\"
      {deep + "GGGGGGG.XY", kPathNotFound},  // 64
      {"R:\\NEW", kWriteProtected},
      {"R:\\EXIST", kAccessDenied},
  };
  // The rows run in order on one tree: "new" is refused only because "NEW" was made just before
  // it.
  for (const Case& c : cases) {
    sys_.MkDir(c.input);
    EXPECT_EQ(sys_.IOResult(), c.code) << c.input;
  }
  EXPECT_TRUE(fs::is_directory(C("GAMES/NEW")));
  EXPECT_TRUE(fs::is_directory(host / "GGGGGGG.X"));
  EXPECT_EQ(HostNames(ro), std::vector<std::string>{"EXIST"});
}

// The HIMEM.SYS search: depth first over FindFirst "*.*" with mask 63,
// ChDir into each directory by name and back with "..". Links that lead back
// up the tree are not seen, so the walk ends.
TEST_F(DirTest, ATreeWalkEndsWhereItBegan) {
  fs::create_directories(C("A/X"));
  fs::create_directories(C("B/DEEP"));
  Put("Z/HIMEM.SYS", "driver");
  fs::create_symlink(".", C("SELF"));
  fs::create_symlink("..", C("A/UP"));
  // This link leads sideways, not up, so it is walked like a directory and B's subtree appears
  // twice in the expected list.
  fs::create_symlink("../B", C("A/SIDE"));
  fs::create_symlink("../..", C("A/X/TOP"));
  sys_.ChDir("C:\\");
  std::vector<std::string> visited;
  std::string found;
  std::function<void()> search = [&] {
    visited.push_back(sys_.GetDir(0));
    // The assertion returns from this one call of the lambda only, which is enough to stop the
    // walk from going deeper.
    ASSERT_LT(visited.size(), 50u) << "the walk does not end";
    File f;
    sys_.SetFileMode(0);
    sys_.Reset(f, "HIMEM.SYS");
    if (sys_.IOResult() == kOk) {
      sys_.Close(f);
      found = visited.back();
      return;
    }
    // One record per level: the search here has to continue after the recursive call has run
    // searches of its own.
    SearchRec rec;
    for (uint16_t e = sys_.FindFirst("*.*", 63, rec); e == kOk && found.empty();
         e = sys_.FindNext(rec)) {
      if ((rec.attr & kDirectory) && rec.name[0] != '.') {
        sys_.ChDir(rec.name);
        EXPECT_EQ(sys_.IOResult(), kOk) << rec.name;
        search();
        sys_.ChDir("..");
      }
    }
  };
  search();
  EXPECT_EQ(found, "C:\\Z");
  // The order relies on directories being listed by name. Z comes last, so the whole tree is
  // visited before the driver turns up.
  EXPECT_EQ(visited, (std::vector<std::string>{"C:\\", "C:\\A", "C:\\A\\SIDE", "C:\\A\\SIDE\\DEEP",
                                               "C:\\A\\X", "C:\\B", "C:\\B\\DEEP", "C:\\GAMES",
                                               "C:\\GAMES\\SUB", "C:\\Z"}));
  EXPECT_EQ(sys_.GetDir(0), "C:\\");
}

// Expansion works on the text: GAMES\\Q2 is never created and E: is not mounted, yet both expand.
// Long names are not cut to 8.3, and a drive without a backslash starts from that drive's own
// directory, so "d:x" becomes D:\\SUB\\X.
TEST_F(DirTest, FExpandGivesTheFullPathInUpperCase) {
  Start();
  sys_.SetDriveDir('C', "GAMES\\Q2");
  sys_.SetDriveDir('D', "SUB");
  struct Case {
    const char* input;
    const char* full;
  };
  const Case cases[] = {
      {"", "C:\\GAMES\\Q2"},
      {"file.txt", "C:\\GAMES\\Q2\\FILE.TXT"},
      {"..\\*.tpw", "C:\\GAMES\\*.TPW"},
      {"\\..\\x", "C:\\X"},
      {"..\\..\\..\\x", "C:\\X"},
      {"d:x", "D:\\SUB\\X"},
      {"d:\\", "D:\\"},
      {"d:", "D:\\SUB"},
      {"sub\\", "C:\\GAMES\\Q2\\SUB\\"},
      {"a/b", "C:\\GAMES\\Q2\\A\\B"},
      {"\\format.com", "C:\\FORMAT.COM"},
      {"longfilename.text", "C:\\GAMES\\Q2\\LONGFILENAME.TEXT"},
      {"\x82t\x82", "C:\\GAMES\\Q2\\\x82T\x82"},
      {"e:foo", "E:\\FOO"},
  };
  for (const Case& c : cases) EXPECT_EQ(sys_.FExpand(c.input), c.full) << c.input;
}

// A hit in the current directory returns the name just as given. A hit from the list joins entry
// and name in the caller's spelling, adding a backslash unless the entry ends in one or in a
// colon. Wildcards and unmapped drives simply find nothing.
TEST_F(DirTest, FSearchTakesTheNameFirstThenTheList) {
  Start();
  Put("GAMES/LOCAL.EXE", "");
  Put("DOS/FORMAT.COM", "");
  Put("UTIL/format.exe", "");
  fs::create_directories(C("DOS/FORMAT.EXE"));  // a directory never counts
  WriteHostFile(d_ / "FORMAT.BAT", "");
  struct Case {
    const char* name;
    const char* list;
    const char* found;
  };
  const Case cases[] = {
      {"LOCAL.EXE", "C:\\DOS", "LOCAL.EXE"},
      {"local.exe", ";", "local.exe"},
      {"format.com", "C:\\NONE;c:\\dos", "c:\\dos\\format.com"},
      {"FORMAT.COM", "C:\\DOS\\", "C:\\DOS\\FORMAT.COM"},
      {"FORMAT.BAT", "C:\\DOS;D:", "D:FORMAT.BAT"},
      {"FORMAT.EXE", "C:\\DOS;C:\\UTIL", "C:\\UTIL\\FORMAT.EXE"},
      {"FORMAT.EXE", ";C:\\UTIL", "C:\\UTIL\\FORMAT.EXE"},
      {"FORMAT.EXE", "", ""},
      {"SUB", "C:\\GAMES", ""},
      {"FORMAT.*", "C:\\DOS", ""},
      {"NONE.EXE", "C:\\DOS;C:\\UTIL;E:\\", ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(sys_.FSearch(c.name, c.list), c.found) << c.name << " in " << c.list;
}

}  // namespace
}  // namespace dos::testing
