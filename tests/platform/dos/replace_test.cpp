// Replacement: a file replaced whole or not at all, on the disk before its
// name changes; every way it can end, and the order of its host steps.
#include "platform/dos/replace.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/platform/dos/drive_fixture.h"

namespace dos::testing {
namespace {

class ReplaceTest : public DriveTest {
 protected:
  ReplaceTest() { Install(&sys_); }
  ~ReplaceTest() override { Install(nullptr); }

  std::vector<std::string> Scratch(const fs::path& dir) const {
    std::vector<std::string> out;
    for (const std::string& name : HostNames(dir))
      if (name.size() > 4 && name.substr(name.size() - 4) == ".TMP") out.push_back(name);
    return out;
  }
  // The kinds of the traced host calls that change something or make it
  // durable, in order: "create", "write", "fsync", "close", ...
  std::vector<std::string> Steps() const {
    std::vector<std::string> out;
    for (const std::string& line : fs_.Traced()) {
      std::string kind = line.substr(0, line.find(' '));
      for (const char* k :
           {"create", "dup", "lock", "write", "fsync", "close", "rename", "dirsync", "unlink"})
        if (kind == k) out.push_back(kind);
    }
    return out;
  }
};

TEST(DirectoryOf, ThePartBeforeTheName) {
  struct {
    const char* path;
    const char* prefix;
    const char* dir;
  } const cases[] = {
      {"C:\\QUORVANE.CFG\\QUORVANE.SET", "C:\\QUORVANE.CFG\\", "C:\\QUORVANE.CFG"},
      {"C:\\CONFIG.SYS", "C:\\", "C:\\"},
      {"\\CONFIG.SYS", "\\", "\\"},
      {"A:HIMEM.SYS", "A:", "A:."},
      {"SONG1.MSD", "", "."},
      {"OMD\\SONG1.OMD", "OMD\\", "OMD"},
  };
  for (const auto& tc : cases) {
    EXPECT_EQ(PrefixOf(tc.path), tc.prefix) << tc.path;
    EXPECT_EQ(DirectoryOf(tc.path), tc.dir) << tc.path;
  }
}

TEST_F(ReplaceTest, EveryWayItEnds) {
  MountDrive('R', -1, true);
  struct {
    const char* name;
    const char* dest;
    bool old_file;
    host::HostOp op;  // fails once; kList: nothing fails
    uint16_t begin;
    uint16_t commit;
    bool replaced;
  } const cases[] = {
      {"a new file", "C:\\NEW.DAT", false, host::HostOp::kList, 0, 0, true},
      {"over an old file", "C:\\NEW.DAT", true, host::HostOp::kList, 0, 0, true},
      {"in the current directory", "NEW.DAT", true, host::HostOp::kList, 0, 0, true},
      {"the create fails", "C:\\NEW.DAT", true, host::HostOp::kCreate, kAccessDenied, 0, false},
      {"the disk does not confirm the data", "C:\\NEW.DAT", true, host::HostOp::kFsync, 0,
       kDiskWriteError, false},
      {"the close fails", "C:\\NEW.DAT", true, host::HostOp::kClose, 0, kDiskWriteError, false},
      {"the rename fails", "C:\\NEW.DAT", true, host::HostOp::kRename, 0, kAccessDenied, false},
      // The new file has its name, but its entry may not survive a crash.
      {"the disk does not confirm the entry", "C:\\NEW.DAT", true, host::HostOp::kDirSync, 0,
       kDiskWriteError, true},
      {"no such directory", "C:\\NONE\\NEW.DAT", false, host::HostOp::kList, kPathNotFound, 0,
       false},
      {"a write-protected drive", "R:\\NEW.DAT", false, host::HostOp::kList, kWriteProtected, 0,
       false},
  };
  for (const auto& tc : cases) {
    fs::remove(C("NEW.DAT"));
    if (tc.old_file) Put("NEW.DAT", "old contents");
    if (tc.op != host::HostOp::kList) fs_.FailNth(tc.op, 1, EIO);
    uint16_t begun = 0, committed = 0;
    bool replaced = false;
    {
      Replacement r;
      begun = r.Begin(tc.dest);
      if (begun == 0) {
        EXPECT_EQ(BlockWrite(r.file(), "new", 3), 3) << tc.name;
        EXPECT_EQ(IOResult(), kOk) << tc.name;
        committed = r.Commit();
        replaced = r.Replaced();
      }
    }
    fs_.Heal();
    EXPECT_EQ(begun, tc.begin) << tc.name;
    EXPECT_EQ(committed, tc.commit) << tc.name;
    EXPECT_EQ(replaced, tc.replaced) << tc.name;
    if (tc.replaced)
      EXPECT_EQ(Get("NEW.DAT"), "new") << tc.name;
    else if (tc.old_file)
      EXPECT_EQ(Get("NEW.DAT"), "old contents") << tc.name;
    else
      EXPECT_FALSE(Exists("NEW.DAT")) << tc.name;
    EXPECT_TRUE(Scratch(c_).empty()) << tc.name;
    EXPECT_EQ(IOResult(), kOk) << tc.name;
  }
}

TEST_F(ReplaceTest, WhatCannotBeReplacedGetsNoScratchFile) {
  fs::create_directory(C("DIR.DAT"));
  Put("RO.DAT", "read-only");
  MakeReadOnly(C("RO.DAT"));
  for (const char* dest : {"C:\\DIR.DAT", "C:\\RO.DAT"}) {
    fs_.ResetCalls();
    Replacement r;
    EXPECT_EQ(r.Begin(dest), kAccessDenied) << dest;
    EXPECT_FALSE(r.ScratchFailed()) << dest;
    EXPECT_EQ(fs_.Calls(host::HostOp::kCreate), 0) << dest;
  }
  EXPECT_EQ(Get("RO.DAT"), "read-only");
}

// The data is on the disk before the file takes its name, and the name is
// on the disk before Commit returns. The scratch file is marked in use from
// its creation until it has its name: its handle's close does not end the
// mark (a second descriptor holds the lock), the rename does.
TEST_F(ReplaceTest, DurableBeforeItsNameChanges) {
  Put("NEW.DAT", "old");
  ASSERT_EQ(fs_.Arm("trace"), "");
  Replacement r;
  ASSERT_EQ(r.Begin("C:\\NEW.DAT", Replacement::Kind::kText), kOk);
  WriteLn(r.text(), "line");
  EXPECT_EQ(IOResult(), kOk);
  EXPECT_EQ(r.Commit(), kOk);
  EXPECT_EQ(Steps(), (std::vector<std::string>{"create", "dup", "lock", "write", "fsync", "close",
                                               "rename", "close", "dirsync"}));
  EXPECT_EQ(Get("NEW.DAT"), "line\r\n");
}

TEST_F(ReplaceTest, AnUncommittedFileGoesWithItsReplacement) {
  Put("NEW.DAT", "old");
  {
    Replacement r;
    ASSERT_EQ(r.Begin("C:\\NEW.DAT"), kOk);
    EXPECT_EQ(Scratch(c_).size(), 1u);
    BlockWrite(r.file(), "half", 4);
    IOResult();
  }
  EXPECT_TRUE(Scratch(c_).empty());
  EXPECT_EQ(Get("NEW.DAT"), "old");
}

TEST_F(ReplaceTest, ANameInUseIsLeftAlone) {
  char taken[16], fifo[16];
  const unsigned n = static_cast<unsigned>(::getpid()) % 1000000;
  std::snprintf(taken, sizeof taken, "QI%06u.TMP", n);
  std::snprintf(fifo, sizeof fifo, "QI%06u.TMP", (n + 1) % 1000000);
  Put(taken, "someone else's");
  // A host entry DOS does not see refuses the creation: the next name is taken.
  ASSERT_EQ(::mkfifo(C(fifo).c_str(), 0600), 0);
  Replacement r;
  ASSERT_EQ(r.Begin("C:\\NEW.DAT"), kOk);
  char want[16];
  std::snprintf(want, sizeof want, "QI%06u.TMP", (n + 2) % 1000000);
  EXPECT_EQ(r.scratch(), std::string("C:\\") + want);
  EXPECT_EQ(r.Commit(), kOk);
  EXPECT_EQ(Get(taken), "someone else's");
  EXPECT_TRUE(Exists(fifo));
}

}  // namespace
}  // namespace dos::testing
