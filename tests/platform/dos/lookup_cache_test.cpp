// What the drive layer remembers between calls: lookups that start below the
// drive's known directories instead of at its root, and the recent listings
// kept while a stat of their directory shows the same stamp. Checked here:
// no answer differs from that of a system that remembers nothing; a change
// made on the host is seen at the next call; the layer's own changes are
// seen even on a host whose times never move; listing failures still reach
// the host; and what the HIMEM.SYS walk costs in listings.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/dos/dos.h"
#include "platform/host/hostfs.h"
#include "tests/platform/dos/drive_fixture.h"

namespace dos::testing {
namespace {

// Forwards to another host, but gives every directory the same times: a
// file system whose times do not move (or move too coarsely to tell two
// changes apart). Only the layer's own bookkeeping can then tell that a kept
// listing is out of date.
class FixedTimesFs final : public host::ForwardingHostFs {
 public:
  using host::ForwardingHostFs::ForwardingHostFs;
  int64_t sec = 1'000'000'000;  // 2001, long settled
  int64_t nsec = 5;

  int Stat(const std::string& p, host::HostStat& o) override { return Fix(inner_.Stat(p, o), o); }
  int Lstat(const std::string& p, host::HostStat& o) override { return Fix(inner_.Lstat(p, o), o); }
  int LstatIn(const std::string& d, const std::vector<std::string>& names,
              std::vector<host::HostStat>& out, std::vector<int>& errs) override {
    int err = inner_.LstatIn(d, names, out, errs);
    for (size_t i = 0; i < out.size(); ++i) Fix(errs[i], out[i]);
    return err;
  }
  int Fstat(int fd, host::HostStat& o) override { return Fix(inner_.Fstat(fd, o), o); }

 private:
  int Fix(int err, host::HostStat& o) const {
    if (err == 0 && o.type == host::HostType::kDir) {
      o.mtime = o.ctime = sec;
      o.mtime_nsec = o.ctime_nsec = nsec;
    }
    return err;
  }
};

class LookupCacheTest : public DriveTest {
 protected:
  // The names a search finds, blank-separated ("." and ".." left out), or
  // "!code".
  static std::string Names(System& s, const std::string& pattern, uint8_t mask = 0) {
    SearchRec rec;
    uint16_t e = s.FindFirst(pattern, mask, rec);
    if (e != kOk) return '!' + std::to_string(e);
    std::string out;
    for (; e == kOk; e = s.FindNext(rec)) {
      if (rec.name == "." || rec.name == "..") continue;
      if (!out.empty()) out += ' ';
      out += rec.name;
    }
    return out;
  }
  std::string Names(const std::string& pattern, uint8_t mask = 0) {
    return Names(sys_, pattern, mask);
  }

  // The result code of opening a file for reading (the file is closed again).
  static std::string OpenCode(System& s, const std::string& path) {
    File f;
    s.SetFileMode(0);
    s.Reset(f, path);
    uint16_t code = s.IOResult();
    if (code == kOk) s.Close(f);
    s.IOResult();
    s.SetFileMode(2);
    return std::to_string(code);
  }

  // The first line of a text file, or "!code".
  std::string FirstLine(const std::string& path) {
    Text t;
    sys_.Reset(t, path);
    if (uint16_t e = sys_.IOResult()) return '!' + std::to_string(e);
    std::string line = sys_.ReadLn(t);
    sys_.Close(t);
    sys_.IOResult();
    return line;
  }

  // Everything a resolution says, the host path below the drive's directory.
  std::string Show(const Resolved& r) const {
    std::string host = r.host_path;
    const std::string root = fs::canonical(c_).string();
    if (host.compare(0, root.size(), root) == 0) host = 'C' + host.substr(root.size());
    return std::to_string(r.error) + " " + r.dos_path + " " + host + (r.exists ? " exists" : "") +
           (r.is_dir ? " dir" : "") + (r.read_only ? " ro" : "");
  }

  // The host listings a step costs.
  int Listings(const std::function<void()>& step) {
    int before = fs_.Calls(host::HostOp::kList);
    step();
    return fs_.Calls(host::HostOp::kList) - before;
  }

  // A system that remembers nothing yet, with drive C:'s current directory
  // as sys_ has it.
  std::unique_ptr<System> Fresh() {
    auto s = std::make_unique<System>(posix_);
    EXPECT_EQ(s->Mount({'C', c_.string(), -1, false}), "");
    s->SetCurrentDrive('C');
    std::string dir = sys_.GetDir(3);
    sys_.IOResult();
    s->SetDriveDir('C', dir.substr(3));
    return s;
  }
};

// One step of a sequence: "cd PATH", "find PATTERN" or a path to resolve.
std::string Step(System& s, const std::string& step,
                 const std::function<std::string(const Resolved&)>& show) {
  if (step.rfind("cd ", 0) == 0) {
    s.ChDir(step.substr(3));
    uint16_t code = s.IOResult();
    return "cd " + std::to_string(code) + " " + s.GetDir(3);
  }
  if (step.rfind("find ", 0) == 0) {
    SearchRec rec;
    std::string out = "find";
    for (uint16_t e = s.FindFirst(step.substr(5), kAnyFile, rec);; e = s.FindNext(rec)) {
      if (e != kOk) {
        out += " !" + std::to_string(e);
        break;
      }
      out += " " + rec.name;
    }
    return out;
  }
  return show(s.Resolve(step));
}

TEST_F(LookupCacheTest, EveryAnswerIsThatOfALookupFromTheRoot) {
  // Two directories whose names differ only in case, a lower-case tree, a
  // link to a directory on the drive and one back up the path.
  Put("GAMES/Q2/FILE.TXT", "upper");
  Put("games/Q2/FILE.TXT", "lower");
  Put("games/only.txt", "");
  Put("Apps/Tool/x.exe", "");
  Put("lone/One.txt", "");
  Put("lone/Sub/deep.txt", "");
  fs::create_directory_symlink("Apps/Tool", C("LINKDIR"));
  fs::create_directory_symlink("../..", C("Apps/Tool/UP"));
  LetTimesSettle(c_);

  const std::vector<std::string> steps = {"\\GAMES\\Q2\\FILE.TXT",
                                          "\\games\\q2\\file.txt",
                                          "cd \\games",
                                          "Q2\\FILE.TXT",
                                          "ONLY.TXT",
                                          "only.txt",
                                          "find *.*",
                                          "cd Q2",
                                          "FILE.TXT",
                                          "..\\Q2\\FILE.TXT",
                                          "cd ..",
                                          "find Q2\\*.*",
                                          "cd \\GAMES",
                                          "Q2",
                                          "cd Q2",
                                          "cd ..\\..\\games\\q2",
                                          "file.txt",
                                          "cd \\LINKDIR",
                                          "x.exe",
                                          "UP",
                                          "find *.*",
                                          "cd UP",
                                          "cd \\Apps\\Tool",
                                          "UP",
                                          "..\\..\\lone\\ONE.TXT",
                                          "cd \\lone\\sub",
                                          "DEEP.TXT",
                                          "..\\One.txt",
                                          "cd ..",
                                          "find *.*",
                                          "cd Sub",
                                          "cd ..",
                                          "cd ..",
                                          "NOWHERE\\X.TXT",
                                          "cd \\NOWHERE",
                                          "lone\\One.txt\\x",
                                          "cd \\lone\\one.txt",
                                          "\\",
                                          "cd \\",
                                          "find *.*"};
  auto show = [this](const Resolved& r) { return Show(r); };
  // Twice over: the second time round everything on the way is known.
  for (int round = 0; round < 2; ++round) {
    for (const std::string& step : steps) {
      SCOPED_TRACE("round " + std::to_string(round) + ": " + step);
      std::unique_ptr<System> fresh = Fresh();
      EXPECT_EQ(Step(sys_, step, show), Step(*fresh, step, show));
    }
  }
  // The spelling given picks the directory, as it did from the root.
  sys_.ChDir("\\games");
  EXPECT_EQ(FirstLine("\\games\\Q2\\FILE.TXT"), "lower");
  EXPECT_EQ(FirstLine("\\GAMES\\Q2\\FILE.TXT"), "upper");
  EXPECT_EQ(FirstLine("Q2\\FILE.TXT"), "upper") << "a relative path is in upper case";
}

TEST_F(LookupCacheTest, AChangeOnTheHostIsSeenAtTheNextCall) {
  Put("ADD/A.TXT", "");
  Put("DEL/A.TXT", "");
  Put("DEL/B.TXT", "");
  Put("OPEN/OLD.TXT", "");
  Put("REN/a.txt", "");
  Put("CASE/Data.txt", "old");
  Put("SWAP/SUB/X.TXT", "");
  Put("DEEP/ER/X.TXT", "");
  Put("T1/ONE.TXT", "");
  Put("T2/TWO.TXT", "");
  fs::create_directory_symlink("T1", C("LNK"));
  Put("GONE/SUB/X.TXT", "");
  Put("OUT/IN/X.TXT", "");
  Put("BY/IN/X.TXT", "");
  Put("BY2/IN/X.TXT", "");
  Put("TOP.TXT", "");
  TempDir elsewhere;  // off the drive
  WriteHostFile(elsewhere.path() / "IN" / "SECRET.TXT", "");

  struct Case {
    const char* what;
    const char* cwd;
    std::function<void()> change;
    std::function<std::string()> probe;
    std::string before, after;
  };
  const Case cases[] = {
      {"a file added, seen by a search", "\\", [&] { Put("ADD/B.TXT", ""); },
       [&] { return Names("ADD\\*.*"); }, "A.TXT", "A.TXT B.TXT"},
      {"a file added, seen by an open", "\\OPEN", [&] { Put("OPEN/NEW.TXT", ""); },
       [&] { return OpenCode(sys_, "NEW.TXT"); }, "2", "0"},
      {"a file deleted, seen by a search", "\\", [&] { fs::remove(C("DEL/B.TXT")); },
       [&] { return Names("DEL\\*.*"); }, "A.TXT B.TXT", "A.TXT"},
      {"a file deleted, seen by an open", "\\OPEN", [&] { fs::remove(C("OPEN/OLD.TXT")); },
       [&] { return OpenCode(sys_, "OLD.TXT"); }, "0", "2"},
      {"a file renamed", "\\REN", [&] { fs::rename(C("REN/a.txt"), C("REN/b.txt")); },
       [&] { return Names("*.*"); }, "A.TXT", "B.TXT"},
      {"the exact spelling of a name added", "\\", [&] { Put("CASE/DATA.TXT", "new"); },
       [&] { return FirstLine("CASE\\DATA.TXT"); }, "old", "new"},
      {"the current directory replaced", "\\SWAP\\SUB",
       [&] {
         fs::rename(C("SWAP/SUB"), C("SWAP/sub.old.1"));
         Put("SWAP/SUB/Y.TXT", "");
       },
       [&] { return Names("*.*"); }, "X.TXT", "Y.TXT"},
      {"a directory on the way replaced", "\\DEEP",
       [&] {
         fs::rename(C("DEEP/ER"), C("DEEP/er.old.1"));
         Put("DEEP/ER/Z.TXT", "");
       },
       [&] { return Names("ER\\*.*"); }, "X.TXT", "Z.TXT"},
      {"a link pointed elsewhere", "\\LNK",
       [&] {
         fs::remove(C("LNK"));
         fs::create_directory_symlink("T2", C("LNK"));
       },
       [&] { return Names("*.*"); }, "ONE.TXT", "TWO.TXT"},
      {"a directory on the way replaced by a link off the drive", "\\OUT\\IN",
       [&] {
         fs::rename(C("OUT"), C("out.old.1"));
         fs::create_directory_symlink(elsewhere.path(), C("OUT"));
       },
       [&] { return Names("*.*"); }, "X.TXT", "!3"},
      // A lookup of a file beside a known directory leaves it known: the
      // lookup below it after that still checks it.
      {"a directory replaced after a lookup beside it", "\\",
       [&] {
         fs::rename(C("BY/IN"), C("BY/in.old.1"));
         Put("BY/IN/Z.TXT", "");
       },
       [&] {
         sys_.Resolve("\\BY\\IN\\X.TXT");
         sys_.Resolve("\\BY\\NEW.TXT");
         sys_.Resolve("\\TOP.TXT");
         return Names("BY\\IN\\*.*");
       },
       "X.TXT", "Z.TXT"},
      {"a directory replaced by a link off the drive after a lookup beside it", "\\",
       [&] {
         fs::rename(C("BY2"), C("by2.old.1"));
         fs::create_directory_symlink(elsewhere.path(), C("BY2"));
       },
       [&] {
         const std::string open = OpenCode(sys_, "\\BY2\\IN\\X.TXT");
         sys_.Resolve("\\TOP.TXT");
         return open + Names("BY2\\IN\\*.*") + OpenCode(sys_, "\\BY2\\IN\\SECRET.TXT");
       },
       "0X.TXT2", "3!33"},
      {"the current directory removed", "\\GONE\\SUB", [&] { fs::remove_all(C("GONE")); },
       [&] { return Show(sys_.Resolve(".")).substr(0, 1) + Names("*.*"); }, "0X.TXT", "3!3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LetTimesSettle(c_);  // so that the listings made below are kept
    sys_.ChDir(c.cwd);
    ASSERT_EQ(sys_.IOResult(), kOk);
    EXPECT_EQ(c.probe(), c.before);
    // Asked again, the answer comes from what was kept: the change below
    // would go unseen if a kept listing were trusted without its stamp.
    EXPECT_EQ(Listings([&] { EXPECT_EQ(c.probe(), c.before); }), 0);
    c.change();
    EXPECT_EQ(c.probe(), c.after);
    sys_.ChDir("\\");
    sys_.IOResult();
  }
}

TEST_F(LookupCacheTest, ADirectoryChangedIntoIsCheckedByTheNextCall) {
  // A change of directory takes the kind of the entry from its parent's
  // listing and looks at the directory itself no further: what happens to
  // it right after is seen by the next call, as from the root.
  struct Case {
    const char* what;
    std::function<void()> change;
    // What an open of X.TXT and then of Y.TXT in the new current directory
    // gives, first thing after the change, then what a search there finds.
    std::string opens, names;
  };
  const Case cases[] = {
      {"left alone", [] {}, "0 2", "X.TXT"},
      {"replaced",
       [&] {
         fs::rename(C("P/SUB"), C("P/sub.old.1"));
         Put("P/SUB/Y.TXT", "");
       },
       "2 0", "Y.TXT"},
      {"removed", [&] { fs::remove_all(C("P/SUB")); }, "3 3", "!3"},
      {"replaced by a file",
       [&] {
         fs::remove_all(C("P/SUB"));
         Put("P/SUB", "");
       },
       "3 3", "!3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(C("P"));
    Put("P/SUB/X.TXT", "");
    System sys(fs_);  // knowing nothing of the cases before
    ASSERT_EQ(sys.Mount({'C', c_.string(), -1, false}), "");
    sys.ChDir("C:\\P");
    ASSERT_EQ(sys.IOResult(), kOk);
    EXPECT_EQ(Names(sys, "*.*", kDirectory), "SUB");
    int before = fs_.Calls(host::HostOp::kLstat);
    sys.ChDir("SUB");
    ASSERT_EQ(sys.IOResult(), kOk);
    EXPECT_EQ(fs_.Calls(host::HostOp::kLstat) - before, 1) << "the check of P alone";
    c.change();
    // The open lists the new current directory for the first time, its
    // check and its listing in one look (see CheckDir).
    EXPECT_EQ(OpenCode(sys, "X.TXT") + " " + OpenCode(sys, "Y.TXT"), c.opens);
    EXPECT_EQ(Names(sys, "*.*"), c.names);
    std::unique_ptr<System> fresh = Fresh();
    fresh->SetDriveDir('C', "P\\SUB");
    EXPECT_EQ(OpenCode(*fresh, "X.TXT") + " " + OpenCode(*fresh, "Y.TXT"), c.opens)
        << "as a system that knew nothing";
    fresh = Fresh();
    fresh->SetDriveDir('C', "P\\SUB");
    EXPECT_EQ(Names(*fresh, "*.*"), c.names) << "as a system that knew nothing";
  }
}

TEST_F(LookupCacheTest, TheLayersOwnChangesAreSeenWhenHostTimesDoNotMove) {
  FixedTimesFs fixed(fs_);
  System sys(fixed);
  ASSERT_EQ(sys.Mount({'C', c_.string(), -1, false}), "");
  sys.SetCurrentDrive('C');
  for (const char* d : {"MADE", "TEXT", "ERASED", "RENAMED", "MOVED", "REPLACED", "MKDIR"})
    Put(std::string(d) + "/A.TXT", "a");
  fs::create_directories(C("TARGET"));
  Put("REPLACED/B.TXT", "b");

  struct Case {
    const char* what;
    std::function<uint16_t()> act;
    std::vector<std::string> patterns;  // searched before and after
    std::string after;                  // the searches' results, joined by "|"
  };
  const Case cases[] = {
      {"a file made",
       [&] {
         File f;
         sys.Rewrite(f, "MADE\\NEW.TXT");
         sys.Close(f);
         return sys.IOResult();
       },
       {"MADE\\*.*"},
       "A.TXT NEW.TXT"},
      {"a text file made",
       [&] {
         Text t;
         sys.Rewrite(t, "\\TEXT\\NEW.TXT");
         sys.Close(t);
         return sys.IOResult();
       },
       {"TEXT\\*.*"},
       "A.TXT NEW.TXT"},
      {"a file erased",
       [&] {
         sys.Erase("ERASED\\A.TXT");
         return sys.IOResult();
       },
       {"ERASED\\*.*"},
       ""},
      {"a file renamed",
       [&] {
         sys.Rename("RENAMED\\A.TXT", "RENAMED\\C.TXT");
         return sys.IOResult();
       },
       {"RENAMED\\*.*"},
       "C.TXT"},
      {"a file moved to another directory",
       [&] {
         sys.Rename("MOVED\\A.TXT", "TARGET\\A.TXT");
         return sys.IOResult();
       },
       {"MOVED\\*.*", "TARGET\\*.*"},
       "|A.TXT"},
      {"a file replaced by another",
       [&] {
         sys.Rename("REPLACED\\B.TXT", "REPLACED\\A.TXT", true);
         return sys.IOResult();
       },
       {"REPLACED\\*.*"},
       "A.TXT"},
      {"a directory made",
       [&] {
         sys.MkDir("MKDIR\\SUB");
         return sys.IOResult();
       },
       {"MKDIR\\*.*"},
       "A.TXT SUB"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const std::string& p : c.patterns) Names(sys, p, kDirectory);
    // Kept: a second search lists nothing.
    int before = fs_.Calls(host::HostOp::kList);
    for (const std::string& p : c.patterns) Names(sys, p, kDirectory);
    EXPECT_EQ(fs_.Calls(host::HostOp::kList), before);
    ASSERT_EQ(c.act(), 0);
    std::string after;
    for (size_t i = 0; i < c.patterns.size(); ++i) {
      if (i > 0) after += '|';
      after += Names(sys, c.patterns[i], kDirectory);
    }
    EXPECT_EQ(after, c.after);
  }

  // On such a host a change from outside shows only once the layer knows
  // that anything may have changed: after a child program, which ends with
  // a recount of the drives.
  EXPECT_EQ(Names(sys, "TARGET\\*.*"), "A.TXT");
  Put("TARGET/OUTSIDE.TXT", "");
  EXPECT_EQ(Names(sys, "TARGET\\*.*"), "A.TXT") << "the stamp did not move";
  sys.RecountDrives();
  EXPECT_EQ(Names(sys, "TARGET\\*.*"), "A.TXT OUTSIDE.TXT");
}

TEST_F(LookupCacheTest, CallsGroupedAsOneStepCheckEachDirectoryOnce) {
  Put("GRP/A.TXT", "a");
  LetTimesSettle(c_);
  EXPECT_EQ(OpenCode(sys_, "\\GRP\\A.TXT"), "0");  // GRP's listing kept
  {
    System::CallGroup group(sys_);
    const int lstats = fs_.Calls(host::HostOp::kLstat);
    EXPECT_TRUE(sys_.Resolve("\\GRP\\B.TXT").error == kOk);
    EXPECT_FALSE(sys_.Resolve("GRP\\C.TXT").exists);
    EXPECT_TRUE(sys_.Resolve("\\grp\\a.txt").exists);
    EXPECT_EQ(fs_.Calls(host::HostOp::kLstat) - lstats, 2) << "GRP and A.TXT, each once";
    // The layer's own change within the group is seen in it.
    File f;
    sys_.Rewrite(f, "\\GRP\\B.TXT");
    ASSERT_EQ(sys_.IOResult(), kOk);
    sys_.Close(f);
    sys_.IOResult();
    EXPECT_TRUE(sys_.Resolve("\\GRP\\B.TXT").exists);
    sys_.Erase("\\GRP\\A.TXT");
    EXPECT_EQ(sys_.IOResult(), kOk);
    EXPECT_FALSE(sys_.Resolve("\\GRP\\A.TXT").exists);
  }
  // A change made outside after the group is seen by the next call.
  LetTimesSettle(c_);
  EXPECT_EQ(Names("GRP\\*.*"), "B.TXT");
  Put("GRP/OUT.TXT", "");
  EXPECT_TRUE(sys_.Resolve("\\GRP\\OUT.TXT").exists);
  EXPECT_EQ(Names("GRP\\*.*"), "B.TXT OUT.TXT");
}

TEST_F(LookupCacheTest, AListingReadWithItsCheckIsOfThatDirectoryAlone) {
  // The check of a known directory that has nothing kept reads its listing
  // in the same look. When the check finds the directory replaced, the
  // lookup starts again at the root, and that listing answers for no other
  // directory on the way.
  Put("P/SUB/X.TXT", "");
  Put("P/OTHER.TXT", "");
  LetTimesSettle(c_);
  sys_.ChDir("\\P\\SUB");
  ASSERT_EQ(sys_.IOResult(), kOk);
  ASSERT_EQ(OpenCode(sys_, "X.TXT"), "0");
  // A failed erase may have changed SUB all the same: its listing goes,
  // and SUB stays the known directory the next lookup checks.
  fs_.FailNth(host::HostOp::kUnlink, 1, EIO);
  sys_.Erase("X.TXT");
  EXPECT_NE(sys_.IOResult(), kOk);
  fs_.Heal();
  fs::rename(C("P/SUB"), C("P/sub.old.1"));
  Put("P/SUB/Y.TXT", "");
  EXPECT_EQ(OpenCode(sys_, "Y.TXT"), "0");
  EXPECT_EQ(OpenCode(sys_, "\\P\\OTHER.TXT"), "0");
  EXPECT_EQ(Names("*.*"), "Y.TXT");
}

TEST_F(LookupCacheTest, ADirectoryChangedWithinTheStepOfItsTimesIsListedAgain) {
  Put("DIR/A.TXT", "");
  const int64_t now = static_cast<int64_t>(std::time(nullptr));
  // A time a moment ahead of the kernel's coarse clock, as a kernel takes
  // from its fine clock for a change made after the directory was looked at
  // and may give other changes within the same tick.
  struct timespec coarse {};
  clock_gettime(CLOCK_REALTIME_COARSE, &coarse);
  const int64_t fine_nsec = coarse.tv_nsec + 20'000'000;
  const int64_t fine_sec = coarse.tv_sec + fine_nsec / 1'000'000'000;
  struct Case {
    const char* what;
    int64_t sec;
    int64_t nsec;
    bool kept;
  };
  const Case cases[] = {
      {"whole seconds, this second", now, 0, false},
      {"whole seconds, a second back", now - 1, 0, false},
      {"whole seconds, ten seconds back", now - 10, 0, true},
      {"nanoseconds, an hour ahead (a clock set back)", now + 3600, 1, false},
      {"nanoseconds, a moment ahead (from the fine clock)", fine_sec, fine_nsec % 1'000'000'000,
       false},
      {"nanoseconds, an hour back", now - 3600, 1, true},
      {"no times at all", 0, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FixedTimesFs fixed(fs_);
    fixed.sec = c.sec;
    fixed.nsec = c.nsec;
    System sys(fixed);
    ASSERT_EQ(sys.Mount({'C', c_.string(), -1, false}), "");
    EXPECT_EQ(Names(sys, "DIR\\*.*"), "A.TXT");
    // The path is known either way; what may be kept is DIR's listing.
    EXPECT_EQ(Listings([&] { Names(sys, "DIR\\*.*"); }), c.kept ? 0 : 1);
  }
}

TEST_F(LookupCacheTest, ListingFailuresStillReachTheHost) {
  Put("DIR/A.TXT", "a");
  LetTimesSettle(c_);
  sys_.ChDir("\\DIR");
  ASSERT_EQ(sys_.IOResult(), kOk);
  ASSERT_EQ(OpenCode(sys_, "A.TXT"), "0");
  ASSERT_EQ(Listings([&] { OpenCode(sys_, "A.TXT"); }), 0) << "kept";
  struct Case {
    const char* what;
    host::HostOp op;
    int nth;
    std::string code;
  };
  const Case cases[] = {
      {"the listing fails", host::HostOp::kList, 1, "3"},
      {"the check of the known directory fails: the walk starts at the root", host::HostOp::kLstat,
       1, "0"},
      {"the stat of the entry fails: not found, as from the root", host::HostOp::kLstat, 2, "2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs_.FailNth(c.op, c.nth, EIO);
    EXPECT_EQ(OpenCode(sys_, "A.TXT"), c.code);
    fs_.Heal();
    EXPECT_EQ(OpenCode(sys_, "A.TXT"), "0");
  }
  EXPECT_EQ(Names("*.*"), "A.TXT");
}

TEST_F(LookupCacheTest, TheHimemWalkListsEachDirectoryOnce) {
  // Wider than the listings kept besides the current path, so that a
  // directory's listing has to outlast the walk through its subdirectories.
  std::vector<std::string> dirs = {"A", "A/B", "A/B/C", "A/D", "lower", "lower/Mixed"};
  for (int i = 0; i < 3; ++i) {
    std::string s = "WIDE/S" + std::to_string(i);
    dirs.push_back(s);
    for (int j = 0; j < 9; ++j) dirs.push_back(s + "/IN" + std::to_string(j));
  }
  for (const std::string& d : dirs) Put(d + "/FILE.TXT", "");
  Put("Long Name/HIDDEN/FILE.TXT", "");  // not a DOS name: not walked
  LetTimesSettle(c_);

  int dotdot_listings = 0;
  int visited = 0;
  std::function<void()> walk = [&] {
    ++visited;
    EXPECT_EQ(OpenCode(sys_, "HIMEM.SYS"), "2");
    SearchRec rec;
    for (uint16_t e = sys_.FindFirst("*.*", kAnyFile, rec); e == kOk; e = sys_.FindNext(rec)) {
      if ((rec.attr & kDirectory) == 0 || rec.name[0] == '.') continue;
      ASSERT_TRUE(sys_.Resolve(rec.name).is_dir);
      sys_.ChDir(rec.name);
      ASSERT_EQ(sys_.IOResult(), kOk);
      walk();
      dotdot_listings += Listings([&] { sys_.ChDir(".."); });
      ASSERT_EQ(sys_.IOResult(), kOk);
    }
  };
  sys_.ChDir("C:\\");
  fs_.ResetCalls();
  walk();
  EXPECT_EQ(visited, 2 + static_cast<int>(dirs.size())) << "the root, WIDE and the list above";
  EXPECT_EQ(fs_.Calls(host::HostOp::kList), visited) << "each visited directory listed once";
  EXPECT_EQ(dotdot_listings, 0);
  EXPECT_EQ(sys_.GetDir(), "C:\\");
}

}  // namespace
}  // namespace dos::testing
