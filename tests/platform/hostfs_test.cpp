// The host file system interface: what the POSIX version promises the DOS
// layer, and what the fault-injecting wrapper does.
#include "platform/hostfs.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

#include "tests/platform/drive_fixture.h"

namespace dos::testing {
namespace {

TEST(PosixHostFs, ListsNamesAndTypesWithoutDotEntries) {
  TempDir tmp;
  WriteHostFile(tmp.path() / "file", "x");
  fs::create_directories(tmp.path() / "dir");
  // The link points to a regular file but must be listed as a link, so the type is that of the
  // entry and not of its target.
  fs::create_symlink("file", tmp.path() / "link");
  ::mkfifo((tmp.path() / "fifo").c_str(), 0600);
  PosixHostFs hfs;
  std::vector<HostEntry> entries;
  ASSERT_EQ(hfs.List(tmp.path().string(), entries), 0);
  // A directory is read in no fixed order; sorting gives dir, fifo, file, link for the indexes
  // below.
  std::sort(entries.begin(), entries.end(),
            [](const HostEntry& a, const HostEntry& b) { return a.name < b.name; });
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_EQ(entries[0].name, "dir");
  EXPECT_EQ(entries[0].type, HostType::kDir);
  EXPECT_EQ(entries[1].type, HostType::kOther);  // fifo
  EXPECT_EQ(entries[2].type, HostType::kFile);
  EXPECT_EQ(entries[3].type, HostType::kSymlink);
  // Failures come back as errno values, with 0 for success.
  EXPECT_EQ(hfs.List((tmp.path() / "file").string(), entries), ENOTDIR);
  EXPECT_EQ(hfs.List((tmp.path() / "none").string(), entries), ENOENT);
}

TEST(PosixHostFs, OpensCloseOnExecWithoutFollowingALink) {
  TempDir tmp;
  WriteHostFile(tmp.path() / "file", "abc");
  fs::create_symlink("file", tmp.path() / "link");
  ::mkfifo((tmp.path() / "fifo").c_str(), 0600);
  PosixHostFs hfs;
  for (OpenMode mode : {OpenMode::kRead, OpenMode::kWrite, OpenMode::kReadWrite, OpenMode::kCreate}) {
    int fd = -1;
    // Makes sure the file exists, since the reading and writing modes are tested on an existing
    // one; the kCreate round thereby covers creating over a file that is already there.
    ASSERT_EQ(hfs.Open((tmp.path() / "new").string(), OpenMode::kCreate, fd), 0);
    hfs.Close(fd);
    ASSERT_EQ(hfs.Open((tmp.path() / "new").string(), mode, fd), 0) << int(mode);
    // Without this flag a program started by exec would inherit the descriptor.
    EXPECT_TRUE(::fcntl(fd, F_GETFD) & FD_CLOEXEC) << int(mode);
    // The FIFO check below needs an open that does not wait, yet that must not leave later reads
    // and writes non-blocking.
    EXPECT_FALSE(::fcntl(fd, F_GETFL) & O_NONBLOCK) << int(mode);
    EXPECT_EQ(hfs.Close(fd), 0);
  }
  int fd = -1;
  EXPECT_EQ(hfs.Open((tmp.path() / "link").string(), OpenMode::kRead, fd), ELOOP);
  EXPECT_EQ(hfs.Open((tmp.path() / "link").string(), OpenMode::kCreate, fd), ELOOP)
      << "creating through a link is refused too";
  // The refused create must not have emptied the link's target either.
  EXPECT_EQ(ReadHostFile(tmp.path() / "file"), "abc");
  // Opening a FIFO for reading normally waits for a writer, and there is none here. The open
  // succeeds, and it is Fstat that tells the caller this is no regular file.
  ASSERT_EQ(hfs.Open((tmp.path() / "fifo").string(), OpenMode::kRead, fd), 0)
      << "a FIFO does not block the open";
  HostStat st;
  EXPECT_EQ(hfs.Fstat(fd, st), 0);
  EXPECT_EQ(st.type, HostType::kOther);
  hfs.Close(fd);
  EXPECT_EQ(hfs.Open((tmp.path() / "none").string(), OpenMode::kRead, fd), ENOENT);
}

TEST(PosixHostFs, StatReportsTheOwnerWriteBit) {
  TempDir tmp;
  WriteHostFile(tmp.path() / "ro", "12");
  ::chmod((tmp.path() / "ro").c_str(), 0555);
  PosixHostFs hfs;
  HostStat st;
  ASSERT_EQ(hfs.Stat((tmp.path() / "ro").string(), st), 0);
  EXPECT_EQ(st.type, HostType::kFile);
  EXPECT_EQ(st.size, 2);
  // This is about the mode bit, not about access: 0555 lacks it, so the answer is the same for
  // root, who could write the file anyway.
  EXPECT_FALSE(st.owner_write);
  EXPECT_TRUE(st.executable);
}

TEST(FaultyHostFs, FailsTheNthCallAndCountsThemAll) {
  TempDir tmp;
  WriteHostFile(tmp.path() / "file", "abcdef");
  PosixHostFs posix;
  FaultyHostFs hfs(posix);
  const std::string path = (tmp.path() / "file").string();
  int fd = -1;
  ASSERT_EQ(hfs.Open(path, OpenMode::kReadWrite, fd), 0);
  // Counting starts at 1, so the first read passes and the second fails.
  hfs.FailNth(HostOp::kRead, 2, EIO);
  char buf[2];
  size_t done = 0;
  EXPECT_EQ(hfs.Read(fd, buf, 2, done), 0);
  EXPECT_EQ(hfs.Read(fd, buf, 2, done), EIO);
  // The first read left 2 here, so a failing call has to reset the count.
  EXPECT_EQ(done, 0u);
  EXPECT_EQ(hfs.Read(fd, buf, 2, done), 0) << "only the nth call fails";
  // The failed read did not move the file position: "ab" was read before it and "cd" follows.
  EXPECT_EQ(std::string(buf, 2), "cd");
  EXPECT_EQ(hfs.Calls(HostOp::kRead), 3);

  // Unlike FailNth, this holds for call after call until Heal.
  hfs.FailAll(HostOp::kStat, EACCES);
  HostStat st;
  EXPECT_EQ(hfs.Stat(path, st), EACCES);
  EXPECT_EQ(hfs.Stat(path, st), EACCES);
  hfs.Heal();
  EXPECT_EQ(hfs.Stat(path, st), 0);

  // The limit is a total in bytes: the 4-byte write gets 3 through and reports success, and the
  // next one finds nothing left.
  hfs.LimitWrites(3);
  EXPECT_EQ(hfs.Write(fd, "WXYZ", 4, done), 0);
  EXPECT_EQ(done, 3u) << "the write that reaches the limit is short";
  EXPECT_EQ(hfs.Write(fd, "Q", 1, done), ENOSPC);

  hfs.FailNth(HostOp::kClose, 1, EIO);
  EXPECT_EQ(hfs.Close(fd), EIO);
  // A caller must therefore not close again after an error.
  EXPECT_EQ(::fcntl(fd, F_GETFD), -1) << "a failing close still releases the descriptor";
  // The reads stopped at offset 4, so WXY replaces "ef" and adds one byte.
  EXPECT_EQ(ReadHostFile(path), "abcdWXY");
  hfs.ResetCalls();
  EXPECT_EQ(hfs.Calls(HostOp::kRead), 0);
}

// The plan text of the test hook: what it accepts, what it refuses, and the
// trace that lets a test tell which step a numbered call belongs to.
TEST(FaultyHostFs, ArmsAPlanAndTracesTheCalls) {
  struct Case {
    const char* plan;
    bool good;
  };
  // An item is operation:which:error, or the word trace, joined by commas. The error may be a name
  // or a number, calls count from 1 so 0 is refused, and an empty plan is an error as well.
  const Case cases[] = {
      {"write:7:EIO", true},         {"create:2:28", true},
      {"read:all:ENOSPC", true},     {"trace", true},
      {"trace,close:1:EIO", true},   {"write:0:EIO", false},
      {"write:x:EIO", false},        {"write:7", false},
      {"flush:1:EIO", false},        {"write:1:ENOTANERRNO", false},
      {"write:123456789:EIO", false}, {"", false},
  };
  PosixHostFs posix;
  for (const Case& c : cases) {
    FaultyHostFs hfs(posix);
    // Arm returns an empty string when it accepts the plan and a message when it does not.
    EXPECT_EQ(hfs.Arm(c.plan).empty(), c.good) << c.plan;
  }

  TempDir tmp;
  const std::string path = (tmp.path() / "file").string();
  FaultyHostFs hfs(posix);
  ASSERT_EQ(hfs.Arm("trace,write:2:EIO"), "");
  int fd = -1;
  size_t done = 0;
  ASSERT_EQ(hfs.Open(path, OpenMode::kCreate, fd), 0);
  EXPECT_EQ(hfs.Write(fd, "a", 1, done), 0);
  EXPECT_EQ(hfs.Write(fd, "b", 1, done), EIO);
  EXPECT_EQ(hfs.Close(fd), 0);
  // Opening with kCreate counts as a create and as an open, so one call gives two lines. The write
  // that was made to fail is traced like the others.
  const std::vector<std::string> want = {
      "create #1 " + path, "open #1 " + path, "write #1 " + path,
      "write #2 " + path,  "close #1 " + path,
  };
  EXPECT_EQ(hfs.Traced(), want);
  ASSERT_EQ(hfs.Fired().size(), 1u);
  // Fired holds only the calls that the plan made fail, with the system's text for the error.
  EXPECT_EQ(hfs.Fired()[0], "write #2 Input/output error: " + path);
}

}  // namespace
}  // namespace dos::testing
