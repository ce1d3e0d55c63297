// BlockCopy: the same counts, positions and codes as a BlockRead followed by
// a BlockWrite, whether the kernel copies or the bytes pass the buffer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <string>
#include <vector>

#include "bad_spot_fs.h"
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
    EXPECT_EQ(sys_.IOResult(), kOk);
    sys_.Rewrite(out, dest);
    EXPECT_EQ(sys_.IOResult(), kOk);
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
      {1, {{1, 1, kOk}}},
      {40960, {{40960, 40960, kOk}}},
      {40961, {{40960, 40960, kOk}, {1, 1, kOk}}},
      {100000, {{40960, 40960, kOk}, {40960, 40960, kOk}, {18080, 18080, kOk}}},
  };
  for (bool kernel : {true, false}) {
    if (!kernel) fs_.FailAll(host::HostOp::kCopyRange, ENOSYS);
    for (const auto& tc : cases) {
      Put("SRC.DAT", Bytes(tc.size));
      EXPECT_EQ(Copy("C:\\DST.DAT", 40960), tc.steps) << kernel << " " << tc.size;
      EXPECT_EQ(Get("DST.DAT"), Bytes(tc.size)) << kernel << " " << tc.size;
    }
    EXPECT_EQ(fs_.Calls(host::HostOp::kRead) == 0, kernel)
        << "the kernel copy reads nothing itself";
    fs_.Heal();
    fs_.ResetCalls();
  }
}

TEST_F(BlockCopyTest, AFullDriveWritesShortAndTheSourceMovesOnAsAReadWould) {
  Put("SRC.DAT", Bytes(100000));
  MountDrive('E', 50000);
  const std::vector<Step> want = {{40960, 40960, kOk}, {40960, 9040, kOk}, {18080, 0, kOk}};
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
    host::HostOp op;
    int err;
    bool refuse_kernel;
    Step first;
  } const cases[] = {
      {"kernel copy fails", host::HostOp::kCopyRange, EIO, false, {0, 0, kDiskReadError}},
      {"read fails", host::HostOp::kRead, EIO, true, {0, 0, kDiskReadError}},
      {"write fails", host::HostOp::kWrite, EIO, true, {40960, 0, kDiskWriteError}},
  };
  for (const auto& tc : cases) {
    if (tc.refuse_kernel) fs_.FailAll(host::HostOp::kCopyRange, EXDEV);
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
  ASSERT_EQ(sys_.IOResult(), kOk);
  uint16_t got = 0;
  EXPECT_EQ(sys_.BlockCopy(in, out, buffer_.data(), 10, got), 0);
  EXPECT_EQ(got, 10);
  EXPECT_EQ(sys_.IOResult(), kAccessDenied);
  sys_.Close(in);
  sys_.Close(out);
  EXPECT_EQ(Get("DST.DAT"), "old");
}

// BlockCopyRun against the BlockCopy calls it stands for: for every file
// size, run length, drive capacity, full host disk and bad spot, the same
// steps (counts and codes), the same destination, the same source position
// and the same room left on the drive.
class BlockCopyRunTest : public ::testing::Test {
 protected:
  static constexpr uint16_t kBlock = 40960;
  static constexpr int64_t kRun = 8 * kBlock;

  BlockCopyRunTest() {
    fs::create_directories(tmp_.path() / "c");
    EXPECT_EQ(sys_.Mount({'C', (tmp_.path() / "c").string(), -1, false}), "");
    sys_.SetCurrentDrive('C');
  }

  struct Outcome {
    std::vector<BlockStep> steps;
    std::string dest;
    std::string rest;  // what a read from the source's position brings
    uint16_t rest_code = kOk;
    int64_t room = 0;  // bytes a write of a new file still puts on the drive
    std::vector<uint16_t> open_codes;
    bool operator==(const Outcome&) const = default;
  };
  // How the blocks are copied: one BlockCopy after another, each call of
  // the layer copying up to `blocks`, as the installer does.
  Outcome Copy(char drive, int run, int blocks) {
    const std::string dir = std::string(1, drive) + ":\\";
    File in, out;
    Outcome o;
    sys_.SetFileMode(0);
    sys_.Reset(in, "C:\\SRC.DAT");
    o.open_codes.push_back(sys_.IOResult());
    sys_.Rewrite(out, dir + "DST.DAT");
    o.open_codes.push_back(sys_.IOResult());
    std::vector<BlockStep> steps(static_cast<size_t>(run));
    for (bool go_on = true; go_on && static_cast<int>(o.steps.size()) < blocks;) {
      const int n = std::min(run, blocks - static_cast<int>(o.steps.size()));
      int done;
      if (run == 1) {
        steps[0].wrote = sys_.BlockCopy(in, out, buffer_.data(), kBlock, steps[0].got);
        steps[0].code = sys_.IOResult();
        done = 1;
      } else {
        done = sys_.BlockCopyRun(in, out, buffer_.data(), kBlock, n, steps.data());
        EXPECT_EQ(sys_.IOResult(), done > 0 ? steps[done - 1].code : 0);
      }
      EXPECT_LE(done, n);
      for (int i = 0; i < done; ++i) {
        o.steps.push_back(steps[i]);
        go_on = steps[i].code == kOk && steps[i].got > 0;
        EXPECT_TRUE(go_on || i == done - 1) << "a run goes on after a block that ends the copy";
      }
      if (done < n) {
        EXPECT_FALSE(go_on) << "a run ended early";
      }
    }
    spots_.Heal();
    fs_.Heal();
    o.rest.resize(3 * kBlock);
    o.rest.resize(sys_.BlockRead(in, o.rest.data(), static_cast<uint16_t>(3 * kBlock / 2)));
    o.rest_code = sys_.IOResult();
    sys_.Close(in);
    sys_.Close(out);
    sys_.IOResult();
    o.dest = ReadHostFile(tmp_.path() / std::string(1, static_cast<char>(drive + 32)) / "DST.DAT");
    File probe;
    sys_.Rewrite(probe, dir + "ROOM.DAT");
    o.room = sys_.BlockWrite(probe, buffer_.data(), 65535);
    sys_.Close(probe);
    sys_.Erase(dir + "ROOM.DAT");
    sys_.Erase(dir + "DST.DAT");
    sys_.IOResult();
    return o;
  }
  // The same copy block by block and in runs of 2, 8 and 32 blocks, each
  // after `arm` set up the host alike.
  void Compare(const std::string& what, char drive, int blocks, const std::function<void()>& arm) {
    arm();
    const Outcome want = Copy(drive, 1, blocks);
    for (int run : {2, 8, 32}) {
      arm();
      EXPECT_EQ(Copy(drive, run, blocks), want) << what << ", runs of " << run;
    }
  }
  void Source(size_t size) { WriteHostFile(tmp_.path() / "c" / "SRC.DAT", Bytes(size)); }
  char Drive(int64_t capacity) {
    const char letter = next_drive_++;
    fs::path dir = tmp_.path() / std::string(1, static_cast<char>(letter + 32));
    fs::create_directories(dir);
    EXPECT_EQ(sys_.Mount({letter, dir.string(), capacity, false}), "");
    return letter;
  }

  static constexpr size_t kSizes[] = {0,
                                      1,
                                      40959,
                                      40960,
                                      40961,
                                      kRun - 1,
                                      kRun,
                                      kRun + 1,
                                      2 * kRun + 77,
                                      3 * kRun,
                                      kRun + kBlock * 3};
  TempDir tmp_;
  host::PosixHostFs posix_;
  qitest::BadSpotFs spots_{posix_};
  host::FaultyHostFs fs_{spots_};
  System sys_{fs_};
  std::vector<char> buffer_ = std::vector<char>(65535);
  char next_drive_ = 'E';
};

TEST_F(BlockCopyRunTest, SizesKernelAndBuffer) {
  for (size_t size : kSizes) {
    Source(size);
    // As many blocks as the file has, and more (the blocks past the end).
    const int blocks = static_cast<int>(size / kBlock) + 2;
    Compare("size " + std::to_string(size), 'C', blocks, [] {});
    Compare("size " + std::to_string(size) + " without kernel copies", 'C', blocks,
            [&] { fs_.FailAll(host::HostOp::kCopyRange, ENOSYS); });
  }
}

TEST_F(BlockCopyRunTest, AFullDriveOrDisk) {
  const size_t size = 3 * kRun + 5;
  Source(size);
  const int blocks = static_cast<int>(size / kBlock) + 2;
  for (int64_t full : {int64_t{0}, int64_t{1}, int64_t{kBlock} - 1, int64_t{kBlock},
                       int64_t{kBlock} + 1, kRun - 1, kRun, kRun + 1, 2 * kRun + 3 * kBlock + 17,
                       static_cast<int64_t>(size) - 1, static_cast<int64_t>(size)}) {
    const std::string what = "full at " + std::to_string(full);
    const char drive = Drive(full);
    Compare(what + " (size=)", drive, blocks, [] {});
    Compare(what + " (host)", 'C', blocks, [&] { fs_.LimitWrites(full); });
    Compare(what + " (size=, without kernel copies)", drive, blocks,
            [&] { fs_.FailAll(host::HostOp::kCopyRange, ENOSYS); });
  }
}

TEST_F(BlockCopyRunTest, ABadSpot) {
  const size_t size = 2 * kRun + 3 * kBlock + 9;
  Source(size);
  const int blocks = static_cast<int>(size / kBlock) + 2;
  std::vector<int64_t> spots;
  for (int64_t b = 0; b * kBlock <= static_cast<int64_t>(size); ++b)
    for (int64_t off : {int64_t{0}, int64_t{1}, int64_t{kBlock} / 2})
      spots.push_back(b * kBlock + off);
  for (int64_t at : spots)
    for (int err : {EIO, ENOSPC, EXDEV, ENOSYS})
      for (int times : {1, -1}) {
        const std::string what = "bad at " + std::to_string(at) + " errno " + std::to_string(err) +
                                 " times " + std::to_string(times);
        Compare(what, 'C', blocks, [&] { spots_.Spot("SRC.DAT", at, err, times); });
      }
}

// The calls that are not the copy's own fail alike whichever way it goes.
// (Not the lookups' listings and stats: how many of them reach the host
// depends on the time since a directory last changed.)
TEST_F(BlockCopyRunTest, EveryNthCallOfTheOtherKinds) {
  Source(2 * kRun + 100);
  const int blocks = 20;
  for (host::HostOp op : {host::HostOp::kOpen, host::HostOp::kCreate, host::HostOp::kRead,
                          host::HostOp::kWrite, host::HostOp::kClose}) {
    fs_.ResetCalls();
    Copy('C', 1, blocks);
    const int calls = fs_.Calls(op);
    fs_.ResetCalls();
    Copy('C', 8, blocks);
    ASSERT_EQ(fs_.Calls(op), calls) << static_cast<int>(op);
    for (int n = 1; n <= calls; ++n)
      Compare("call " + std::to_string(n) + " of kind " + std::to_string(static_cast<int>(op)), 'C',
              blocks, [&] { fs_.FailNth(op, n, EIO); });
  }
}

}  // namespace
}  // namespace dos::testing
