// Rename: the DOS result codes, the replacing form, links and names DOS does
// not see, the drive capacity, and host failures.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>

#include "platform/dos/dos.h"
#include "tests/platform/dos/drive_fixture.h"

namespace dos::testing {
namespace {

class RenameTest : public DriveTest {
 protected:
  // Runs one rename and takes its result. Reading IOResult clears it, so each call starts without
  // an error left by the one before.
  uint16_t Rename(const char* from, const char* to, bool replace = false) {
    sys_.Rename(from, to, replace);
    return sys_.IOResult();
  }
};

// Every row is a refusal, so after each of them the directory must hold the same names and
// contents as before.
TEST_F(RenameTest, ResultCodes) {
  struct Case {
    const char* from;
    const char* to;
    bool replace;
    uint16_t code;
  };
  // Without the replacing form any name already taken is refused, even A.TXT's own in another
  // case. The replacing form still refuses a directory or a read-only file as its target. A
  // wildcard is not expanded but gives kPathNotFound.
  const Case cases[] = {
      {"NONE.TXT", "B.TXT", false, kFileNotFound},
      {"NODIR\\A.TXT", "B.TXT", false, kPathNotFound},
      {"A.TXT", "NODIR\\B.TXT", false, kPathNotFound},
      {"A.TXT\\", "B.TXT", false, kPathNotFound},
      {"A.TXT", "SUB\\", false, kPathNotFound},
      {"SUB", "NEWDIR", false, kAccessDenied},
      {"A.TXT", "SUB", true, kAccessDenied},
      {"A.TXT", "OLD.TXT", false, kAccessDenied},
      {"A.TXT", "RO.TXT", true, kAccessDenied},
      {"A.TXT", "a.txt", false, kAccessDenied},
      {"A.TXT", "D:\\B.TXT", false, kNotSameDevice},
      {"A.TXT", "Q:\\B.TXT", false, kPathNotFound},
      {"A*.TXT", "B.TXT", false, kPathNotFound},
  };
  // D: has to exist for its row to give kNotSameDevice; Q: is not mounted and gives kPathNotFound
  // instead.
  MountDrive('D');
  for (const Case& c : cases) {
    Put("A.TXT", "new");
    Put("OLD.TXT", "old");
    Put("RO.TXT", "old");
    MakeReadOnly(C("RO.TXT"));
    fs::create_directories(C("SUB"));
    std::string what = std::string(c.from) + " -> " + c.to + (c.replace ? " replacing" : "");
    EXPECT_EQ(Rename(c.from, c.to, c.replace), c.code) << what;
    EXPECT_EQ(Get("A.TXT"), "new") << what;
    EXPECT_EQ(Get("OLD.TXT"), "old") << what;
    EXPECT_EQ(Get("RO.TXT"), "old") << what;
    // The full list is compared, so a stray B.TXT or NEWDIR would show as well as a lost file.
    EXPECT_EQ(HostNames(c_), (std::vector<std::string>{"A.TXT", "OLD.TXT", "RO.TXT", "SUB"}))
        << what;
  }
}

TEST_F(RenameTest, MovesWithinTheDriveUnderTheUpperCaseName) {
  Put("a.txt", "data");
  fs::create_directories(C("sub"));
  // Both the old name and the directory are found whatever their case on the host. The directory
  // keeps its spelling, while the new entry is made in upper case: "sub\\new.txt" becomes
  // sub/NEW.TXT.
  EXPECT_EQ(Rename("A.TXT", "sub\\new.txt"), kOk);
  EXPECT_EQ(Get("sub/NEW.TXT"), "data");
  EXPECT_FALSE(Exists("a.txt"));
  // The same entry under another spelling: only the replacing form accepts.
  EXPECT_EQ(Rename("SUB\\NEW.TXT", "sub\\New.Txt", true), kOk);
  // The spelling New.Txt in the call does not reach the host.
  EXPECT_EQ(Get("sub/NEW.TXT"), "data");
}

TEST_F(RenameTest, ReplacingKeepsTheHostSpellingOfTheOldFile) {
  Put("MSQ00001.TMP", "fresh");
  Put("song1.msd", "stale");
  EXPECT_EQ(Rename("MSQ00001.TMP", "SONG1.MSD", true), kOk);
  // Had the new file taken the name SONG1.MSD, the host would hold two entries for one DOS name,
  // the stale song1.msd among them.
  EXPECT_EQ(HostNames(c_), std::vector<std::string>{"song1.msd"});
  EXPECT_EQ(Get("song1.msd"), "fresh");
}

TEST_F(RenameTest, RefusesToReplaceAFileThatIsOpen) {
  Put("A.TXT", "new");
  Put("B.TXT", "old");
  File f;
  // Mode 0 makes Reset open the file for reading only: even a handle that cannot write keeps its
  // file from being replaced.
  sys_.SetFileMode(0);
  sys_.Reset(f, "B.TXT");
  ASSERT_EQ(sys_.IOResult(), kOk);
  EXPECT_EQ(Rename("A.TXT", "B.TXT", true), kAccessDenied);
  sys_.Close(f);
  // The same call succeeds once the file is closed, so the open handle was the only ground for the
  // refusal.
  EXPECT_EQ(Rename("A.TXT", "B.TXT", true), kOk);
  EXPECT_EQ(Get("B.TXT"), "new");
}

TEST_F(RenameTest, LinksAreEntriesOfTheirOwnAndNeverLoseTheirFile) {
  Put("REAL.TXT", "real");
  Put("A.TXT", "new");
  fs::create_symlink(C("REAL.TXT"), C("LINK.TXT"));
  // Replacing a link replaces the link; the file it led to stays.
  EXPECT_EQ(Rename("A.TXT", "LINK.TXT", true), kOk);
  EXPECT_FALSE(fs::is_symlink(C("LINK.TXT")));
  EXPECT_EQ(Get("LINK.TXT"), "new");
  EXPECT_EQ(Get("REAL.TXT"), "real");
  // A second name of the same file cannot replace it: the file would go.
  fs::create_symlink(C("REAL.TXT"), C("SAME.TXT"));
  EXPECT_EQ(Rename("SAME.TXT", "REAL.TXT", true), kAccessDenied);
  // For two hard links to one file the host's own rename reports success and leaves both names in
  // place, so the layer has to notice the case itself to answer with an error.
  ASSERT_EQ(::link(C("REAL.TXT").c_str(), C("HARD.TXT").c_str()), 0);
  EXPECT_EQ(Rename("HARD.TXT", "REAL.TXT", true), kAccessDenied);
  EXPECT_EQ(Get("REAL.TXT"), "real");
}

TEST_F(RenameTest, NeverReplacesANameDosDoesNotSee) {
  Put("A.TXT", "new");
  fs::create_directories(tmp_.path() / "outside");
  WriteHostFile(tmp_.path() / "outside/B.TXT", "outside");
  // This link leads out of the drive's directory, unlike those in the test above, and so DOS does
  // not see it. The fifo is hidden for not being a regular file.
  fs::create_symlink(tmp_.path() / "outside/B.TXT", C("B.TXT"));
  ASSERT_EQ(::mkfifo(C("F.TXT").c_str(), 0644), 0);
  // Both forms must refuse: the name is taken on the host though a DOS search would not show it,
  // and the replacing form would otherwise destroy an entry the program cannot know of.
  for (bool replace : {false, true}) {
    EXPECT_EQ(Rename("A.TXT", "B.TXT", replace), kAccessDenied) << replace;
    EXPECT_EQ(Rename("A.TXT", "F.TXT", replace), kAccessDenied) << replace;
  }
  EXPECT_TRUE(fs::is_symlink(C("B.TXT")));
  EXPECT_TRUE(fs::is_fifo(C("F.TXT")));
  EXPECT_EQ(Get("A.TXT"), "new");
}

TEST_F(RenameTest, AReadonlyDriveRefusesWith150) {
  fs::path d = MountDrive('D', -1, true);
  WriteHostFile(d / "A.TXT", "a");
  EXPECT_EQ(Rename("D:\\A.TXT", "D:\\B.TXT"), kWriteProtected);
  EXPECT_EQ(ReadHostFile(d / "A.TXT"), "a");
}

TEST_F(RenameTest, ReplacingGivesTheOldFilesBytesBackToTheDrive) {
  // The drive holds 10 bytes, and the two files fill it: 6 + 4. Replacing frees the 6 of OLD.TXT,
  // so exactly 6 more can be written; without that the BlockWrite below would find no room.
  fs::path d = MountDrive('D', 10);
  WriteHostFile(d / "OLD.TXT", "123456");
  WriteHostFile(d / "NEW.TXT", "abcd");
  // The files were written straight to the host, past the layer, so its count of used bytes must
  // be taken anew.
  sys_.RecountDrives();
  EXPECT_EQ(Rename("D:\\NEW.TXT", "D:\\OLD.TXT", true), kOk);
  File f;
  sys_.Rewrite(f, "D:\\MORE.TXT");
  EXPECT_EQ(sys_.BlockWrite(f, "xxxxxx", 6), 6) << "4 of 10 bytes used";
  sys_.Close(f);
}

TEST_F(RenameTest, HostFailuresBecomeDosCodes) {
  struct Case {
    int err;
    uint16_t code;
  };
  const Case cases[] = {{EIO, kAccessDenied},
                        {EXDEV, kNotSameDevice},
                        {EROFS, kWriteProtected},
                        {EEXIST, kAccessDenied},
                        {ENOSPC, kAccessDenied}};
  Put("A.TXT", "new");
  Put("B.TXT", "old");
  for (const Case& c : cases) {
    // The rename fails with the given error without being carried out, so both files are still
    // there for the next row.
    fs_.FailNth(host::HostOp::kRename, 1, c.err);
    EXPECT_EQ(Rename("A.TXT", "B.TXT", true), c.code) << c.err;
    // Takes back the injected failure, so that each row starts with a working host.
    fs_.Heal();
  }
  EXPECT_EQ(Get("A.TXT"), "new");
  EXPECT_EQ(Get("B.TXT"), "old");
}

}  // namespace
}  // namespace dos::testing
