// The host file system interface: what the POSIX version promises the DOS
// layer, and what the fault-injecting wrapper does.
#include "platform/host/hostfs.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <tuple>

#include "tests/platform/dos/drive_fixture.h"

namespace dos::testing {
namespace {

// Runs PosixHostFs on real files in a temporary directory and checks the answers that callers
// build on, then wraps it to check the wrappers. The file calls return 0 or an errno value and
// hand their results back through reference arguments. FaultyHostFs sits on top of another HostFs:
// it numbers the calls of each kind, fails those that a plan or FailNth selects, and passes the
// others down. Two of them stacked show which calls got through. The path helpers JoinPath and
// PathInside are checked on strings alone.
TEST(HostPaths, JoinPutsOneSlashBetween) {
  struct Case {
    const char* dir;
    const char* name;
    const char* path;
  };
  // Slashes at the end of dir collapse into the one separator, so "/home/u//" and "qinstall" give
  // "/home/u/qinstall". A dir of nothing but slashes is the root: "//" and "x" give "/x", not
  // "//x".
  const Case cases[] = {
      {"/srv/c", "GAME.EXE", "/srv/c/GAME.EXE"},
      {"/", "GAME.EXE", "/GAME.EXE"},
      {"/home/u/", ".local/share", "/home/u/.local/share"},
      {"/home/u//", "qinstall", "/home/u/qinstall"},
      {"//", "x", "/x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.dir) + " + " + c.name);
    EXPECT_EQ(host::JoinPath(c.dir, c.name), c.path);
  }
}

TEST(HostPaths, InsideARootIsTheRootOrBelowIt) {
  struct Case {
    const char* path;
    const char* root;
    bool inside;
  };
  // A bare prefix test is not enough: "/srv/cd" begins with "/srv/c", but the next character is
  // not a slash. The root "/" already ends in one, so adding another before comparing would
  // wrongly shut out "/etc".
  const Case cases[] = {
      {"/srv/c", "/srv/c", true},   {"/srv/c/GAMES", "/srv/c", true},
      {"/srv/cd", "/srv/c", false},  // a sibling sharing the prefix
      {"/srv", "/srv/c", false},    {"/etc/passwd", "/srv/c", false},
      {"/etc", "/", true},          {"/", "/", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.path) + " in " + c.root);
    EXPECT_EQ(host::PathInside(c.path, c.root), c.inside);
  }
}

TEST(PosixHostFs, ListsNamesAndTypesWithoutDotEntries) {
  TempDir tmp;
  WriteHostFile(tmp.path() / "file", "x");
  fs::create_directories(tmp.path() / "dir");
  fs::create_symlink("file", tmp.path() / "link");
  ::mkfifo((tmp.path() / "fifo").c_str(), 0600);
  host::PosixHostFs hfs;
  std::vector<host::HostEntry> entries;
  ASSERT_EQ(hfs.List(tmp.path().string(), entries), 0);
  // The host lists a directory in no promised order; sorted by name the entries are dir, fifo,
  // file, link, which the indexes below rely on.
  std::sort(entries.begin(), entries.end(),
            [](const host::HostEntry& a, const host::HostEntry& b) { return a.name < b.name; });
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_EQ(entries[0].name, "dir");
  EXPECT_EQ(entries[0].type, host::HostType::kDir);
  EXPECT_EQ(entries[1].type, host::HostType::kOther);  // fifo
  EXPECT_EQ(entries[2].type, host::HostType::kFile);
  EXPECT_EQ(entries[3].type, host::HostType::kSymlink);
  EXPECT_EQ(hfs.List((tmp.path() / "file").string(), entries), ENOTDIR);
  EXPECT_EQ(hfs.List((tmp.path() / "none").string(), entries), ENOENT);
}

// More entries than one read of the directory brings: every one comes, once.
TEST(PosixHostFs, ListsADirectoryLongerThanOneRead) {
  TempDir tmp;
  const std::string pad(60, 'n');
  constexpr int kCount = 1500;  // about 120 KB of records
  for (int i = 0; i < kCount; ++i) WriteHostFile(tmp.path() / (pad + std::to_string(i)), "");
  host::PosixHostFs hfs;
  std::vector<host::HostEntry> entries;
  ASSERT_EQ(hfs.List(tmp.path().string(), entries), 0);
  std::vector<std::string> names;
  for (const host::HostEntry& e : entries) {
    EXPECT_EQ(e.type, host::HostType::kFile) << e.name;
    names.push_back(e.name);
  }
  // Both lists are sorted as strings, so the name ending in 10 comes before the one ending in 2 in
  // each. Equal lists then mean that no entry was lost or repeated where one read ends and the
  // next begins.
  std::sort(names.begin(), names.end());
  std::vector<std::string> want;
  for (int i = 0; i < kCount; ++i) want.push_back(pad + std::to_string(i));
  std::sort(want.begin(), want.end());
  EXPECT_EQ(names, want);
}

// The listing and the stat of a directory in one call answer as List and
// Lstat do, and like List it follows no link below a confined root.
TEST(PosixHostFs, ListsAndStatsADirectoryInOneCall) {
  TempDir tmp;
  const fs::path root = fs::canonical(tmp.path());
  WriteHostFile(root / "d" / "a.txt", "x");
  fs::create_directories(root / "d" / "sub");
  fs::create_directories(root / "moved");
  fs::create_directory_symlink(root / "moved", root / "link");
  host::PosixHostFs hfs;
  hfs.ConfineBelow(root.string());
  auto names = [](std::vector<host::HostEntry> v) {
    std::sort(v.begin(), v.end(),
              [](const host::HostEntry& a, const host::HostEntry& b) { return a.name < b.name; });
    std::string out;
    for (const host::HostEntry& e : v) out += e.name + "/" + std::to_string(int(e.type)) + " ";
    return out;
  };
  std::vector<host::HostEntry> listed, both;
  host::HostStat lst, st;
  ASSERT_EQ(hfs.List((root / "d").string(), listed), 0);
  ASSERT_EQ(hfs.Lstat((root / "d").string(), lst), 0);
  ASSERT_EQ(hfs.ListStat((root / "d").string(), both, st), 0);
  EXPECT_EQ(names(both), names(listed));
  EXPECT_EQ(st.type, host::HostType::kDir);
  EXPECT_EQ(std::make_tuple(st.dev, st.ino, st.mtime, st.mtime_nsec, st.ctime, st.ctime_nsec,
                            st.all_execute, st.owner_write),
            std::make_tuple(lst.dev, lst.ino, lst.mtime, lst.mtime_nsec, lst.ctime,
                            lst.ctime_nsec, lst.all_execute, lst.owner_write));

  struct Case {
    const char* what;
    fs::path dir;
    std::vector<int> errs;  // any of them
  };
  // The "." after the link makes the link a middle part of the path. O_NOFOLLOW guards the last
  // part only, so this row fails where nothing but that flag is relied on.
  const Case cases[] = {
      {"missing", root / "none", {ENOENT}},
      {"a file", root / "d" / "a.txt", {ENOTDIR}},
      {"a link to a directory", root / "link", {ELOOP, ENOTDIR}},
      {"through a link", root / "link" / ".", {ELOOP, ENOTDIR}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A failed call must not touch the caller's list. The one entry put in here would be gone, or
    // have company, if ListStat cleared or filled the list before it knew the directory could be
    // read.
    both.assign(1, host::HostEntry{"kept", host::HostType::kFile, -1});
    st = host::HostStat{};
    const int err = hfs.ListStat(c.dir.string(), both, st);
    EXPECT_NE(std::find(c.errs.begin(), c.errs.end(), err), c.errs.end()) << err;
    EXPECT_EQ(both.size(), 1u) << "left alone";
  }

  // A wrapper sees the two calls it stands for; the fault-injecting one
  // counts the one call as both, and makes the caller make the two while a
  // failure of either kind waits.
  host::ForwardingHostFs forwarding(hfs);
  // ENOSYS tells the caller to make the List and the Lstat itself, so that a wrapper overriding
  // those two still sees them.
  EXPECT_EQ(forwarding.ListStat((root / "d").string(), both, st), ENOSYS);
  host::FaultyHostFs faulty(hfs);
  ASSERT_EQ(faulty.ListStat((root / "d").string(), both, st), 0);
  EXPECT_EQ(names(both), names(listed));
  EXPECT_EQ(faulty.Calls(host::HostOp::kLstat), 1);
  EXPECT_EQ(faulty.Calls(host::HostOp::kList), 1);
  EXPECT_NE(faulty.ListStat((root / "none").string(), both, st), 0);
  // Were it counted, a caller that falls back to the two separate calls would have them numbered
  // twice, and a failure planned by number would hit the wrong one.
  EXPECT_EQ(faulty.Calls(host::HostOp::kList), 1) << "a failure is not counted";
  for (host::HostOp op : {host::HostOp::kLstat, host::HostOp::kList}) {
    faulty.FailNth(op, 2, EIO);
    EXPECT_EQ(faulty.ListStat((root / "d").string(), both, st), ENOSYS);
    faulty.Heal();
  }
  // Tracing alone, with no failure waiting, is enough to be refused. The list count stays at 1, so
  // refused calls are not numbered either.
  ASSERT_EQ(faulty.Arm("trace"), "");
  EXPECT_EQ(faulty.ListStat((root / "d").string(), both, st), ENOSYS);
  EXPECT_EQ(faulty.Calls(host::HostOp::kList), 1);
}

TEST(PosixHostFs, OpensCloseOnExecWithoutFollowingALink) {
  TempDir tmp;
  WriteHostFile(tmp.path() / "file", "abc");
  fs::create_symlink("file", tmp.path() / "link");
  ::mkfifo((tmp.path() / "fifo").c_str(), 0600);
  host::PosixHostFs hfs;
  for (host::OpenMode mode : {host::OpenMode::kRead, host::OpenMode::kWrite,
                              host::OpenMode::kReadWrite, host::OpenMode::kCreate}) {
    int fd = -1;
    // Each round makes sure the file is there, since kRead and kWrite are tried on it next. For
    // kCreate the second open meets an existing file, which is no error, unlike with kCreateNew.
    ASSERT_EQ(hfs.Open((tmp.path() / "new").string(), host::OpenMode::kCreate, fd), 0);
    hfs.Close(fd);
    ASSERT_EQ(hfs.Open((tmp.path() / "new").string(), mode, fd), 0) << int(mode);
    EXPECT_TRUE(::fcntl(fd, F_GETFD) & FD_CLOEXEC) << int(mode);
    // Opening a FIFO for reading waits for a writer unless O_NONBLOCK is given. Whatever the open
    // does to avoid that wait, the descriptor it hands out must not keep the flag, or later reads
    // and writes could return early with EAGAIN.
    EXPECT_FALSE(::fcntl(fd, F_GETFL) & O_NONBLOCK) << int(mode);
    EXPECT_EQ(hfs.Close(fd), 0);
  }
  int fd = -1;
  EXPECT_EQ(hfs.Open((tmp.path() / "link").string(), host::OpenMode::kRead, fd), ELOOP);
  EXPECT_EQ(hfs.Open((tmp.path() / "link").string(), host::OpenMode::kCreate, fd), ELOOP)
      << "creating through a link is refused too";
  EXPECT_EQ(ReadHostFile(tmp.path() / "file"), "abc");
  ASSERT_EQ(hfs.Open((tmp.path() / "fifo").string(), host::OpenMode::kRead, fd), 0)
      << "a FIFO does not block the open";
  host::HostStat st;
  EXPECT_EQ(hfs.Fstat(fd, st), 0);
  EXPECT_EQ(st.type, host::HostType::kOther);
  hfs.Close(fd);
  EXPECT_EQ(hfs.Open((tmp.path() / "none").string(), host::OpenMode::kRead, fd), ENOENT);
}

// The mark of a scratch file: an exclusive create, and a lock that belongs
// to one opening, is refused to another, and outlives the close of the
// descriptor it was duplicated from.
TEST(PosixHostFs, CreatesExclusivelyAndLocksAnOpening) {
  TempDir tmp;
  const std::string path = (tmp.path() / "QI000001.TMP").string();
  host::PosixHostFs hfs;
  int fd = -1, again = -1, second = -1, other = -1;
  ASSERT_EQ(hfs.Open(path, host::OpenMode::kCreateNew, fd), 0);
  EXPECT_EQ(hfs.Open(path, host::OpenMode::kCreateNew, again), EEXIST)
      << "never a file that is there";
  // A duplicate shares the opening of fd, so a lock taken through second belongs to both and
  // survives the close of fd. A POSIX record lock would not do: closing any descriptor of the file
  // drops it.
  ASSERT_EQ(hfs.Dup(fd, second), 0);
  EXPECT_TRUE(::fcntl(second, F_GETFD) & FD_CLOEXEC);
  ASSERT_EQ(hfs.Lock(second), 0);
  EXPECT_EQ(hfs.Close(fd), 0);
  ASSERT_EQ(hfs.Open(path, host::OpenMode::kRead, other), 0);
  // The refusal comes at once, without waiting, and even within one process, because other is an
  // opening of its own.
  EXPECT_EQ(hfs.Lock(other), EWOULDBLOCK) << "held through the second descriptor";
  host::HostStat st;
  ASSERT_EQ(hfs.Unlink(path), 0);
  ASSERT_EQ(hfs.Fstat(second, st), 0);
  // A link count of 0 is how the holder of a descriptor can tell that its file was removed by
  // somebody else after it was opened.
  EXPECT_EQ(st.links, 0u) << "an open file that lost its name";
  EXPECT_EQ(hfs.Close(second), 0);
  EXPECT_EQ(hfs.Lock(other), 0) << "released with its last descriptor";
  hfs.Close(other);
}

TEST(PosixHostFs, StatReportsTheOwnerWriteBit) {
  TempDir tmp;
  WriteHostFile(tmp.path() / "ro", "12");
  ::chmod((tmp.path() / "ro").c_str(), 0555);
  host::PosixHostFs hfs;
  host::HostStat st;
  ASSERT_EQ(hfs.Stat((tmp.path() / "ro").string(), st), 0);
  EXPECT_EQ(st.type, host::HostType::kFile);
  EXPECT_EQ(st.size, 2);
  // This is the mode bit, not a trial of access: a process running as root could write to the
  // file, and the answer would still be false.
  EXPECT_FALSE(st.owner_write);
  EXPECT_TRUE(st.executable);
}

// The base class's LstatIn, one Lstat of a full path per entry, over the
// host: it must answer as the host's own version does.
class PathLstatIn final : public host::ForwardingHostFs {
 public:
  using host::ForwardingHostFs::ForwardingHostFs;
  int LstatIn(const std::string& dir, const std::vector<std::string>& names,
              std::vector<host::HostStat>& out, std::vector<int>& errs) override {
    // The class name in the call switches off virtual dispatch. A plain LstatIn here would call
    // this override again without end.
    return host::HostFs::LstatIn(dir, names, out, errs);
  }
};

// Puts the compared fields into one string, so that a mismatch prints both sides whole. The link
// count and all_execute are not in it, so a difference there goes unnoticed.
std::string Describe(const host::HostStat& st) {
  return std::to_string(static_cast<int>(st.type)) + " size " + std::to_string(st.size) +
         " mtime " + std::to_string(st.mtime) + "." + std::to_string(st.mtime_nsec) + " ctime " +
         std::to_string(st.ctime) + "." + std::to_string(st.ctime_nsec) + " w" +
         std::to_string(st.owner_write) + " x" + std::to_string(st.executable) + " dev " +
         std::to_string(st.dev) + " ino " + std::to_string(st.ino);
}

// Entries of one directory stated by name: each answers as Lstat of its full
// path, links not followed; a name that is no single entry of the directory
// finds nothing, even where the path it spells exists.
TEST(HostFsLstatIn, StatsEntriesOfOneDirectoryAsLstatDoes) {
  TempDir tmp;
  const fs::path dir = tmp.path() / "d";
  fs::create_directories(dir / "sub");
  WriteHostFile(dir / "file", "abc");
  ::chmod((dir / "file").c_str(), 0555);
  WriteHostFile(dir / "sub" / "inner", "x");
  WriteHostFile(tmp.path() / "outside", "x");
  fs::create_symlink("file", dir / "link");
  fs::create_symlink("nowhere", dir / "dangling");

  struct Case {
    std::string name;
    int err;  // 0: as Lstat of dir/name
    host::HostType type = host::HostType::kOther;
  };
  // "sub/inner", "../outside", ".." and "." all exist as paths below or beside dir, so handing the
  // name straight to the host would find them. The last name holds seven characters with a NUL
  // after "file"; read as a C string it would stop there and wrongly match "file".
  const Case cases[] = {
      {"file", 0, host::HostType::kFile},
      {"sub", 0, host::HostType::kDir},
      {"link", 0, host::HostType::kSymlink},
      {"dangling", 0, host::HostType::kSymlink},
      {"none", ENOENT},
      {"sub/inner", ENOENT},
      {"../outside", ENOENT},
      {"..", ENOENT},
      {".", ENOENT},
      {"", ENOENT},
      {std::string("file\0/x", 7), ENOENT},
  };
  std::vector<std::string> names;
  for (const Case& c : cases) names.push_back(c.name);

  host::PosixHostFs posix;
  PathLstatIn by_path(posix);
  for (host::HostFs* hfs :
       {static_cast<host::HostFs*>(&posix), static_cast<host::HostFs*>(&by_path)}) {
    const char* which = hfs == &posix ? "host" : "default";
    std::vector<host::HostStat> out;
    std::vector<int> errs;
    // The call as a whole succeeds although most names fail; their errors stand in errs, at the
    // same index as the name.
    EXPECT_EQ(hfs->LstatIn(dir.string(), names, out, errs), 0) << which;
    ASSERT_EQ(out.size(), names.size()) << which;
    ASSERT_EQ(errs.size(), names.size()) << which;
    for (size_t i = 0; i < names.size(); ++i) {
      const Case& c = cases[i];
      EXPECT_EQ(errs[i], c.err) << which << " " << c.name;
      if (c.err != 0 || errs[i] != 0) continue;
      host::HostStat want;
      ASSERT_EQ(posix.Lstat((dir / c.name).string(), want), 0);
      EXPECT_EQ(out[i].type, c.type) << which << " " << c.name;
      EXPECT_EQ(Describe(out[i]), Describe(want)) << which << " " << c.name;
    }
    EXPECT_FALSE(out[0].owner_write) << which;
    EXPECT_EQ(out[0].size, 3) << which;
  }

  // A directory that cannot be opened: every entry has its error.
  struct DirCase {
    fs::path dir;
    int err;
  };
  for (const DirCase& c : {DirCase{tmp.path() / "none", ENOENT}, DirCase{dir / "file", ENOTDIR}}) {
    std::vector<host::HostStat> out;
    std::vector<int> errs;
    EXPECT_EQ(posix.LstatIn(c.dir.string(), {"file", "x"}, out, errs), c.err) << c.dir;
    EXPECT_EQ(errs, (std::vector<int>{c.err, c.err})) << c.dir;
  }
  // Both vectors start with an old element. With no names to ask about they must come back empty,
  // which shows that answers replace what was there and are not added to it.
  std::vector<host::HostStat> out{host::HostStat{}};
  std::vector<int> errs{EIO};
  EXPECT_EQ(posix.LstatIn(dir.string(), {}, out, errs), 0);
  EXPECT_TRUE(out.empty() && errs.empty()) << "the answers are those of this call only";
}

// Each entry of an LstatIn is one lstat call to the fault wrapper: counted in
// turn with the plain ones, failing on its own number, the failed ones kept
// from the host and the others reaching it together.
TEST(FaultyHostFs, CountsAndFailsEachEntryOfAnLstatInAsOneLstat) {
  TempDir tmp;
  WriteHostFile(tmp.path() / "a", "1");
  WriteHostFile(tmp.path() / "b", "22");
  WriteHostFile(tmp.path() / "c", "333");
  const std::string dir = tmp.path().string();
  const std::vector<std::string> names = {"a", "b", "c"};

  struct Case {
    const char* plan;       // armed before: one Lstat of "a", then LstatIn of a, b, c
    int plain_err;          // of the Lstat
    std::vector<int> errs;  // of the LstatIn
    int reached;            // lstat calls that reached the host below
  };
  // The plain Lstat is call 1, so a, b and c are calls 2, 3 and 4. "lstat:3:EIO" therefore fails
  // b, the second entry, and three of the four calls reach the host. With "lstat:1:EIO" the plain
  // call fails and the whole LstatIn goes through.
  const Case cases[] = {
      {"trace", 0, {0, 0, 0}, 4},
      {"lstat:1:EIO", EIO, {0, 0, 0}, 3},
      {"lstat:3:EIO", 0, {0, EIO, 0}, 3},
      {"lstat:4:EACCES", 0, {0, 0, EACCES}, 3},
      {"lstat:all:EIO", EIO, {EIO, EIO, EIO}, 0},
  };
  host::PosixHostFs posix;
  for (const Case& c : cases) {
    host::FaultyHostFs below(posix);                            // counts what gets through
    host::FaultyHostFs hfs(static_cast<host::HostFs&>(below));  // a wrapper of it, not a copy
    ASSERT_EQ(hfs.Arm(c.plan), "") << c.plan;
    host::HostStat st;
    EXPECT_EQ(hfs.Lstat(dir + "/a", st), c.plain_err) << c.plan;
    std::vector<host::HostStat> out;
    std::vector<int> errs;
    hfs.LstatIn(dir, names, out, errs);
    EXPECT_EQ(errs, c.errs) << c.plan;
    for (size_t i = 0; i < names.size(); ++i) {
      // The files hold 1, 2 and 3 bytes, so a size tells which file an answer is about. When b is
      // held back, the host is asked for a and c only, and the answer for c must still land at
      // index 2. An entry that failed has no stat to compare.
      if (c.errs[i] == 0) {
        EXPECT_EQ(out[i].size, static_cast<int64_t>(i + 1)) << c.plan;
      }
    }
    EXPECT_EQ(hfs.Calls(host::HostOp::kLstat), 4) << c.plan;
    EXPECT_EQ(below.Calls(host::HostOp::kLstat), c.reached) << c.plan;
  }

  host::FaultyHostFs hfs(posix);
  ASSERT_EQ(hfs.Arm("trace,lstat:2:EIO"), "");
  std::vector<host::HostStat> out;
  std::vector<int> errs;
  hfs.LstatIn(dir, names, out, errs);
  // The failing call is traced and keeps its number; Fired lists just the calls that were made to
  // fail, with the system's text for the error.
  const std::vector<std::string> traced = {"lstat #1 " + dir + "/a", "lstat #2 " + dir + "/b",
                                           "lstat #3 " + dir + "/c"};
  EXPECT_EQ(hfs.Traced(), traced);
  EXPECT_EQ(hfs.Fired(), std::vector<std::string>{"lstat #2 Input/output error: " + dir + "/b"});
}

TEST(FaultyHostFs, FailsTheNthCallAndCountsThemAll) {
  TempDir tmp;
  WriteHostFile(tmp.path() / "file", "abcdef");
  host::PosixHostFs posix;
  host::FaultyHostFs hfs(posix);
  const std::string path = (tmp.path() / "file").string();
  int fd = -1;
  ASSERT_EQ(hfs.Open(path, host::OpenMode::kReadWrite, fd), 0);
  hfs.FailNth(host::HostOp::kRead, 2, EIO);
  char buf[2];
  size_t done = 0;
  EXPECT_EQ(hfs.Read(fd, buf, 2, done), 0);
  EXPECT_EQ(hfs.Read(fd, buf, 2, done), EIO);
  // The read before left 2 here. A failure has to set it to 0, or the caller could take old bytes
  // for new ones.
  EXPECT_EQ(done, 0u);
  EXPECT_EQ(hfs.Read(fd, buf, 2, done), 0) << "only the nth call fails";
  // The failed read never reached the host, so the file position stayed at 2 and this read gets
  // the next two bytes.
  EXPECT_EQ(std::string(buf, 2), "cd");
  EXPECT_EQ(hfs.Calls(host::HostOp::kRead), 3);

  hfs.FailAll(host::HostOp::kStat, EACCES);
  host::HostStat st;
  EXPECT_EQ(hfs.Stat(path, st), EACCES);
  EXPECT_EQ(hfs.Stat(path, st), EACCES);
  hfs.Heal();
  EXPECT_EQ(hfs.Stat(path, st), 0);

  // The reads left the position at 4. Of "WXYZ" three bytes fit, and the call still returns 0, so
  // a caller has to compare done with what it asked for. The file ends up as "abcd" followed by
  // "WXY", written over "ef".
  hfs.LimitWrites(3);
  EXPECT_EQ(hfs.Write(fd, "WXYZ", 4, done), 0);
  EXPECT_EQ(done, 3u) << "the write that reaches the limit is short";
  EXPECT_EQ(hfs.Write(fd, "Q", 1, done), ENOSPC);

  hfs.FailNth(host::HostOp::kClose, 1, EIO);
  EXPECT_EQ(hfs.Close(fd), EIO);
  // fcntl gives -1 because fd is no longer open. A caller must not close it a second time after an
  // error, since the number may by then belong to another file.
  EXPECT_EQ(::fcntl(fd, F_GETFD), -1) << "a failing close still releases the descriptor";
  EXPECT_EQ(ReadHostFile(path), "abcdWXY");
  hfs.ResetCalls();
  EXPECT_EQ(hfs.Calls(host::HostOp::kRead), 0);
}

// The plan text of the test hook: what it accepts, what it refuses, and the
// trace that lets a test tell which step a numbered call belongs to.
TEST(FaultyHostFs, ArmsAPlanAndTracesTheCalls) {
  struct Case {
    const char* plan;
    bool good;
  };
  // A plan is one or more parts joined by commas: "trace", or a call, a number and an error joined
  // by colons. Numbers count from 1, so 0 is refused, as is one that is too large; "all" stands
  // for every call. The error may be an errno name or a plain number.
  const Case cases[] = {
      {"write:7:EIO", true},          {"create:2:28", true},
      {"read:all:ENOSPC", true},      {"trace", true},
      {"trace,close:1:EIO", true},    {"write:0:EIO", false},
      {"write:x:EIO", false},         {"write:7", false},
      {"flush:1:EIO", false},         {"write:1:ENOTANERRNO", false},
      {"write:123456789:EIO", false}, {"", false},
  };
  host::PosixHostFs posix;
  for (const Case& c : cases) {
    host::FaultyHostFs hfs(posix);
    EXPECT_EQ(hfs.Arm(c.plan).empty(), c.good) << c.plan;
  }

  TempDir tmp;
  const std::string path = (tmp.path() / "file").string();
  host::FaultyHostFs hfs(posix);
  ASSERT_EQ(hfs.Arm("trace,write:2:EIO"), "");
  int fd = -1;
  size_t done = 0;
  ASSERT_EQ(hfs.Open(path, host::OpenMode::kCreate, fd), 0);
  EXPECT_EQ(hfs.Write(fd, "a", 1, done), 0);
  EXPECT_EQ(hfs.Write(fd, "b", 1, done), EIO);
  EXPECT_EQ(hfs.Close(fd), 0);
  // One Open with kCreate counts as a create and as an open, so a plan can aim at either. Each
  // kind has its own numbers. Write and Close are given a descriptor only, so the wrapper has to
  // remember which path it opened for it.
  const std::vector<std::string> want = {
      "create #1 " + path, "open #1 " + path,  "write #1 " + path,
      "write #2 " + path,  "close #1 " + path,
  };
  EXPECT_EQ(hfs.Traced(), want);
  ASSERT_EQ(hfs.Fired().size(), 1u);
  EXPECT_EQ(hfs.Fired()[0], "write #2 Input/output error: " + path);
}

}  // namespace
}  // namespace dos::testing
