// CopyFile: every way a single-file copy can end.
#include "installer/install/copyfile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "fixture.h"

namespace {

using qitest::InstallerTest;

// Byte i is i * 7 + i / 251 cut to eight bits, so byte 0 is 0 and byte 16000 is 191. A block
// written twice or at the wrong offset therefore changes the content and fails the comparison.
std::string Bytes(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>(i * 7 + i / 251);
  return s;
}

class CopyFileTest : public InstallerTest {};

TEST_F(CopyFileTest, SizesAndBlocks) {
  struct {
    size_t size;
    // A block holds 16000 bytes: 40000 is 16000 + 16000 + 8000, three writes, and one byte past a
    // full block costs a second write. An empty source needs none.
    int blocks;  // one write to the destination per block
  } const cases[] = {{0, 0}, {1, 1}, {16000, 1}, {16001, 2}, {40000, 3}};
  for (const auto& tc : cases) {
    Put("dist/SRC.DAT", Bytes(tc.size));
    fs().ResetCalls();
    // DST.DAT stays from one case to the next, so from the second case on this call has to
    // overwrite.
    EXPECT_TRUE(installer::CopyFile("SRC.DAT", "C:\\DST.DAT", true)) << tc.size;
    EXPECT_EQ(Get("c/DST.DAT"), Bytes(tc.size)) << tc.size;
    EXPECT_EQ(fs().Calls(host::HostOp::kWrite), tc.blocks) << tc.size;
    EXPECT_EQ(dos::IOResult(), 0) << "no code left behind";
  }
}

TEST_F(CopyFileTest, ExistingDestination) {
  Put("dist/SRC.DAT", "new");
  Put("c/DST.DAT", "old contents");
  EXPECT_FALSE(installer::CopyFile("SRC.DAT", "C:\\DST.DAT", false));
  EXPECT_EQ(Get("c/DST.DAT"), "old contents");
  EXPECT_TRUE(installer::CopyFile("SRC.DAT", "C:\\DST.DAT", true));
  EXPECT_EQ(Get("c/DST.DAT"), "new");
  EXPECT_TRUE(installer::CopyFile("SRC.DAT", "C:\\OTHER.DAT", false)) << "a missing Dest is made";
  EXPECT_EQ(Get("c/OTHER.DAT"), "new");
}

TEST_F(CopyFileTest, ReadOnlyDestinationStaysWhateverOverwriteSays) {
  Put("dist/SRC.DAT", "new");
  Put("c/DST.DAT", "old");
  ::chmod(Host("c/DST.DAT").c_str(), 0444);
  // With false the copy is refused for any existing file. The pass with true is the one that shows
  // the read-only mode stopping it.
  for (bool overwrite : {false, true}) {
    EXPECT_FALSE(installer::CopyFile("SRC.DAT", "C:\\DST.DAT", overwrite)) << overwrite;
    EXPECT_EQ(Get("c/DST.DAT"), "old") << overwrite;
  }
}

TEST_F(CopyFileTest, MissingSourceTouchesNothing) {
  Put("c/DST.DAT", "old");
  // Overwriting is allowed here, so only the missing source can explain the refusal.
  EXPECT_FALSE(installer::CopyFile("NOPE.DAT", "C:\\DST.DAT", true));
  EXPECT_EQ(Get("c/DST.DAT"), "old");
  EXPECT_FALSE(installer::CopyFile("NOPE.DAT", "C:\\NEW.DAT", true));
  EXPECT_FALSE(Exists("c/NEW.DAT"));
}

TEST_F(CopyFileTest, AFullDriveEndsTheCopyAndRemovesThePartFile) {
  // The first block of 16000 bytes fits in 20000 and the second does not, so the copy fails with
  // data already on the drive.
  Mount('E', "e", 20000);
  Put("dist/BIG.DAT", Bytes(50000));
  EXPECT_FALSE(installer::CopyFile("BIG.DAT", "E:\\BIG.DAT", true));
  EXPECT_FALSE(Exists("e/BIG.DAT"));
}

TEST_F(CopyFileTest, ACopyOntoItselfLeavesTheFileWhole) {
  Put("dist/SELF.DAT", Bytes(1000));
  // D: is the current drive and stands at its root, so all four spellings name the source itself.
  // Opening it as a destination would cut it to nothing before it was read, hence the content
  // check after each.
  const char* same[] = {"SELF.DAT", "D:\\SELF.DAT", "d:\\self.dat", "D:.\\SELF.DAT"};
  for (const char* dest : same) {
    EXPECT_FALSE(installer::CopyFile("SELF.DAT", dest, true)) << dest;
    EXPECT_EQ(Get("dist/SELF.DAT"), Bytes(1000)) << dest;
  }
}

TEST_F(CopyFileTest, HostFailures) {
  struct {
    const char* name;
    host::HostOp op;
    int nth;
    bool dest_left;  // the destination file exists afterwards
  } const cases[] = {
      {"source cannot be opened", host::HostOp::kOpen, 1, false},
      {"destination cannot be created", host::HostOp::kOpen, 2, false},
      {"first read fails", host::HostOp::kRead, 1, false},
      {"second read fails", host::HostOp::kRead, 2, false},
      {"first write fails", host::HostOp::kWrite, 1, false},
      {"second write fails", host::HostOp::kWrite, 2, false},
      // The disk does not confirm the data: as a failed write.
      {"the copy is not committed", host::HostOp::kFsync, 1, false},
      // The copy is in place, but the disk does not confirm its entry.
      {"the directory is not committed", host::HostOp::kDirSync, 1, true},
  };
  for (const auto& tc : cases) {
    // 20000 bytes make two blocks, 16000 and 4000, so the cases that fail the second read or write
    // have one to hit.
    Put("dist/SRC.DAT", Bytes(20000));
    // Each case starts without a destination, so what exists afterwards comes from its own run.
    std::filesystem::remove(Host("c/NEW.DAT"));
    fs().FailNth(tc.op, tc.nth, EIO);
    EXPECT_FALSE(installer::CopyFile("SRC.DAT", "C:\\NEW.DAT", true)) << tc.name;
    fs().Heal();
    // False from CopyFile does not mean that no file is there: when only the directory commit
    // fails, the finished copy stays.
    EXPECT_EQ(Exists("c/NEW.DAT"), tc.dest_left) << tc.name;
    EXPECT_EQ(Get("dist/SRC.DAT"), Bytes(20000)) << tc.name;
    EXPECT_EQ(dos::IOResult(), 0) << tc.name;
  }
}

TEST_F(CopyFileTest, AFailedOverwriteKeepsTheOldFile) {
  Put("dist/SRC.DAT", Bytes(20000));
  Put("c/CONFIG.SYS", "DEVICE=C:\\DOS\\HIMEM.SYS\r\n");
  // One block of the new content has been written by the time this fails. The old text survives
  // only if that block went somewhere other than CONFIG.SYS.
  fs().FailNth(host::HostOp::kWrite, 2, EIO);
  EXPECT_FALSE(installer::CopyFile("SRC.DAT", "C:\\CONFIG.SYS", true));
  fs().Heal();
  EXPECT_EQ(Get("c/CONFIG.SYS"), "DEVICE=C:\\DOS\\HIMEM.SYS\r\n");
  EXPECT_TRUE(ScratchLeft("c").empty()) << "the scratch copy is gone";

  // The same on a drive that fills up.
  Mount('E', "e", 20000);
  Put("e/BIG.DAT", "old");
  Put("dist/BIG.DAT", Bytes(50000));
  EXPECT_FALSE(installer::CopyFile("BIG.DAT", "E:\\BIG.DAT", true));
  EXPECT_EQ(Get("e/BIG.DAT"), "old");
  EXPECT_TRUE(ScratchLeft("e").empty());
}

// QUORVANE.LNG, RESTORE.BAT and QUORVANE.SET: written whole or not at all;
// an older file stays as it was, and no scratch file is left.
TEST_F(CopyFileTest, WriteTextWholeOrNotAtAll) {
  struct {
    const char* name;
    host::HostOp op;  // fails once; kList: nothing fails
    bool old_file;
    bool written;
  } const cases[] = {
      {"new file", host::HostOp::kList, false, true},
      {"over an old one", host::HostOp::kList, true, true},
      {"create fails", host::HostOp::kCreate, true, false},
      {"write fails, no old file", host::HostOp::kWrite, false, false},
      {"write fails over an old one", host::HostOp::kWrite, true, false},
      {"close fails", host::HostOp::kClose, true, false},
      {"rename fails", host::HostOp::kRename, true, false},
      {"commit fails", host::HostOp::kFsync, true, false},
  };
  for (const auto& tc : cases) {
    // A case that succeeds leaves its file behind, which would spoil the next case that expects no
    // old file.
    std::filesystem::remove(Host("c/QUORVANE.SET"));
    if (tc.old_file) Put("c/QUORVANE.SET", "C:\\OLD\\");
    if (tc.op != host::HostOp::kList) fs().FailNth(tc.op, 1, EIO);
    // The callback answers only for its own write. Failures in creating, closing, renaming or
    // committing happen outside it, and WriteTextWhole has to turn them into false itself.
    bool done = installer::WriteTextWhole("C:\\QUORVANE.SET", [](dos::Text& t) {
      dos::Write(t, "C:\\QUORVANE\\");
      return dos::IOResult() == 0;
    });
    fs().Heal();
    EXPECT_EQ(done, tc.written) << tc.name;
    // Three outcomes: the new text, the old text, or no file. The last needs Exists, since Get
    // returns an empty string for a missing file and an empty one alike.
    if (tc.written)
      EXPECT_EQ(Get("c/QUORVANE.SET"), "C:\\QUORVANE\\") << tc.name;
    else if (tc.old_file)
      EXPECT_EQ(Get("c/QUORVANE.SET"), "C:\\OLD\\") << tc.name;
    else
      EXPECT_FALSE(Exists("c/QUORVANE.SET")) << tc.name;
    EXPECT_TRUE(ScratchLeft("c").empty()) << tc.name;
    EXPECT_EQ(dos::IOResult(), 0) << tc.name;
  }
}

}  // namespace
