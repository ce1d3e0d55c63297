// BlockCopy: the same counts, positions and codes as a BlockRead followed by
// a BlockWrite, whether the kernel copies or the bytes pass the buffer.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "drive_fixture.h"

namespace dos::testing {
namespace {

std::string Bytes(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>(i * 13 + i / 256);
  return s;
}

class BlockCopyTest : public DriveTest {
 protected:
  struct Step {
    uint16_t got, wrote, code;
    bool operator==(const Step&) const = default;
  };
  // Copies SRC.DAT to `dest` in blocks of `block` until the source ends (or
  // 10 blocks); each block's counts and code.
  std::vector<Step> Copy(const std::string& dest, uint16_t block) {
    File in, out;
    sys_.SetFileMode(0);
    sys_.Reset(in, "C:\\SRC.DAT");
    EXPECT_EQ(sys_.IOResult(), 0);
    sys_.Rewrite(out, dest);
    EXPECT_EQ(sys_.IOResult(), 0);
    std::vector<Step> steps;
    for (int i = 0; i < 10 && !sys_.Eof(in); ++i) {
      Step s;
      s.wrote = sys_.BlockCopy(in, out, buffer_.data(), block, s.got);
      s.code = sys_.IOResult();
      steps.push_back(s);
    }
    sys_.Close(in);
    sys_.Close(out);
    sys_.IOResult();
    return steps;
  }
  std::vector<char> buffer_ = std::vector<char>(65535);
};

TEST_F(BlockCopyTest, KernelAndBufferGiveTheSameBlocks) {
  struct {
    size_t size;
    std::vector<Step> steps;
  } const cases[] = {
      {0, {}},
      {1, {{1, 1, 0}}},
      {40960, {{40960, 40960, 0}}},
      {40961, {{40960, 40960, 0}, {1, 1, 0}}},
      {100000, {{40960, 40960, 0}, {40960, 40960, 0}, {18080, 18080, 0}}},
  };
  for (bool kernel : {true, false}) {
    if (!kernel) fs_.FailAll(HostOp::kCopyRange, ENOSYS);
    for (const auto& tc : cases) {
      Put("SRC.DAT", Bytes(tc.size));
      EXPECT_EQ(Copy("C:\\DST.DAT", 40960), tc.steps) << kernel << " " << tc.size;
      EXPECT_EQ(Get("DST.DAT"), Bytes(tc.size)) << kernel << " " << tc.size;
    }
    EXPECT_EQ(fs_.Calls(HostOp::kRead) == 0, kernel) << "the kernel copy reads nothing itself";
    fs_.Heal();
    fs_.ResetCalls();
  }
}

TEST_F(BlockCopyTest, AFullDriveWritesShortAndTheSourceMovesOnAsAReadWould) {
  Put("SRC.DAT", Bytes(100000));
  MountDrive('E', 50000);
  const std::vector<Step> want = {{40960, 40960, 0}, {40960, 9040, 0}, {18080, 0, 0}};
  EXPECT_EQ(Copy("E:\\DST.DAT", 40960), want);
  EXPECT_EQ(ReadHostFile(tmp_.path() / "e" / "DST.DAT"), Bytes(100000).substr(0, 50000));

  // A full host disk the same way.
  fs_.LimitWrites(50000);
  EXPECT_EQ(Copy("C:\\DST.DAT", 40960), want);
  fs_.Heal();
  EXPECT_EQ(Get("DST.DAT"), Bytes(100000).substr(0, 50000));
}

TEST_F(BlockCopyTest, Failures) {
  Put("SRC.DAT", Bytes(100000));
  struct {
    const char* name;
    HostOp op;
    int err;
    bool refuse_kernel;
    Step first;
  } const cases[] = {
      {"kernel copy fails", HostOp::kCopyRange, EIO, false, {0, 0, kDiskReadError}},
      {"read fails", HostOp::kRead, EIO, true, {0, 0, kDiskReadError}},
      {"write fails", HostOp::kWrite, EIO, true, {40960, 0, kDiskWriteError}},
  };
  for (const auto& tc : cases) {
    if (tc.refuse_kernel) fs_.FailAll(HostOp::kCopyRange, EXDEV);
    fs_.FailNth(tc.op, 1, tc.err);
    std::vector<Step> steps = Copy("C:\\DST.DAT", 40960);
    fs_.Heal();
    ASSERT_FALSE(steps.empty()) << tc.name;
    EXPECT_EQ(steps[0], tc.first) << tc.name;
  }
  // Files that are not open.
  File in, out;
  uint16_t got = 7;
  EXPECT_EQ(sys_.BlockCopy(in, out, buffer_.data(), 10, got), 0);
  EXPECT_EQ(got, 0);
  EXPECT_EQ(sys_.IOResult(), kFileNotOpen);
}

TEST_F(BlockCopyTest, AReadOnlyDestinationIsRefusedAsAWrite) {
  Put("SRC.DAT", Bytes(10));
  Put("DST.DAT", "old");
  File in, out;
  sys_.SetFileMode(0);
  sys_.Reset(in, "C:\\SRC.DAT");
  sys_.Reset(out, "C:\\DST.DAT");  // mode 0: open for reading only
  ASSERT_EQ(sys_.IOResult(), 0);
  uint16_t got = 0;
  EXPECT_EQ(sys_.BlockCopy(in, out, buffer_.data(), 10, got), 0);
  EXPECT_EQ(got, 10);
  EXPECT_EQ(sys_.IOResult(), kAccessDenied);
  sys_.Close(in);
  sys_.Close(out);
  EXPECT_EQ(Get("DST.DAT"), "old");
}

}  // namespace
}  // namespace dos::testing
