// The locks of a disk image against each other and against QEMU's own
// (qemu-nbd and qemu-io of qemu-utils, when they are installed).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <thread>

#include "platform/host/hostfs.h"
#include "tests/platform/image/image_tools.h"

extern char** environ;

namespace host {
namespace {

using image::testing::MissingTool;
using image::testing::Sh;
using image::testing::TempDir;

class ImageLock : public ::testing::Test {
 protected:
  void SetUp() override {
    img_ = (tmp_.path() / "hd.img").string();
    ASSERT_EQ(Sh(tmp_.path(), "truncate -s 1M hd.img"), 0);
  }
  int Open(OpenMode mode = OpenMode::kReadWrite) {
    int fd = -1;
    EXPECT_EQ(hfs_.Open(img_, mode, fd), 0);
    return fd;
  }
  // qemu-io's exit status running `command` on the image, and its output.
  int QemuIo(const std::string& options, const std::string& command, std::string& out) {
    return Sh(tmp_.path(), "qemu-io -f raw " + options + " -c '" + command + "' hd.img", &out);
  }

  TempDir tmp_;
  std::string img_;
  PosixHostFs hfs_;
};

// Open-file-description locks: two openings in one process conflict as two
// processes would, and the locks go with the opening, not with one of its
// descriptors.
TEST_F(ImageLock, TwoOpeningsInOneProcessKeepEachOtherOut) {
  int a = Open(), b = Open(), c = Open();
  ASSERT_EQ(hfs_.LockImage(a, true, true), 0);
  EXPECT_EQ(hfs_.LockImage(b, true, true), EAGAIN);
  EXPECT_EQ(hfs_.LockImage(b, true, false), EAGAIN);
  EXPECT_EQ(hfs_.LockImage(a, true, true), 0);  // taken again by its holder
  int a2 = -1;
  ASSERT_EQ(hfs_.Dup(a, a2), 0);
  hfs_.Close(a);
  EXPECT_EQ(hfs_.LockImage(b, true, true), EAGAIN);  // still held through a2
  ASSERT_EQ(hfs_.LockImage(a2, false, true), 0);
  ASSERT_EQ(hfs_.LockImage(b, true, true), 0);
  ASSERT_EQ(hfs_.LockImage(b, false, true), 0);

  // Readers share the image with each other, and keep writers out.
  int r = Open(OpenMode::kRead);
  ASSERT_EQ(hfs_.LockImage(r, true, false), 0);
  ASSERT_EQ(hfs_.LockImage(b, true, false), 0);
  EXPECT_EQ(hfs_.LockImage(c, true, true), EAGAIN);
  // A reader that fails to become a writer holds nothing after.
  EXPECT_EQ(hfs_.LockImage(b, true, true), EAGAIN);
  ASSERT_EQ(hfs_.LockImage(r, false, false), 0);
  EXPECT_EQ(hfs_.LockImage(c, true, true), 0);
  for (int fd : {a2, b, c, r}) hfs_.Close(fd);
}

TEST_F(ImageLock, QemuRefusesTheImageWhileWeHoldIt) {
  if (std::string t = MissingTool({"qemu-io"}); !t.empty()) GTEST_SKIP() << "needs " << t;
  std::string out;
  for (bool write : {true, false}) {
    SCOPED_TRACE(write ? "our writer" : "our reader");
    int fd = Open();
    ASSERT_EQ(hfs_.LockImage(fd, true, write), 0);
    EXPECT_NE(QemuIo("", "write 0 512", out), 0) << out;
    EXPECT_NE(out.find("Failed to get \"write\" lock"), std::string::npos) << out;
    EXPECT_EQ(QemuIo("-r", "read 0 512", out), 0) << out;  // consistent reads are shared
    ASSERT_EQ(hfs_.LockImage(fd, false, write), 0);
    EXPECT_EQ(QemuIo("", "write 0 512", out), 0) << out;
    hfs_.Close(fd);
  }
}

TEST_F(ImageLock, WeRefuseTheImageWhileQemuHoldsIt) {
  if (std::string t = MissingTool({"qemu-nbd"}); !t.empty()) GTEST_SKIP() << "needs " << t;
  std::string sock = (tmp_.path() / "nbd.sock").string();
  posix_spawn_file_actions_t acts;
  posix_spawn_file_actions_init(&acts);
  posix_spawn_file_actions_addopen(&acts, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&acts, 2, "/dev/null", O_WRONLY, 0);
  const char* argv[] = {"qemu-nbd", "-f", "raw", "-k", sock.c_str(), img_.c_str(), nullptr};
  pid_t pid = -1;
  ASSERT_EQ(posix_spawnp(&pid, "qemu-nbd", &acts, nullptr, const_cast<char**>(argv), environ), 0);
  posix_spawn_file_actions_destroy(&acts);
  struct Ender {  // qemu-nbd ends with the test, whichever way the test ends
    pid_t pid;
    void End() {
      if (pid <= 0) return;
      ::kill(pid, SIGTERM);
      int status = 0;
      ::waitpid(pid, &status, 0);
      pid = -1;
    }
    ~Ender() { End(); }
  } nbd{pid};

  int fd = Open();
  // qemu-nbd takes its locks when it has opened the image: wait for them.
  int err = 0;
  for (int i = 0; i < 200; ++i) {
    err = hfs_.LockImage(fd, true, true);
    if (err != 0) break;
    ASSERT_EQ(hfs_.LockImage(fd, false, true), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_EQ(err, EAGAIN);
  EXPECT_EQ(hfs_.LockImage(fd, true, false), EAGAIN);

  nbd.End();
  EXPECT_EQ(hfs_.LockImage(fd, true, true), 0);
  hfs_.Close(fd);
}

TEST_F(ImageLock, TheFaultyWrapperCountsAndFailsIt) {
  FaultyHostFs faulty(hfs_);
  int fd = -1;
  ASSERT_EQ(faulty.Open(img_, OpenMode::kReadWrite, fd), 0);
  ASSERT_EQ(faulty.Arm("lockimage:2:EAGAIN"), "");
  EXPECT_EQ(faulty.LockImage(fd, true, true), 0);
  EXPECT_EQ(faulty.LockImage(fd, false, true), EAGAIN);
  EXPECT_EQ(faulty.Calls(HostOp::kLockImage), 2);
  ASSERT_EQ(faulty.Fired().size(), 1u);
  EXPECT_NE(faulty.Fired()[0].find("lockimage #2"), std::string::npos);
  // The injected failure never reached the host: the lock is still held.
  int other = Open();
  EXPECT_EQ(hfs_.LockImage(other, true, true), EAGAIN);
  hfs_.Close(other);
  faulty.Close(fd);
}

}  // namespace
}  // namespace host
