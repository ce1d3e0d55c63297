// FindFirst and FindNext: attribute masks, "." and "..", order, the DOS
// error codes, the fields of an entry, and the cost in host listings.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/dos/dos.h"
#include "platform/dos/dospath.h"
#include "tests/platform/dos/drive_fixture.h"

namespace dos::testing {
namespace {

class FindTest : public DriveTest {
 protected:
  FindTest() {
    // The MS-DOS observations: \DirExist and \DirExis2 exist, and
    // \DirExis2\fileexst.ext.
    Put("FILEEXST.EXT", "12345");
    Put("ro.txt", "r");
    MakeReadOnly(C("ro.txt"));
    fs::create_directories(C("DirExist"));
    Put("DirExis2/fileexst.ext", "");
    fs::create_directories(C("DirExis2/SUBDIR"));
    // Made out of order, to be listed in the order of their DOS names.
    for (const char* n : {"zeta.txt", "alpha.txt", "Mid.txt", "b"})
      Put(std::string("ORDER/") + n, "");
  }

  // "NAME/attr" for each entry, or "!code".
  std::vector<std::string> Find(const std::string& pattern, uint8_t mask) {
    SearchRec rec;
    uint16_t e = sys_.FindFirst(pattern, mask, rec);
    if (e != kOk) return {'!' + std::to_string(e)};
    std::vector<std::string> out;
    for (; e == kOk; e = sys_.FindNext(rec)) {
      char attr[8];
      std::snprintf(attr, sizeof attr, "%02X", rec.attr);
      out.push_back(rec.name + "/" + attr);
    }
    EXPECT_EQ(e, kNoMoreFiles) << pattern;
    return out;
  }
};

TEST_F(FindTest, MasksPatternsAndErrorsAsDos) {
  using V = std::vector<std::string>;
  struct Case {
    const char* pattern;
    uint8_t mask;
    V want;
  };
  const Case cases[] = {
      // What MS-DOS answers on this tree.
      {"\\fileexst.ext", 0, {"FILEEXST.EXT/20"}},
      {"\\Notfname.ext", 0, {"!18"}},
      {"\\????????.??x", 0, {"!18"}},
      {"\\NotDir\\plainfil.txt", 0, {"!3"}},
      {"\\NotDir\\????????.???", 0, {"!3"}},
      {"\\fileexst.ext\\somefile.ext", 0, {"!3"}},
      {"\\DirExis2", 0, {"!18"}},
      {"\\DirExis2", 0x10, {"DIREXIS2/10"}},
      {"\\Di?Exis?", 0x10, {"DIREXIS2/10", "DIREXIST/10"}},
      {"\\dirNOTex", 0x10, {"!18"}},
      {"\\dirNOTex\\wi??card.???", 0x10, {"!3"}},
      // A pattern ending in a backslash names nothing.
      {"\\DIREXIS2\\", 0x3F, {"!18"}},
      {"C:\\", 0x3F, {"!18"}},
      {"\\NODIR\\", 0x3F, {"!3"}},
      // Masks: read-only and archive never exclude; directories only when
      // asked for; "." and ".." only in a subdirectory.
      {"*.*", 0, {"FILEEXST.EXT/20", "RO.TXT/21"}},
      {"*.*", kReadOnly | kArchive, {"FILEEXST.EXT/20", "RO.TXT/21"}},
      {"*.*", 0x10, {"DIREXIS2/10", "DIREXIST/10", "FILEEXST.EXT/20", "ORDER/10", "RO.TXT/21"}},
      {"*.*", kAnyFile, {"DIREXIS2/10", "DIREXIST/10", "FILEEXST.EXT/20", "ORDER/10", "RO.TXT/21"}},
      {"*.*", kVolumeId, {"!18"}},  // no volume labels on the host
      {"\\DIREXIS2\\*.*", kAnyFile, {"./10", "../10", "FILEEXST.EXT/20", "SUBDIR/10"}},
      {"\\DIREXIS2\\*", 0x10, {"./10", "../10", "SUBDIR/10"}},
      {"\\DIREXIS2\\*.*", 0, {"FILEEXST.EXT/20"}},
      {"\\DIREXIS2\\SUBDIR\\*.*", kAnyFile, {"./10", "../10"}},
      {"ORDER\\*.*", 0, {"ALPHA.TXT/20", "B/20", "MID.TXT/20", "ZETA.TXT/20"}},
      // Malformed patterns and drives.
      {"\\S?B\\*.*", kAnyFile, {"!3"}},
      {"A.B.C", kAnyFile, {"!2"}},
      {"\\ORDER\\A.B.C", kAnyFile, {"!3"}},
      {"E:\\*.*", kAnyFile, {"!3"}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Find(c.pattern, c.mask), c.want) << c.pattern << " mask " << int(c.mask);
}

TEST_F(FindTest, AHostFailureIsNoEmptyDirectory) {
  // Listings: the root, then DIREXIS2, then SUBDIR (a fresh system keeps
  // none, and none is kept while a listing fault is armed). The stats of a
  // root search: FILEEXST.EXT, then RO.TXT.
  using V = std::vector<std::string>;
  struct Case {
    const char* what;
    host::HostOp op;
    int nth;
    int err;
    const char* pattern;
    uint8_t mask;
    V want;
  };
  const Case cases[] = {
      {"the searched directory may not be read",
       host::HostOp::kList,
       3,
       EACCES,
       "\\DIREXIS2\\SUBDIR\\*.*",
       kAnyFile,
       {"!161"}},
      {"the searched directory fails to read",
       host::HostOp::kList,
       3,
       EIO,
       "\\DIREXIS2\\SUBDIR\\*.*",
       kAnyFile,
       {"!161"}},
      {"a directory on the way may not be read",
       host::HostOp::kList,
       2,
       EACCES,
       "\\DIREXIS2\\SUBDIR\\*.*",
       kAnyFile,
       {"!161"}},
      {"the root may not be read", host::HostOp::kList, 1, EACCES, "*.*", kAnyFile, {"!161"}},
      {"nor for a pattern that names nothing",
       host::HostOp::kList,
       1,
       EACCES,
       "\\DIREXIS2\\",
       kAnyFile,
       {"!161"}},
      {"the searched directory is gone",
       host::HostOp::kList,
       3,
       ENOENT,
       "\\DIREXIS2\\SUBDIR\\*.*",
       kAnyFile,
       {"!3"}},
      {"an entry may not be looked at", host::HostOp::kLstat, 2, EACCES, "*.*", 0, {"!161"}},
      {"an entry fails to be looked at", host::HostOp::kLstat, 1, EIO, "*.*", 0, {"!161"}},
      {"an entry is gone", host::HostOp::kLstat, 1, ENOENT, "*.*", 0, {"RO.TXT/21"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    System sys(fs_);
    ASSERT_EQ(sys.Mount({'C', c_.string(), -1, false}), "");
    fs_.FailNth(c.op, c.nth, c.err);
    SearchRec rec;
    uint16_t e = sys.FindFirst(c.pattern, c.mask, rec);
    fs_.Heal();
    V got;
    if (e != kOk) got.push_back('!' + std::to_string(e));
    for (; e == kOk; e = sys.FindNext(rec)) {
      char attr[8];
      std::snprintf(attr, sizeof attr, "%02X", rec.attr);
      got.push_back(rec.name + "/" + attr);
    }
    EXPECT_EQ(got, c.want);
    EXPECT_EQ(sys.FindNext(rec), kNoMoreFiles) << "a failed search has nothing left";
  }
}

TEST_F(FindTest, ASearchForNamesAndKindsAgreesWithTheFullOne) {
  // Every kind of entry the layer tells apart: files (one read-only), a
  // directory with an empty one inside, a link to a file and one to a
  // directory on the drive, links off the drive and back up the path, a
  // FIFO, a name DOS cannot see, two names that differ only in case.
  TempDir elsewhere;
  WriteHostFile(elsewhere.path() / "OUT.TXT", "o");
  Put("KINDS/FILE.TXT", "f");
  Put("KINDS/RO.TXT", "r");
  MakeReadOnly(C("KINDS/RO.TXT"));
  Put("KINDS/SUB/IN.TXT", "i");
  fs::create_directories(C("KINDS/SUB/EMPTY"));
  fs::create_symlink("FILE.TXT", C("KINDS/TOFILE.TXT"));
  fs::create_directory_symlink("SUB", C("KINDS/TOSUB"));
  fs::create_directory_symlink(elsewhere.path(), C("KINDS/OUT"));
  fs::create_symlink(elsewhere.path() / "OUT.TXT", C("KINDS/OUT.TXT"));
  fs::create_directory_symlink("..", C("KINDS/UP"));
  ASSERT_EQ(::mkfifo(C("KINDS/PIPE").c_str(), 0644), 0);
  Put("KINDS/Long Name.txt", "");
  Put("KINDS/Case.txt", "lower");
  Put("KINDS/CASE.TXT", "upper");
  struct Fault {
    host::HostOp op;
    int nth;
    int err;
  };
  const char* const patterns[] = {
      "KINDS\\*.*",    "KINDS\\*", "KINDS\\T*.*", "KINDS\\SUB\\*.*",      "*.*",
      "KINDS\\NONE.*", "KINDS\\",  "NODIR\\*.*",  "KINDS\\FILE.TXT\\*.*", "KINDS\\TOSUB\\*.*"};
  const uint8_t masks[] = {0,         kReadOnly, kHidden | kSystem, kDirectory,
                           kVolumeId, kArchive,  kAnyFile,          kAnyFile & ~kDirectory};
  const std::vector<Fault> faults = {{host::HostOp::kList, 1, EIO},
                                     {host::HostOp::kLstat, 1, EACCES},
                                     {host::HostOp::kLstat, 1, ENOENT}};
  // The entries of a search, each as every field the names-and-kinds search
  // gives: its name and its kind.
  auto run = [&](const char* pattern, uint8_t mask, SearchFields fields, const Fault* f,
                 std::vector<SearchRec::Entry>& full) {
    System sys(fs_);
    EXPECT_EQ(sys.Mount({'C', c_.string(), -1, false}), "");
    if (f) fs_.FailNth(f->op, f->nth, f->err);
    SearchRec rec;
    std::vector<std::string> out;
    full.clear();
    uint16_t e = sys.FindFirst(pattern, mask, rec, fields);
    fs_.Heal();
    if (e != kOk) out.push_back('!' + std::to_string(e));
    for (; e == kOk; e = sys.FindNext(rec)) {
      out.push_back(rec.name + "/" + std::to_string(rec.attr & ~kReadOnly));
      full.push_back({rec.name, rec.attr, rec.time, rec.size});
    }
    return out;
  };
  // Directories that everyone may search, and ones that only their owner
  // may: there the names-and-kinds search looks at one entry too, and the
  // failures of that look are the full search's.
  auto set_modes = [&](fs::perms p) {
    for (const char* d : {"", "KINDS", "KINDS/SUB", "KINDS/SUB/EMPTY"}) fs::permissions(C(d), p);
  };
  for (fs::perms dir_mode : {fs::perms(0755), fs::perms(0700)}) {
    set_modes(dir_mode);
    const size_t fault_cases = dir_mode == fs::perms(0755) ? 0 : faults.size();
    for (const char* pattern : patterns) {
      for (uint8_t mask : masks) {
        for (size_t k = 0; k <= fault_cases; ++k) {
          const Fault* f = k == 0 ? nullptr : &faults[k - 1];
          SCOPED_TRACE(std::string(pattern) + " mask " + std::to_string(mask) + " fault " +
                       std::to_string(k) + " mode " + std::to_string(static_cast<int>(dir_mode)));
          std::vector<SearchRec::Entry> full, lazy;
          std::vector<std::string> want = run(pattern, mask, SearchFields::kAll, f, full);
          EXPECT_EQ(run(pattern, mask, SearchFields::kNamesAndKinds, f, lazy), want);
          for (const SearchRec::Entry& e : lazy) {
            EXPECT_EQ(e.size, 0) << e.name;
            EXPECT_EQ(e.time, 0u) << e.name;
            EXPECT_EQ(e.attr & kReadOnly, 0) << e.name;
          }
        }
      }
    }
    // The full search looks at each of the four entries that are no links
    // (FILE.TXT, RO.TXT, SUB, CASE.TXT); the names-and-kinds search at none,
    // or at one where not everyone may search the directory.
    auto lstats = [&](SearchFields fields) {
      SearchRec rec;
      fs_.ResetCalls();
      EXPECT_EQ(sys_.FindFirst("KINDS\\*.*", kAnyFile, rec, fields), kOk);
      return fs_.Calls(host::HostOp::kLstat);
    };
    lstats(SearchFields::kAll);
    EXPECT_EQ(lstats(SearchFields::kAll) - lstats(SearchFields::kNamesAndKinds),
              dir_mode == fs::perms(0755) ? 4 : 3);
  }
  set_modes(fs::perms(0755));
}

TEST_F(FindTest, SearchesKeepTheirOwnState) {
  SearchRec outer, inner;
  ASSERT_EQ(sys_.FindFirst("ORDER\\*.*", 0, outer), kOk);
  EXPECT_EQ(outer.name, "ALPHA.TXT");
  ASSERT_EQ(sys_.FindFirst("\\DIREXIS2\\*.*", kAnyFile, inner), kOk);
  EXPECT_EQ(inner.name, ".");
  ASSERT_EQ(sys_.FindNext(outer), kOk);
  EXPECT_EQ(outer.name, "B");
  ASSERT_EQ(sys_.FindNext(inner), kOk);
  EXPECT_EQ(inner.name, "..");
  // The host changing meanwhile does not disturb a search under way.
  fs::remove_all(C("ORDER"));
  ASSERT_EQ(sys_.FindNext(outer), kOk);
  EXPECT_EQ(outer.name, "MID.TXT");
  ASSERT_EQ(sys_.FindNext(outer), kOk);
  EXPECT_EQ(sys_.FindNext(outer), kNoMoreFiles);
  EXPECT_EQ(sys_.FindNext(outer), kNoMoreFiles) << "and stays at the end";
}

TEST_F(FindTest, EntriesCarrySizeAndTime) {
  Put("SIZED.BIN", std::string(70000, 'x'));
  struct tm tm {};
  tm.tm_year = 1996 - 1900;
  tm.tm_mon = 1;
  tm.tm_mday = 29;
  tm.tm_hour = 23;
  tm.tm_min = 59;
  tm.tm_sec = 58;
  tm.tm_isdst = -1;
  struct utimbuf times {};
  times.actime = times.modtime = mktime(&tm);
  ::utime(C("SIZED.BIN").c_str(), &times);
  SearchRec rec;
  ASSERT_EQ(sys_.FindFirst("sized.bin", 0, rec), kOk);
  EXPECT_EQ(rec.size, 70000);
  EXPECT_EQ(rec.time, PackDosTime(times.modtime));
  EXPECT_EQ(rec.time >> 16, (16u << 9) | (2u << 5) | 29u);
}

TEST_F(FindTest, NamesDifferingOnlyInCaseAreListedOnce) {
  Put("CASE/readme.txt", "lower");
  Put("CASE/README.TXT", "upper!");
  SearchRec rec;
  ASSERT_EQ(sys_.FindFirst("CASE\\*.*", 0, rec), kOk);
  EXPECT_EQ(rec.name, "README.TXT");
  EXPECT_EQ(rec.size, 6) << "the entry a lookup of README.TXT opens";
  EXPECT_EQ(sys_.FindNext(rec), kNoMoreFiles);
  // A directory and a file whose names differ only in case: the search shows
  // what a lookup of the name opens, the directory.
  fs::create_directories(C("MIXED/DATA"));
  Put("MIXED/data", "file");
  EXPECT_EQ(sys_.FindFirst("MIXED\\DATA", 0, rec), kNoMoreFiles);
  ASSERT_EQ(sys_.FindFirst("MIXED\\DATA", kDirectory, rec), kOk);
  EXPECT_EQ(rec.attr, kDirectory);
}

TEST_F(FindTest, ABigDirectoryIsListedOnce) {
  fs::create_directories(C("BIG"));
  for (int i = 0; i < 10000; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "F%05d.TXT", i);
    std::FILE* f = std::fopen((C("BIG") / name).c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
  }
  LetTimesSettle(C("BIG"));
  fs_.ResetCalls();
  SearchRec rec;
  int n = 0;
  for (uint16_t e = sys_.FindFirst("\\BIG\\*.*", 0, rec); e == kOk; e = sys_.FindNext(rec)) ++n;
  EXPECT_EQ(n, 10000);
  EXPECT_EQ(rec.name, "F09999.TXT");
  EXPECT_EQ(fs_.Calls(host::HostOp::kList), 2) << "the root to find BIG, then BIG once";
  fs_.ResetCalls();
  EXPECT_TRUE(sys_.Resolve("\\BIG\\F05000.TXT").exists);
  EXPECT_EQ(fs_.Calls(host::HostOp::kList), 0) << "both listings kept from the search";
  // A system that has listed nothing yet lists each directory on the way once.
  System fresh(fs_);
  ASSERT_EQ(fresh.Mount({'C', c_.string(), -1, false}), "");
  fs_.ResetCalls();
  EXPECT_TRUE(fresh.Resolve("C:\\BIG\\F05000.TXT").exists);
  EXPECT_EQ(fs_.Calls(host::HostOp::kList), 2);
}

}  // namespace
}  // namespace dos::testing
