// The layer's own changes to a directory (a file made, erased or renamed, a
// directory made) bring its kept listing up to date in place. Checked: after
// each of them every search answers as on a system that remembers nothing,
// and costs no listing where the host's times moved to a settled stamp; a
// host call that failed drops the listing; and a change made outside within
// the clock step of one of the layer's own is seen once that step is over.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/dos/dos.h"
#include "platform/host/hostfs.h"
#include "tests/platform/dos/drive_fixture.h"

namespace dos::testing {
namespace {

// Gives every directory times of its own, which move at each change of its
// entries made through this host and at Touch: by default a nanosecond on
// from a time long past, so that every change gives a new stamp whose step
// is over; with `coarse`, the coarse clock's time of the change, as on a
// host whose times come from the kernel's tick (two changes within one tick
// leave the same stamp).
class StampedFs final : public host::ForwardingHostFs {
 public:
  using host::ForwardingHostFs::ForwardingHostFs;
  bool coarse = false;

  // A change of the directory's entries, made outside the layer.
  void Touch(const std::string& dir) {
    if (!coarse) {
      times_[dir] = {1'000'000'000, ++changes_};
      return;
    }
    struct timespec now {};
    clock_gettime(CLOCK_REALTIME_COARSE, &now);
    times_[dir] = {static_cast<int64_t>(now.tv_sec), static_cast<int64_t>(now.tv_nsec)};
  }

  int Stat(const std::string& p, host::HostStat& o) override {
    return Fix(p, inner_.Stat(p, o), o);
  }
  int Lstat(const std::string& p, host::HostStat& o) override {
    return Fix(p, inner_.Lstat(p, o), o);
  }
  int LstatIn(const std::string& d, const std::vector<std::string>& names,
              std::vector<host::HostStat>& out, std::vector<int>& errs) override {
    int err = inner_.LstatIn(d, names, out, errs);
    for (size_t i = 0; i < out.size(); ++i) Fix(host::JoinPath(d, names[i]), errs[i], out[i]);
    return err;
  }
  int Open(const std::string& p, host::OpenMode mode, int& fd) override {
    // Cutting a file that is there changes no entry.
    struct stat st {};
    const bool creates = mode == host::OpenMode::kCreate || mode == host::OpenMode::kCreateNew;
    if (creates && ::lstat(p.c_str(), &st) != 0) TouchParent(p);
    return inner_.Open(p, mode, fd);
  }
  int Mkdir(const std::string& p) override {
    TouchParent(p);
    return inner_.Mkdir(p);
  }
  int Unlink(const std::string& p) override {
    TouchParent(p);
    return inner_.Unlink(p);
  }
  int Rename(const std::string& from, const std::string& to, bool replace) override {
    TouchParent(from);
    TouchParent(to);
    return inner_.Rename(from, to, replace);
  }

 private:
  void TouchParent(const std::string& path) { Touch(path.substr(0, path.rfind('/'))); }
  int Fix(const std::string& path, int err, host::HostStat& o) const {
    if (err == 0 && o.type == host::HostType::kDir) {
      auto it = times_.find(path);
      const std::pair<int64_t, int64_t> t = it != times_.end() ? it->second : kLongAgo;
      o.mtime = o.ctime = t.first;
      o.mtime_nsec = o.ctime_nsec = t.second;
    }
    return err;
  }

  // 2001 in whole seconds: long settled.
  static constexpr std::pair<int64_t, int64_t> kLongAgo{1'000'000'000, 0};
  std::map<std::string, std::pair<int64_t, int64_t>> times_;
  int64_t changes_ = 0;
};

// What a search finds: name, attribute and size of each entry, or "!code".
std::string Found(System& s, const std::string& pattern) {
  SearchRec rec;
  std::string out;
  for (uint16_t e = s.FindFirst(pattern, kAnyFile, rec);; e = s.FindNext(rec)) {
    if (e != kOk) return out.empty() ? '!' + std::to_string(e) : out;
    if (rec.name == "." || rec.name == "..") continue;
    if (!out.empty()) out += ' ';
    out += rec.name + ":" + std::to_string(rec.attr) + ":" + std::to_string(rec.size);
  }
}

class OwnChangesTest : public DriveTest {
 protected:
  OwnChangesTest() : stamped_(fs_), sys_stamped_(stamped_) {
    EXPECT_EQ(sys_stamped_.Mount({'C', c_.string(), -1, false}), "");
    sys_stamped_.SetCurrentDrive('C');
  }
  // The answer of a system that remembers nothing.
  std::string FoundAfresh(const std::string& pattern) {
    System fresh(posix_);
    EXPECT_EQ(fresh.Mount({'C', c_.string(), -1, false}), "");
    fresh.SetCurrentDrive('C');
    return Found(fresh, pattern);
  }

  StampedFs stamped_;
  System sys_stamped_;
};

TEST_F(OwnChangesTest, EachChangeIsFollowedWithoutListingAgain) {
  System& sys = sys_stamped_;
  for (const char* d : {"MADE", "OVER", "TEXT", "ERASED", "RENAMED", "MOVED", "REPLACED", "LINKS",
                        "FAILED", "UNLINKF", "RENAMEF", "MKDIRF"})
    Put(std::string(d) + "/A.TXT", "a");
  fs::create_directories(C("TARGET"));
  fs::create_directories(C("MKDIR"));
  Put("REPLACED/b.txt", "old b");
  Put("RENAMED/b.txt", "b");
  fs::create_symlink("A.TXT", C("LINKS/L.TXT"));

  auto code = [&sys] { return sys.IOResult(); };
  struct Case {
    const char* what;
    std::function<uint16_t()> act;
    std::vector<std::string> patterns;
    int listings;  // of the searches after the change
  };
  const Case cases[] = {
      {"a file made",
       [&] {
         File f;
         sys.Rewrite(f, "MADE\\NEW.TXT");
         sys.BlockWrite(f, "new", 3);
         sys.Close(f);
         return code();
       },
       {"MADE\\*.*"},
       0},
      {"a file made over an old one",
       [&] {
         File f;
         sys.Rewrite(f, "over\\a.txt");
         sys.Close(f);
         return code();
       },
       {"OVER\\*.*"},
       0},
      {"a text file made",
       [&] {
         Text t;
         sys.Rewrite(t, "TEXT\\NEW.TXT");
         sys.Close(t);
         return code();
       },
       {"TEXT\\*.*"},
       0},
      {"a file erased",
       [&] {
         sys.Erase("ERASED\\A.TXT");
         return code();
       },
       {"ERASED\\*.*"},
       0},
      {"a file renamed beside one in lower case",
       [&] {
         sys.Rename("RENAMED\\A.TXT", "RENAMED\\C.TXT");
         return code();
       },
       {"RENAMED\\*.*"},
       0},
      {"a file moved to another directory",
       [&] {
         sys.Rename("MOVED\\A.TXT", "TARGET\\A.TXT");
         return code();
       },
       {"MOVED\\*.*", "TARGET\\*.*"},
       0},
      {"a file replacing one in lower case",
       [&] {
         sys.Rename("REPLACED\\A.TXT", "REPLACED\\B.TXT", true);
         return code();
       },
       {"REPLACED\\*.*"},
       0},
      {"a link renamed",
       [&] {
         sys.Rename("LINKS\\L.TXT", "LINKS\\M.TXT");
         return code();
       },
       {"LINKS\\*.*"},
       0},
      {"a directory made",
       [&] {
         sys.MkDir("MKDIR\\SUB");
         return code();
       },
       {"MKDIR\\*.*"},
       0},
      // A host call that fails may have changed the directory all the same.
      {"a failed create",
       [&] {
         fs_.FailNth(host::HostOp::kCreate, 1, EIO);
         File f;
         sys.Rewrite(f, "FAILED\\NEW.TXT");
         return static_cast<uint16_t>(code() == 0);
       },
       {"FAILED\\*.*"},
       1},
      {"a failed erase",
       [&] {
         fs_.FailNth(host::HostOp::kUnlink, 1, EIO);
         sys.Erase("UNLINKF\\A.TXT");
         return static_cast<uint16_t>(code() == 0);
       },
       {"UNLINKF\\*.*"},
       1},
      {"a failed rename",
       [&] {
         fs_.FailNth(host::HostOp::kRename, 1, EIO);
         sys.Rename("RENAMEF\\A.TXT", "RENAMEF\\B.TXT");
         return static_cast<uint16_t>(code() == 0);
       },
       {"RENAMEF\\*.*"},
       1},
      {"a failed mkdir",
       [&] {
         fs_.FailNth(host::HostOp::kMkdir, 1, EIO);
         sys.MkDir("MKDIRF\\SUB");
         return static_cast<uint16_t>(code() == 0);
       },
       {"MKDIRF\\*.*"},
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const std::string& p : c.patterns) Found(sys, p);
    int before = fs_.Calls(host::HostOp::kList);
    for (const std::string& p : c.patterns) Found(sys, p);
    ASSERT_EQ(fs_.Calls(host::HostOp::kList), before) << "kept";
    ASSERT_EQ(c.act(), 0);
    fs_.Heal();
    before = fs_.Calls(host::HostOp::kList);
    for (const std::string& p : c.patterns) EXPECT_EQ(Found(sys, p), FoundAfresh(p)) << p;
    EXPECT_EQ(fs_.Calls(host::HostOp::kList) - before,
              c.listings * static_cast<int>(c.patterns.size()));
  }
  // The lower-case names stay as they were on the host.
  EXPECT_EQ(HostNames(C("REPLACED")), std::vector<std::string>{"b.txt"});
  EXPECT_EQ(Get("REPLACED/b.txt"), "a");
  EXPECT_EQ(HostNames(C("RENAMED")), (std::vector<std::string>{"C.TXT", "b.txt"}));
}

TEST_F(OwnChangesTest, ALongListingFollowsManyChanges) {
  // Long enough to be looked up through its index by name. Names that differ
  // only in case stand for one DOS name: the upper-case one wins.
  System& sys = sys_stamped_;
  for (int i = 0; i < 120; ++i) Put("BIG/F" + std::to_string(i) + ".TXT", std::to_string(i));
  for (int i = 0; i < 120; i += 10) Put("BIG/f" + std::to_string(i) + ".txt", "lower");
  std::vector<std::string> names;
  for (int i = 0; i < 140; ++i) names.push_back("BIG\\F" + std::to_string(i) + ".TXT");
  auto resolved = [&](System& s) {
    std::string out;
    for (const std::string& n : names) {
      Resolved r = s.Resolve(n);
      out += std::to_string(r.error) + (r.exists ? "+" : "-");
    }
    return out;
  };
  auto fresh_resolved = [&] {
    System fresh(posix_);
    EXPECT_EQ(fresh.Mount({'C', c_.string(), -1, false}), "");
    return resolved(fresh);
  };
  EXPECT_EQ(resolved(sys), fresh_resolved());
  const int listings = fs_.Calls(host::HostOp::kList);
  for (int i = 0; i < 120; ++i) {
    SCOPED_TRACE(i);
    const std::string from = "BIG\\F" + std::to_string(i) + ".TXT";
    switch (i % 4) {
      case 0: sys.Erase(from); break;
      case 1: sys.Rename(from, "BIG\\F" + std::to_string(i + 20) + ".TXT"); break;
      case 2: sys.Rename(from, "BIG\\F" + std::to_string(i - 1) + ".TXT", true); break;
      case 3: {
        File f;
        sys.Rewrite(f, "BIG\\F" + std::to_string(i + 17) + ".TXT");
        sys.Close(f);
        break;
      }
    }
    sys.IOResult();
    if (i % 15 == 0) {
      EXPECT_EQ(resolved(sys), fresh_resolved());
    }
  }
  EXPECT_EQ(resolved(sys), fresh_resolved());
  EXPECT_EQ(Found(sys, "BIG\\*.*"), FoundAfresh("BIG\\*.*"));
  EXPECT_EQ(fs_.Calls(host::HostOp::kList), listings) << "every change followed in place";
}

TEST_F(OwnChangesTest, AnOutsideChangeWithinTheStepOfAnOwnOneIsSeenOnceTheStepIsOver) {
  // On a host whose times move with the kernel's tick, a change made outside
  // right after one of the layer's own may leave the stamp as that one set
  // it: the listing kept for it is used only within that tick.
  stamped_.coarse = true;
  Put("DIR/A.TXT", "a");
  EXPECT_EQ(Found(sys_stamped_, "DIR\\*.*"), "A.TXT:32:1");
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    const std::string name = "NEW" + std::to_string(round) + ".TXT";
    File f;
    sys_stamped_.Rewrite(f, "DIR\\" + name);
    sys_stamped_.Close(f);
    ASSERT_EQ(sys_stamped_.IOResult(), kOk);
    Put("DIR/OUT" + std::to_string(round) + ".TXT", "out");
    stamped_.Touch(fs::canonical(C("DIR")).string());
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
    EXPECT_EQ(Found(sys_stamped_, "DIR\\*.*"), FoundAfresh("DIR\\*.*"));
  }
  EXPECT_EQ(HostNames(C("DIR")).size(), 7u);
}

}  // namespace
}  // namespace dos::testing
