// The copy in runs of blocks against the copy of one block after another,
// through the whole installation: for file sizes at the block and run
// boundaries, a size= drive or a host disk that fills up, a bad spot in a
// file, a failure at every nth host call and a Ctrl-Break at every point the
// console looks for one, the same files, the same screen and the same
// frames, picture by picture.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "install_fixture.h"
#include "installer/install/install_impl.h"

namespace {

using qitest::Bytes;
namespace fs = std::filesystem;
constexpr int64_t kBlock = 40960;
constexpr int64_t kRun = 8 * kBlock;

// Every picture the console hands over, and Ctrl-Break at the nth look.
class Recorder : public console::Display {
 public:
  void Present(const console::Cells& cells, int x, int y) override {
    std::string s;
    for (const console::Cell& c : cells) s += {static_cast<char>(c.ch), static_cast<char>(c.attr)};
    frames.push_back(std::hash<std::string>{}(s + static_cast<char>(x) + static_cast<char>(y)));
  }
  void Beep() override {}
  bool PollBreak() override { return ++polls == break_at; }
  std::vector<size_t> frames;  // a hash of each
  int polls = 0;
  int break_at = -1;
};

class RunsTest : public qitest::InstallTest {
 protected:
  struct Outcome {
    int exit = 0;
    std::vector<std::string> files;  // "NAME=bytes" of the target
    std::string record;
    size_t screen = 0;  // a hash of the cells
    std::vector<size_t> frames;
    int polls = 0;
    bool operator==(const Outcome&) const = default;
  };

  void SetUp() override {
    InstallTest::SetUp();
    const int64_t sizes[] = {
        0, 1, kBlock - 1, kBlock, kBlock + 1, kRun - 1, kRun, kRun + 1, 2 * kRun + 3 * kBlock + 7};
    int i = 0;
    for (int64_t n : sizes) {
      Put("dist/F" + std::to_string(10 + i) + ".DAT", Bytes(static_cast<size_t>(n), i));
      total_ += n;
      ++i;
    }
    List({"*.DAT"});
  }
  void TearDown() override {
    installer::install::SetRunBlocks(8);
    console().SetClock([] { return console::Console::Clock::now(); });
    console().Attach(static_cast<console::Display*>(nullptr));
    InstallTest::TearDown();
  }

  // One installation to `target` (host folder `dir`) in runs of `run`
  // blocks, after `arm` readied the host, from the same start every time.
  Outcome Install(int run, const std::string& target, const std::string& dir,
                  const std::function<void()>& arm, int break_at = -1) {
    fs::remove_all(Host(dir));
    fs::create_directories(Host(dir));
    fs::remove(Host("c/QUORVANE.CFG/QUORVANE.SET"));
    sys().RecountDrives();
    // A break ends the program wherever it is: the next run starts in the
    // source again.
    sys().SetDriveDir('C', "");
    sys().SetDriveDir('D', "");
    sys().SetCurrentDrive('D');
    console().Reset();
    installer::ResetGlobals();
    installer::InitMessages();
    installer::LangIndex = 1;
    installer::StartUp();
    installer::install::SetRunBlocks(run);
    Recorder rec;
    rec.break_at = break_at;
    // Every look at the clock finds a frame due and a break to poll for.
    now_ = {};
    console().SetClock([this] { return now_ += std::chrono::milliseconds(20); });
    console().Attach(&rec);
    arm();
    Outcome o;
    o.exit = InstallTo(target);
    fs().Heal();
    spots().Heal();
    console().Attach(static_cast<console::Display*>(nullptr));
    sys().CloseAll();  // as the program's end does
    for (const auto& e : fs::recursive_directory_iterator(Host(dir)))
      if (e.is_regular_file())
        o.files.push_back(fs::relative(e.path(), Host(dir)).string() + "=" +
                          Get(dir + "/" + fs::relative(e.path(), Host(dir)).string()));
    std::sort(o.files.begin(), o.files.end());
    o.record = Get("c/QUORVANE.CFG/QUORVANE.SET");
    std::string cells;
    for (const console::Cell& c : console().cells())
      cells += {static_cast<char>(c.ch), static_cast<char>(c.attr)};
    o.screen = std::hash<std::string>{}(cells);
    o.frames = std::move(rec.frames);
    o.polls = rec.polls;
    return o;
  }
  int InstallTo(const std::string& target) {
    Type("y" + std::string(12, '\b') + target + "\r");
    return Run([&] { installer::InstallGame(false); });
  }
  // The same installation block by block and in runs of 8 and 32 blocks.
  Outcome Compare(const std::string& what, const std::function<void()>& arm,
                  const std::string& target = "C:\\QUORVANE", const std::string& dir = "c/QUORVANE",
                  int break_at = -1) {
    Outcome want = Install(1, target, dir, arm, break_at);
    for (int run : {8, 32}) {
      Outcome got = Install(run, target, dir, arm, break_at);
      EXPECT_EQ(got.exit, want.exit) << what << ", runs of " << run;
      EXPECT_TRUE(got.files == want.files) << what << ", runs of " << run << ": "
                                           << Sizes(got.files) << " against " << Sizes(want.files);
      EXPECT_EQ(got.record, want.record) << what << ", runs of " << run;
      EXPECT_EQ(got.screen, want.screen) << what << ", runs of " << run;
      EXPECT_EQ(got.frames.size(), want.frames.size()) << what << ", runs of " << run;
      EXPECT_TRUE(got.frames == want.frames)
          << what << ", runs of " << run << ": frame "
          << std::mismatch(got.frames.begin(), got.frames.end(), want.frames.begin(),
                           want.frames.end())
                     .first -
                 got.frames.begin()
          << " differs";
      EXPECT_EQ(got.polls, want.polls) << what << ", runs of " << run;
    }
    return want;
  }
  static std::string Sizes(const std::vector<std::string>& files) {
    std::string s;
    for (const std::string& f : files)
      s += f.substr(0, f.find('=')) + ":" + std::to_string(f.size() - f.find('=') - 1) + " ";
    return s;
  }
  int64_t total_ = 0;
  console::Console::Clock::time_point now_{};
};

TEST_F(RunsTest, TheWholeListKernelAndBuffer) {
  Outcome o = Compare("kernel copies", [] {});
  EXPECT_EQ(o.exit, 3) << "complete: the completion box waits for its key";
  EXPECT_EQ(o.files.size(), 9u);
  EXPECT_EQ(o.record, "C:\\QUORVANE\\");
  EXPECT_GT(o.frames.size(), 20u);
  Compare("through the buffer", [&] { fs().FailAll(host::HostOp::kCopyRange, ENOSYS); });
}

TEST_F(RunsTest, ADriveThatFillsUp) {
  std::vector<int64_t> fulls = {0, 1, kBlock - 1, kBlock, kBlock + 1, kRun, kRun + 1};
  // Inside and at the edges of the runs of the last, largest file.
  const int64_t last = total_ - (2 * kRun + 3 * kBlock + 7);
  for (int64_t off : {int64_t{0}, kBlock, kRun - 1, kRun, kRun + kBlock + 5, 2 * kRun + 1})
    fulls.push_back(last + off);
  char letter = 'E';
  for (int64_t full : fulls) {
    const std::string what = "full at " + std::to_string(full);
    const std::string dir(1, static_cast<char>(letter + 32));
    Mount(letter, dir, full);
    Outcome o = Compare(
        what + " (size=)", [] {}, std::string(1, letter) + ":\\", dir);
    EXPECT_EQ(o.exit, -1) << what << ": incomplete, no completion box";
    Compare(what + " (host disk)", [&] { fs().LimitWrites(full); });
    ++letter;
  }
}

TEST_F(RunsTest, ABadSpot) {
  const int64_t size = 2 * kRun + 3 * kBlock + 7;
  struct Bad {
    int64_t off;  // into the block
    int err, times;
  } const bads[] = {{0, EIO, -1}, {0, ENOSPC, -1}, {0, EXDEV, -1}, {0, EXDEV, 1}, {100, EIO, -1}};
  for (int64_t b = 0; b * kBlock < size; ++b)
    for (const Bad& bad : bads) {
      const int64_t at = b * kBlock + bad.off;
      Compare("bad at " + std::to_string(at) + " errno " + std::to_string(bad.err) + " times " +
                  std::to_string(bad.times),
              [&] { spots().Spot("F18.DAT", at, bad.err, bad.times); });
    }
}

TEST_F(RunsTest, EveryNthCallOfTheOtherKinds) {
  for (host::HostOp op : {host::HostOp::kOpen, host::HostOp::kCreate, host::HostOp::kClose,
                          host::HostOp::kRead, host::HostOp::kWrite, host::HostOp::kMkdir}) {
    Install(1, "C:\\QUORVANE", "c/QUORVANE", [&] { fs().ResetCalls(); });
    const int calls = fs().Calls(op);
    Install(8, "C:\\QUORVANE", "c/QUORVANE", [&] { fs().ResetCalls(); });
    ASSERT_EQ(fs().Calls(op), calls) << static_cast<int>(op);
    for (int n = 1; n <= calls; ++n)
      Compare("call " + std::to_string(n) + " of kind " + std::to_string(static_cast<int>(op)),
              [&] { fs().FailNth(op, n, EIO); });
  }
}

// A break seen at any of the console's looks while the files are copied:
// the destination holds the blocks shown, no more. (From the first look
// after the last block back to the one before the first file was made.)
TEST_F(RunsTest, ABreakAtEveryLookOfTheCopy) {
  const int polls = Install(1, "C:\\QUORVANE", "c/QUORVANE", [] {}).polls;
  // The first look after the last block: the boxes drawn after it look
  // once a character.
  auto whole = [&](int k) {
    int64_t n = 0;
    for (const std::string& f : Install(
                                    1, "C:\\QUORVANE", "c/QUORVANE", [] {}, k)
                                    .files)
      n += static_cast<int64_t>(f.size() - f.find('=') - 1);
    return n == total_;
  };
  int lo = 1, hi = polls;
  while (lo < hi) {
    const int mid = (lo + hi) / 2;
    if (whole(mid)) {
      hi = mid;
    } else {
      lo = mid + 1;
    }
  }
  int looks = 0;
  for (int k = lo; k > 0; --k) {
    Outcome o = Compare(
        "break at look " + std::to_string(k), [] {}, "C:\\QUORVANE", "c/QUORVANE", k);
    EXPECT_EQ(o.exit, 255) << k << " of " << polls << ", first whole " << lo;
    if (o.files.empty()) break;
    ++looks;
  }
  EXPECT_GT(looks, 60) << "two bars for each of the 36 blocks, and the names";
  EXPECT_LT(looks, 200) << polls;
}

}  // namespace
