// Scratch files between runs: what the cleaning of a directory removes and
// what it leaves, the mark that keeps a live run's scratch file, and the
// moments when a creator and a cleaner meet.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "platform/dos/dos.h"
#include "platform/dos/replace.h"
#include "tests/platform/dos/drive_fixture.h"

namespace dos::testing {
namespace {

// Runs what another run does at one moment: once, before the first host
// call of a kind (at_dup, at_rename), or in place of the first lock (lock).
class MomentFs final : public host::ForwardingHostFs {
 public:
  using host::ForwardingHostFs::ForwardingHostFs;
  std::function<void()> at_dup, at_rename;
  std::function<int(int fd)> lock;

  int Dup(int fd, int& out) override {
    if (auto f = Take(at_dup)) f();
    return inner_.Dup(fd, out);
  }
  int Lock(int fd) override {
    if (auto f = Take(lock)) return f(fd);
    return inner_.Lock(fd);
  }
  int Rename(const std::string& from, const std::string& to, bool replace) override {
    if (auto f = Take(at_rename)) f();
    return inner_.Rename(from, to, replace);
  }

 private:
  template <class F>
  static F Take(F& f) {
    F run = std::move(f);
    f = nullptr;
    return run;
  }
};

// The scratch name a Replacement of this process tries first, and the next.
std::string ScratchName(unsigned step = 0) {
  char name[16];
  std::snprintf(name, sizeof name, "QI%06u.TMP",
                (static_cast<unsigned>(::getpid()) + step) % 1000000);
  return name;
}

class ScratchTest : public DriveTest {
 protected:
  ScratchTest() : moment_(posix_), run_(moment_) {
    EXPECT_EQ(run_.Mount({'C', c_.string(), -1, false}), "");
    Install(&run_);
  }
  ~ScratchTest() override { Install(nullptr); }

  // Another run on the same drive cleans `dir`; the notes it made.
  std::vector<std::string> Clean(const std::string& dir, host::HostFs* fs = nullptr) {
    host::FaultyHostFs faulty(fs != nullptr ? *fs : posix_);
    System other(faulty);
    EXPECT_EQ(other.Mount({'C', c_.string(), -1, false}), "");
    other.RemoveLeftScratch(dir);
    return other.Notes();
  }
  std::vector<std::string> Tmp() const {
    std::vector<std::string> out;
    for (const std::string& n : HostNames(c_))
      if (n.size() == 12 && (n.substr(8) == ".TMP" || n.substr(8) == ".tmp")) out.push_back(n);
    return out;
  }

  MomentFs moment_;
  System run_;  // the run whose Replacements the tests watch
};

TEST_F(ScratchTest, RemovesTheFilesNoRunHoldsAndNothingElse) {
  struct Entry {
    const char* name;
    bool removed;
  };
  // clang-format off
  const Entry entries[] = {
      {"QI000001.TMP", true},   // left by a killed run
      {"qi000002.tmp", true},   // any case on the host
      {"QI000003.TMP", false},  // held: a live run's
      {"QI000004.TMP", false},  // read-only
      {"QI000005.TMP", false},  // a directory
      {"QI000006.TMP", false},  // a link to a file on the drive
      {"QI000007.TMP", false},  // a FIFO
      {"QI00008.TMP", false},   // five digits
      {"QI00000A.TMP", false},  // not a digit
      {"QX000009.TMP", false},
      {"QI000010.TMQ", false},
      {"QI000011", false},
      {"SONG1.MSD", false},
  };
  // clang-format on
  Put("DATA.DAT", "linked to");
  for (const Entry& e : entries) {
    const std::string n = e.name;
    if (n == "QI000005.TMP")
      fs::create_directory(C(n));
    else if (n == "QI000006.TMP")
      fs::create_symlink("DATA.DAT", C(n));
    else if (n == "QI000007.TMP")
      ASSERT_EQ(::mkfifo(C(n).c_str(), 0600), 0);
    else
      Put(n, "contents");
  }
  MakeReadOnly(C("QI000004.TMP"));
  HeldFile live(C("QI000003.TMP"));
  EXPECT_EQ(Clean("C:\\"), (std::vector<std::string>{
                               "removed C:\\QI000001.TMP, left by a run that did not finish",
                               "removed C:\\QI000002.TMP, left by a run that did not finish"}));
  for (const Entry& e : entries) EXPECT_EQ(Exists(e.name), !e.removed) << e.name;
  EXPECT_EQ(Get("DATA.DAT"), "linked to");
  EXPECT_EQ(Get("QI000003.TMP"), "contents");
}

TEST_F(ScratchTest, NamesTheDirectoryAsGivenAndLeavesWhatItCannotReach) {
  const fs::path r = MountDrive('R', -1, true);
  WriteHostFile(r / "QI000001.TMP", "on a readonly drive");
  struct Case {
    const char* dir;
    const char* file;  // below C: (R: for the readonly drive)
    const char* note;  // "" when nothing is removed
  };
  const Case cases[] = {
      {"C:\\GAME", "GAME/QI000001.TMP", "removed C:\\GAME\\QI000001.TMP"},
      {"C:\\GAME\\", "GAME/QI000001.TMP", "removed C:\\GAME\\QI000001.TMP"},
      {"", "QI000001.TMP", "removed QI000001.TMP"},
      {"C:\\NONE", "GAME/QI000001.TMP", ""},
      {"R:\\", "", ""},
  };
  for (const Case& c : cases) {
    if (*c.file != '\0') Put(c.file, "left");
    std::vector<std::string> notes;
    {
      System other(fs_);
      ASSERT_EQ(other.Mount({'C', c_.string(), -1, false}), "");
      ASSERT_EQ(other.Mount({'R', r.string(), -1, true}), "");
      other.RemoveLeftScratch(c.dir);
      notes = other.Notes();
    }
    if (*c.note == '\0') {
      EXPECT_TRUE(notes.empty()) << c.dir;
      EXPECT_TRUE(*c.file == '\0' || Exists(c.file)) << c.dir;
    } else {
      ASSERT_EQ(notes.size(), 1u) << c.dir;
      EXPECT_EQ(notes[0], std::string(c.note) + ", left by a run that did not finish") << c.dir;
      EXPECT_FALSE(Exists(c.file)) << c.dir;
    }
    fs::remove_all(C("GAME"));
  }
  EXPECT_EQ(ReadHostFile(r / "QI000001.TMP"), "on a readonly drive");
}

// A host that cannot lock: the scratch file is made unmarked, and a cleaner
// that cannot see marks removes nothing.
TEST_F(ScratchTest, AHostWithoutLocksMarksNothingAndRemovesNothing) {
  Put("QI000001.TMP", "left");
  host::FaultyHostFs no_locks(posix_);
  no_locks.FailAll(host::HostOp::kLock, ENOLCK);
  EXPECT_TRUE(Clean("C:\\", &no_locks).empty());
  EXPECT_TRUE(Exists("QI000001.TMP"));

  host::FaultyHostFs faulty(moment_);
  faulty.FailAll(host::HostOp::kLock, ENOLCK);
  System sys(faulty);
  ASSERT_EQ(sys.Mount({'C', c_.string(), -1, false}), "");
  Install(&sys);
  Replacement r;
  ASSERT_EQ(r.Begin("C:\\NEW.DAT"), kOk);
  EXPECT_EQ(r.Commit(), kOk);
  EXPECT_EQ(Get("NEW.DAT"), "");
  Install(&run_);
}

// The scratch file of a live run is kept however long its Replacement
// stays uncommitted, and also between the close of its handle and its
// rename.
TEST_F(ScratchTest, AReplacementsFileIsKeptUntilItHasItsName) {
  Replacement r;
  ASSERT_EQ(r.Begin("C:\\NEW.DAT"), kOk);
  ASSERT_EQ(BlockWrite(r.file(), "new", 3), 3);
  EXPECT_TRUE(Clean("C:\\").empty());
  EXPECT_EQ(Tmp(), std::vector<std::string>{ScratchName()});
  std::vector<std::string> at_rename;
  moment_.at_rename = [&] { at_rename = Clean("C:\\"); };
  EXPECT_EQ(r.Commit(), kOk);
  EXPECT_TRUE(at_rename.empty());
  EXPECT_EQ(Get("NEW.DAT"), "new");
  EXPECT_TRUE(Tmp().empty());
}

// A cleaner that comes between a scratch file's creation and its mark:
// either it removes the file before the mark (the file has no name any
// more once marked) or it holds the lock while the creator tries to take it
// (and then removes the file). Either way the creator takes the next name,
// and no file is left.
TEST_F(ScratchTest, ACreatorMetByACleanerTakesAnotherName) {
  for (bool locked : {false, true}) {
    const char* what = locked ? "locked by the cleaner" : "removed before the mark";
    fs::remove(C("NEW.DAT"));
    if (!locked) {
      moment_.at_dup = [&] { Clean("C:\\"); };
    } else {
      moment_.lock = [&](int fd) {
        int err = 0;
        {
          HeldFile cleaner(C(ScratchName()));
          err = posix_.Lock(fd);
        }
        fs::remove(C(ScratchName()));
        return err;
      };
    }
    Replacement r;
    ASSERT_EQ(r.Begin("C:\\NEW.DAT"), kOk) << what;
    EXPECT_EQ(r.scratch(), "C:\\" + ScratchName(1)) << what;
    ASSERT_EQ(BlockWrite(r.file(), "new", 3), 3) << what;
    EXPECT_EQ(r.Commit(), kOk) << what;
    EXPECT_EQ(Get("NEW.DAT"), "new") << what;
    EXPECT_TRUE(Tmp().empty()) << what;
  }
}

// A cleaner whose file, between its open and its lock, took its final name
// (its run finished) while a new run made a new file of the old name: the
// lock is on a file the name no longer leads to, and the new one stays.
TEST_F(ScratchTest, ACleanerRemovesOnlyTheFileItLocked) {
  const std::string name = "QI000001.TMP";
  Put(name, "finished");
  MomentFs cleaner(posix_);
  cleaner.lock = [&](int fd) {
    fs::rename(C(name), C("SONG1.MSD"));
    Put(name, "new run");
    return posix_.Lock(fd);
  };
  EXPECT_TRUE(Clean("C:\\", &cleaner).empty());
  EXPECT_EQ(Get(name), "new run");
  EXPECT_EQ(Get("SONG1.MSD"), "finished");
}

}  // namespace
}  // namespace dos::testing
