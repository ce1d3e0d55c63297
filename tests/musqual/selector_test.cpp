// musqual in-process: the command line, and host failures at every step of a
// copy, each of which must leave the old destination whole and no temporary
// file behind.
#include "musqual/selector.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/dos/dos.h"
#include "tests/platform/dos/drive_fixture.h"

namespace dos::testing {
namespace {

TEST(SetName, OneArgumentOnOrOffInAnyCase) {
  struct Case {
    std::vector<std::string> args;
    const char* set;
  };
  const Case cases[] = {
      {{"ON"}, "OMD"},  {{"on"}, "OMD"}, {{"On"}, "OMD"},   {{"oN"}, "OMD"},     {{"OFF"}, "MSD"},
      {{"oFf"}, "MSD"}, {{}, ""},        {{"ON", "x"}, ""}, {{"ON", "ON"}, ""},  {{"YES"}, ""},
      {{"--help"}, ""}, {{""}, ""},      {{"ON "}, ""},     {{"O\xC3\x91"}, ""}, {{"ONN"}, ""},
  };
  for (const Case& c : cases) {
    std::string what;
    for (const std::string& a : c.args) what += "[" + a + "]";
    EXPECT_EQ(musqual::SetName(c.args), c.set) << what;
  }
}

// Reads back what a run wrote to a stream.
std::string Drain(std::FILE* f) {
  std::string s;
  std::rewind(f);
  for (int c; (c = std::fgetc(f)) != EOF;) s += static_cast<char>(c);
  return s;
}

class CopySetTest : public DriveTest {
 protected:
  CopySetTest() : out_(std::tmpfile()), err_(std::tmpfile()) {
    dos::Install(&sys_);
    big_.resize(100000);
    for (size_t i = 0; i < big_.size(); ++i) big_[i] = static_cast<char>(i * 7 + i / 256);
  }
  ~CopySetTest() override {
    dos::Install(nullptr);
    std::fclose(out_);
    std::fclose(err_);
  }
  int Run(const char* set) { return musqual::CopySet(set, out_, err_); }

  std::FILE* out_;
  std::FILE* err_;
  std::string big_;
};

TEST_F(CopySetTest, AFailedCopyLeavesTheOldFileAndNoTemporaryFile) {
  struct Case {
    const char* what;
    std::function<void()> arm;
    const char* reason;
    bool b_copied = true;
  };
  // A.OMD comes first and meets the fault; B.OMD after it.
  const Case cases[] = {
      {"source cannot be opened", [&] { fs_.FailNth(host::HostOp::kOpen, 1, EACCES); },
       "access denied"},
      // The search yields every entry, and a directory is not opened as a file.
      {"source is a directory",
       [&] {
         fs::remove(C("OMD/A.OMD"));
         fs::create_directory(C("OMD/A.OMD"));
       },
       "access denied"},
      {"first read fails", [&] { fs_.FailNth(host::HostOp::kRead, 1, EIO); }, "disk read error"},
      {"a later read fails", [&] { fs_.FailNth(host::HostOp::kRead, 2, EIO); }, "disk read error"},
      {"temporary file cannot be made", [&] { fs_.FailNth(host::HostOp::kOpen, 2, EROFS); },
       "cannot make a temporary file: write-protected disk"},
      {"write fails", [&] { fs_.FailNth(host::HostOp::kWrite, 2, EIO); }, "disk write error"},
      {"disk fills up", [&] { fs_.LimitWrites(40000); }, "disk full", false},
      {"closing the copy fails", [&] { fs_.FailNth(host::HostOp::kClose, 2, EIO); },
       "disk write error"},
      {"rename fails", [&] { fs_.FailNth(host::HostOp::kRename, 1, EIO); }, "access denied"},
  };
  for (const Case& c : cases) {
    fs::remove_all(C("OMD"));
    Put("OMD/A.OMD", big_);
    Put("OMD/B.OMD", "new b");
    Put("A.MSD", "old a");
    Put("B.MSD", "old b");
    std::fflush(out_);
    ASSERT_EQ(::ftruncate(fileno(out_), 0), 0);
    ASSERT_EQ(::ftruncate(fileno(err_), 0), 0);
    std::rewind(out_);
    std::rewind(err_);
    c.arm();
    EXPECT_EQ(Run("OMD"), musqual::kExitFailed) << c.what;
    fs_.Heal();
    EXPECT_EQ(Drain(out_), "..\r\n") << c.what;
    std::string want = std::string("musqual: cannot copy OMD\\A.OMD to A.MSD: ") + c.reason + "\n";
    if (!c.b_copied)
      want += std::string("musqual: cannot copy OMD\\B.OMD to B.MSD: ") + c.reason + "\n";
    EXPECT_EQ(Drain(err_), want) << c.what;
    EXPECT_EQ(Get("A.MSD"), "old a") << c.what;
    EXPECT_EQ(Get("B.MSD"), c.b_copied ? "new b" : "old b") << c.what;
    EXPECT_EQ(HostNames(c_), (std::vector<std::string>{"A.MSD", "B.MSD", "OMD"})) << c.what;
  }
}

TEST_F(CopySetTest, ASetDirectoryThatCannotBeReadIsAFailure) {
  // Listings: the root to find OMD, then OMD. Stats: the root before its
  // listing, OMD as it is found, then the set file.
  struct Case {
    const char* what;
    host::HostOp op;
    int nth;
    int err;
    int exit;
    const char* err_text;
  } const cases[] = {
      {"OMD may not be listed", host::HostOp::kList, 2, EACCES, musqual::kExitFailed,
       "musqual: cannot search OMD\\*.OMD: read fault\n"},
      {"a set file may not be looked at", host::HostOp::kLstat, 3, EACCES, musqual::kExitFailed,
       "musqual: cannot search OMD\\*.OMD: read fault\n"},
      {"OMD is gone", host::HostOp::kList, 2, ENOENT, musqual::kExitOk, ""},
  };
  Put("OMD/A.OMD", "new a");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Put("A.MSD", "old a");
    System sys(fs_);  // nothing listed yet
    ASSERT_EQ(sys.Mount({'C', c_.string(), -1, false}), "");
    dos::Install(&sys);
    ASSERT_EQ(::ftruncate(fileno(out_), 0), 0);
    ASSERT_EQ(::ftruncate(fileno(err_), 0), 0);
    std::rewind(out_);
    std::rewind(err_);
    fs_.FailNth(c.op, c.nth, c.err);
    EXPECT_EQ(Run("OMD"), c.exit);
    fs_.Heal();
    dos::Install(&sys_);
    EXPECT_EQ(Drain(out_), "\r\n");
    EXPECT_EQ(Drain(err_), c.err_text);
    EXPECT_EQ(Get("A.MSD"), "old a");
  }
}

TEST_F(CopySetTest, ATemporaryNameInUseIsLeftAlone) {
  char taken[13];
  std::snprintf(taken, sizeof taken, "QI%06u.TMP", static_cast<unsigned>(::getpid()) % 1000000);
  Put(taken, "someone else's");
  HeldFile in_use(C(taken));
  Put("OMD/A.OMD", big_);
  EXPECT_EQ(Run("OMD"), musqual::kExitOk);
  EXPECT_EQ(Get(taken), "someone else's");
  EXPECT_EQ(Get("A.MSD"), big_);
  EXPECT_EQ(HostNames(c_), (std::vector<std::string>{"A.MSD", "OMD", taken}));
}

// Counts the host listings of each directory, and lets the durability calls
// cost nothing: what is counted is how often a run lists, whatever the disk.
class ListCountingFs final : public host::ForwardingHostFs {
 public:
  using host::ForwardingHostFs::ForwardingHostFs;
  std::map<std::string, int> lists;

  int List(const std::string& dir, std::vector<host::HostEntry>& out) override {
    ++lists[dir];
    return inner_.List(dir, out);
  }
  int Fsync(int) override { return 0; }
  int SyncDir(const std::string&) override { return 0; }
  int SyncFs(const std::string&) override { return 0; }
};

TEST_F(CopySetTest, TheGrowingGameDirectoryIsNotListedAgainForEveryLookup) {
  // Each file adds a scratch file to the game's directory and renames it:
  // if those changes made every later lookup list the directory again, a
  // run would cost the square of its files.
  constexpr int kFiles = 400;
  for (int i = 0; i < kFiles; ++i) Put("OMD/S" + std::to_string(i) + ".OMD", std::to_string(i));
  LetTimesSettle(c_);
  ListCountingFs counting(posix_);
  System sys(counting);
  ASSERT_EQ(sys.Mount({'C', c_.string(), -1, false}), "");
  dos::Install(&sys);
  const std::string root = fs::canonical(c_).string();
  for (const char* round : {"new files", "replacing them"}) {
    SCOPED_TRACE(round);
    counting.lists.clear();
    ASSERT_EQ(::ftruncate(fileno(out_), 0), 0);
    std::rewind(out_);
    EXPECT_EQ(Run("OMD"), musqual::kExitOk);
    EXPECT_EQ(Drain(out_), std::string(kFiles, '.') + "\r\n");
    const std::string last = std::to_string(kFiles - 1);
    EXPECT_EQ(Get(std::string(1, 'S') + last + ".MSD"), last);
    EXPECT_LE(counting.lists[root], kFiles + 10);
    EXPECT_LE(counting.lists[root + "/OMD"], 1) << "the search lists the set once";
  }
  EXPECT_EQ(HostNames(c_).size(), kFiles + 1u) << "no scratch file left";
}

TEST_F(CopySetTest, AChangeMadeOutsideBetweenTwoRunsIsSeen) {
  // The same System runs twice, so the second run may answer from what the
  // first one kept. In between, something else changes the game's
  // directory: at once, within the clock step of the first run's last
  // change there (seen once that step is over), or later.
  char scratch[13];
  std::snprintf(scratch, sizeof scratch, "QI%06u.TMP", static_cast<unsigned>(::getpid()) % 1000000);
  std::optional<HeldFile> held;
  struct Case {
    const char* what;
    std::function<void()> change;
    std::function<void()> check;
  };
  const Case cases[] = {
      {"a music file made in another case: replaced, not doubled",
       [&] {
         Put("OMD/C.OMD", "new c");
         Put("c.msd", "old c");
       },
       [&] {
         EXPECT_EQ(Get("c.msd"), "new c");
         EXPECT_FALSE(Exists("C.MSD"));
       }},
      {"the scratch name taken by a live run: left alone",
       [&] {
         Put(scratch, "someone else's");
         held.emplace(C(scratch));
       },
       [&] { EXPECT_EQ(Get(scratch), "someone else's"); }},
      {"a music file removed: made again", [&] { fs::remove(C("A.MSD")); },
       [&] { EXPECT_EQ(Get("A.MSD"), "new a"); }},
  };
  for (bool at_once : {true, false}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (at_once ? ", at once" : ", later"));
      fs::remove_all(C("OMD"));
      for (const fs::path& p : fs::directory_iterator(c_)) fs::remove_all(p);
      Put("OMD/A.OMD", "new a");
      Put("OMD/B.OMD", "new b");
      LetTimesSettle(c_);
      System sys(fs_);
      ASSERT_EQ(sys.Mount({'C', c_.string(), -1, false}), "");
      dos::Install(&sys);
      ASSERT_EQ(Run("OMD"), musqual::kExitOk);
      if (!at_once) LetTimesSettle(c_);
      c.change();
      if (at_once) LetTimesSettle(c_);
      EXPECT_EQ(Run("OMD"), musqual::kExitOk);
      c.check();
      held.reset();
      EXPECT_EQ(Get("B.MSD"), "new b");
      dos::Install(&sys_);
    }
  }
}

}  // namespace
}  // namespace dos::testing
