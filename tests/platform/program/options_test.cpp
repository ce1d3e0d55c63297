// Options, locale country codes, start directory and the screen log format.
#include "platform/program/options.h"
#include "platform/program/locale.h"
#include "platform/program/run_restore.h"
#include "platform/program/start_dir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>
#include <vector>

#include "platform/console/console.h"
#include "platform/host/hostfs.h"
#include "platform/term/screenlog.h"

namespace fs = std::filesystem;

namespace {

// Each object owns its own new folder under /tmp and removes it with its contents when the scope
// ends, also when an ASSERT returns early from the test. A test that needs two unrelated places
// declares two objects.
class TempDir {
 public:
  TempDir() {
    // mkdtemp writes the final name over the X's, so this must be a writable array and not a
    // pointer to a literal. It returns a pointer into the same array, which is why path_ keeps a
    // copy.
    char tmpl[] = "/tmp/qi-host-XXXXXX";
    path_ = ::mkdtemp(tmpl);
  }
  ~TempDir() { fs::remove_all(path_); }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// Mixes the two spellings, a value as the next argument and a value after '='. Drives stay in the
// order given, and a lower-case letter is stored as upper case.
TEST(Options, GoodOptionsAreTaken) {
  TempDir t;
  // The folders must exist before parsing, because ParseOptions looks at the host and refuses a
  // drive whose folder is missing.
  fs::create_directory(t.path() + "/c");
  fs::create_directory(t.path() + "/a,b");
  auto p =
      program::ParseOptions({"--drive", "c=" + t.path() + "/c,size=10K,readonly",
                             "--drive=A=" + t.path() + "/a,b", "--country", "49", "--env",
                             "PATH=C:\\DOS;C:\\UTIL", "--keys=ab\\r", "--screen-log", "log.txt"});
  // ASSERT rather than EXPECT: after a failed parse the indexing into drives and env below could
  // run past the end.
  ASSERT_EQ(p.error, "");
  const auto& o = p.options;
  ASSERT_EQ(o.drives.size(), 2u);
  EXPECT_EQ(o.drives[0].letter, 'C');
  EXPECT_EQ(o.drives[0].host_dir, t.path() + "/c");
  // 10K is 10 * 1024.
  EXPECT_EQ(o.drives[0].size, 10240);
  EXPECT_TRUE(o.drives[0].readonly);
  EXPECT_EQ(o.drives[1].letter, 'A');
  EXPECT_EQ(o.drives[1].host_dir, t.path() + "/a,b") << "a comma inside the folder name";
  // -1 means that no size was given, which differs from size=0.
  EXPECT_EQ(o.drives[1].size, -1);
  EXPECT_EQ(o.country, 49);
  ASSERT_EQ(o.env.size(), 1u);
  EXPECT_EQ(o.env[0].first, "PATH");
  EXPECT_EQ(o.env[0].second, "C:\\DOS;C:\\UTIL");
  // The backslash and the r are still two characters here: parsing stores the key text as written.
  EXPECT_EQ(o.keys, "ab\\r");
  EXPECT_EQ(o.screen_log, "log.txt");
}

TEST(Options, RestoreTakesDrives) {
  TempDir t;
  auto p = program::ParseOptions({"--drive", "C=" + t.path(), "--restore"});
  ASSERT_EQ(p.error, "");
  EXPECT_TRUE(p.options.restore);
  EXPECT_EQ(p.options.drives.size(), 1u);
  // Without the option the flag stays false, so an empty argument list is a valid command line
  // that restores nothing.
  EXPECT_FALSE(program::ParseOptions({}).options.restore);
}

TEST(Options, SizeSuffixes) {
  TempDir t;
  // K multiplies by 1024 and M by 1048576, so 3M is 3 * 1048576 = 3145728. The suffix may be in
  // either case, and without one the number is in bytes.
  const std::pair<const char*, int64_t> cases[] = {{"size=0", 0},
                                                   {"size=123", 123},
                                                   {"size=2K", 2048},
                                                   {"size=3M", 3145728},
                                                   {"size=1m", 1048576}};
  for (const auto& [opt, bytes] : cases) {
    auto p = program::ParseOptions({"--drive", "C=" + t.path() + "," + opt});
    ASSERT_EQ(p.error, "") << opt;
    EXPECT_EQ(p.options.drives[0].size, bytes) << opt;
  }
}

TEST(Options, SizesUpToSixtyThreeBits) {
  TempDir t;
  // The largest number each form can take before the product leaves int64_t. 9007199254740991 is
  // 2^53 - 1, and times 2^10 that is 2^63 - 1024; 8796093022207 is 2^43 - 1, and times 2^20 that
  // is 2^63 - 2^20. One more in any of these three rows is "too large" in
  // BadOptionsNameWhatIsWrong. Leading zeros do not change the value.
  const std::pair<const char*, int64_t> cases[] = {
      {"9223372036854775807", INT64_MAX},
      {"9007199254740991K", 9007199254740991 * 1024},
      {"8796093022207M", 8796093022207 * 1048576},
      {"0000000000000000001", 1},
  };
  for (const auto& [size, bytes] : cases) {
    auto p = program::ParseOptions({"--drive", "C=" + t.path() + ",size=" + size});
    ASSERT_EQ(p.error, "") << size;
    EXPECT_EQ(p.options.drives[0].size, bytes) << size;
  }
}

TEST(Options, BadOptionsNameWhatIsWrong) {
  TempDir t;
  std::string d = t.path();
  // A plain file for the rows that need one: as a drive it stands for a disk image, so partition=
  // is accepted there and size= is not, and as a parent folder it makes "/file/below" impossible.
  std::ofstream(d + "/file") << "x";
  struct {
    std::vector<std::string> args;
    // A fragment that may stand anywhere in the error, so the text around it can change without
    // touching the table.
    const char* says;
  } const cases[] = {
      {{"--frobnicate"}, "unknown option: --frobnicate"},
      {{"-x"}, "unknown option: -x"},
      {{"install"}, "unknown option: install"},
      {{"--drive"}, "--drive needs a value"},
      {{"--drive", "C:" + d}, "L=DIR"},
      {{"--drive", "1=" + d}, "not a drive letter"},
      {{"--drive", "C=" + d + "/missing"}, "no such directory"},
      {{"--drive", "C=" + d, "--drive", "c=" + d}, "given twice"},
      {{"--drive", "C=" + d + ",size=12Q"}, "bad size"},
      {{"--drive", "C=" + d + ",size="}, "bad size"},
      {{"--drive", "C=" + d + ",size=1,size=2"}, "given twice"},
      {{"--drive", "C=,readonly"}, "no directory"},
      {{"--country", "65536"}, "0 to 65535"},
      {{"--country", "-1"}, "0 to 65535"},
      {{"--country", "de"}, "0 to 65535"},
      {{"--env", "NOEQUALS"}, "NAME=VALUE"},
      {{"--env", "=x"}, "NAME=VALUE"},
      {{"--keys", "a", "--keys", "b"}, "only one"},
      {{"--keys-file", d + "/nofile"}, "cannot read"},
      {{"--screen-log"}, "needs a value"},
      {{"--help=yes"}, "unknown option"},
      {{"--drive", "C=" + d + ",size=9223372036854775808"}, "is too large"},
      {{"--drive", "C=" + d + ",size=9007199254740992K"}, "is too large"},
      {{"--drive", "C=" + d + ",size=8796093022208M"}, "is too large"},
      {{"--drive", "C=" + d + ",size=99999999999999999999M"}, "is too large"},
      {{"--drive", "C=" + d + "/file,size=1K"}, "size= is for a folder"},
      {{"--drive", "C=" + d + ",partition=1"}, "partition= is for a disk image"},
      {{"--drive", "C=" + d + "/file,partition=0"}, "bad partition '0'"},
      {{"--drive", "C=" + d + "/file,partition=x"}, "bad partition 'x'"},
      {{"--drive", "C=" + d + "/file,partition=1,partition=2"}, "given twice"},
      {{"--drive", "C=" + d + "/file/below"}, "no such directory"},
      {{"--country", "44", "--country", "49"}, "--country given twice"},
      {{"--country=44", "--country", "44"}, "--country given twice"},
      {{"--screen-log", "a", "--screen-log=b"}, "--screen-log given twice"},
      {{"--keys-file", d}, "is a directory"},
      {{"--keys-file", "/dev/zero"}, "is not a regular file or a pipe"},
      {{"--keys-file", "/dev/null"}, "is not a regular file or a pipe"},
      {{"--restore", "--restore"}, "--restore given twice"},
      {{"--restore=yes"}, "unknown option"},
      {{"--restore", "--keys", "x"}, "--restore takes no"},
      {{"--keys-file", d + "/file", "--restore"}, "--restore takes no"},
      {{"--restore", "--screen-log", "log"}, "--restore takes no"},
      {{"--country", "44", "--restore"}, "--restore takes no"},
      {{"--restore", "--env", "PATH=C:\\"}, "--restore takes no"},
  };
  for (const auto& tc : cases) {
    auto p = program::ParseOptions(tc.args);
    // An empty error fails here too, since no fragment is found in it; a row that is wrongly
    // accepted is therefore reported.
    EXPECT_NE(p.error.find(tc.says), std::string::npos)
        << tc.args[0] << " gave '" << p.error << "'";
  }
}

// The usage follows a mistake in how the options are written, not a file or
// folder they name that cannot be used.
TEST(Options, UsageOnlyForMistakesInTheOptions) {
  TempDir t;
  std::string d = t.path();
  std::ofstream(d + "/file") << "x";
  struct {
    std::vector<std::string> args;
    // True where the command line itself is wrong, even if the files it names exist; false where
    // it is well formed but the host file or folder does not suit it.
    bool usage;
  } const cases[] = {
      {{"--frobnicate"}, true},
      {{"--country"}, true},
      {{"--country", "x"}, true},
      {{"--drive", "C=" + d + ",size=1Q"}, true},
      {{"--drive", "C=" + d, "--drive", "C=" + d}, true},
      {{"--keys", "a", "--keys-file", d + "/file"}, true},
      {{"--country", "1", "--country", "1"}, true},
      {{"--restore", "--country", "1"}, true},
      {{"--drive", "C=" + d + "/missing"}, false},
      {{"--drive", "C=" + d + "/file,size=1K"}, false},
      {{"--drive", "C=" + d + ",partition=2"}, false},
      {{"--keys-file", d + "/missing"}, false},
      {{"--keys-file", d}, false},
  };
  for (const auto& tc : cases) {
    auto p = program::ParseOptions(tc.args);
    // Shows the last argument, since several rows begin with the same --drive. The usage flag is
    // compared only once there is an error for it to go with.
    ASSERT_NE(p.error, "") << tc.args.back();
    EXPECT_EQ(p.usage, tc.usage) << p.error;
  }
}

TEST(Options, KeysFileUpToTheCap) {
  TempDir t;
  // The cap itself is still accepted and one byte more is refused. The expected message spells out
  // 1 MiB, so a change of kKeysFileCap has to be followed there.
  for (size_t size : {program::kKeysFileCap, program::kKeysFileCap + 1}) {
    // The content has no line ends, as those are dropped and would make the size differ. The
    // temporary stream is closed at the end of this statement, so the whole file is on disk before
    // it is parsed.
    std::ofstream(t.path() + "/keys", std::ios::trunc) << std::string(size, 'q');
    auto p = program::ParseOptions({"--keys-file", t.path() + "/keys"});
    if (size <= program::kKeysFileCap) {
      EXPECT_EQ(p.error, "") << size;
      EXPECT_EQ(p.options.keys->size(), size);
    } else {
      EXPECT_EQ(p.error, "--keys-file: " + t.path() + "/keys is longer than 1 MiB");
    }
  }
}

TEST(Options, KeysFileFromAPipe) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  // Nobody reads yet, but five bytes fit in the pipe's buffer, so this write does not block.
  ASSERT_EQ(::write(fds[1], "ab\ncd", 5), 5);
  ::close(fds[1]);
  // The write end is closed by now; while it was open, a reader waiting for the end of input would
  // hang. The read end has to stay open until this call returns, because /dev/fd names the
  // process's own descriptor.
  auto p = program::ParseOptions({"--keys-file", "/dev/fd/" + std::to_string(fds[0])});
  ::close(fds[0]);
  ASSERT_EQ(p.error, "");
  EXPECT_EQ(p.options.keys, "abcd");
}

TEST(Options, KeysFileDropsLineEnds) {
  TempDir t;
  // Both CR LF and a bare LF go away, including the last one. <F1> comes through as four
  // characters of text, not yet turned into a key.
  std::ofstream(t.path() + "/keys") << "ab\r\ncd\n<F1>\n";
  auto p = program::ParseOptions({"--keys-file", t.path() + "/keys"});
  ASSERT_EQ(p.error, "");
  EXPECT_EQ(p.options.keys, "abcd<F1>");
}

TEST(Country, LocaleNamesToDosCodes) {
  // The territory decides and not the language: de_DE, de_AT and de_CH give 49, 43 and 41, and
  // fr_CH gives 41 as well. A name with no territory, such as "de", gives no code. -1 in this
  // table stands for an empty result.
  const std::pair<const char*, int> cases[] = {
      {"de_DE.UTF-8", 49}, {"en_GB.UTF-8", 44},
      {"fr_FR", 33},       {"nl_NL.utf8", 31},
      {"en_US.UTF-8", 1},  {"de_AT.UTF-8", 43},
      {"de_CH", 41},       {"fr_CH.UTF-8", 41},
      {"nl_BE@euro", 32},  {"fr_CA.UTF-8", 2},
      {"en_CA.UTF-8", 4},  {"C", -1},
      {"POSIX", -1},       {"", -1},
      {"C.UTF-8", -1},     {"de", -1},
      {"xx_ZZ", -1},       {"cs_CZ.UTF-8", 42},
      {"en_IE", 353},
  };
  for (const auto& [locale, code] : cases) {
    auto got = program::CountryOfLocale(locale);
    EXPECT_EQ(got ? int{*got} : -1, code) << locale;
  }
}

TEST(Country, FirstSetVariableWins) {
  struct Saved {
    const char* name;
    std::string value;
    // Tells a variable that was unset from one set to the empty string, so that each can be put
    // back as it was.
    bool set;
  };
  std::vector<Saved> saved;
  for (const char* n : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* v = std::getenv(n);
    // The value is copied because the pointer from getenv may no longer be good after the setenv
    // calls below.
    saved.push_back({n, v ? v : "", v != nullptr});
  }
  ::setenv("LC_ALL", "", 1);
  ::setenv("LC_MESSAGES", "fr_FR.UTF-8", 1);
  ::setenv("LANG", "de_DE.UTF-8", 1);
  // 33 comes from LC_MESSAGES, which is asked before LANG; going straight to LANG would give 49.
  EXPECT_EQ(program::CountryFromEnvironment(), 33) << "an empty LC_ALL is passed over";
  ::setenv("LC_ALL", "C", 1);
  // LC_ALL is set and so ends the search, even though LC_MESSAGES still holds a usable fr_FR.
  EXPECT_FALSE(program::CountryFromEnvironment()) << "LC_ALL=C: the query fails";
  // The environment belongs to the whole process, so later tests would see these values. The
  // checks above are EXPECTs, which carry on after a failure, so this loop is still reached.
  for (const auto& s : saved) {
    if (s.set) {
      ::setenv(s.name, s.value.c_str(), 1);
    } else {
      ::unsetenv(s.name);
    }
  }
}

// Sets environment variables for one scope (nullptr: unset) and puts the
// old values back after it.
class ScopedEnv {
 public:
  // Only the pointer to each name is kept, so names must outlive the object, as literals do. List
  // a name once: old values go back in list order, and a second entry would have saved the first
  // entry's new value.
  ScopedEnv(std::initializer_list<std::pair<const char*, const char*>> vars) {
    for (const auto& [name, value] : vars) {
      const char* old = std::getenv(name);
      saved_.push_back({name, old ? old : "", old != nullptr});
      // nullptr removes the variable, while "" leaves it set but empty; the tests need both.
      if (value) {
        ::setenv(name, value, 1);
      } else {
        ::unsetenv(name);
      }
    }
  }
  ~ScopedEnv() {
    for (const auto& s : saved_) {
      if (s.set) {
        ::setenv(s.name, s.value.c_str(), 1);
      } else {
        ::unsetenv(s.name);
      }
    }
  }

 private:
  struct Saved {
    const char* name;
    std::string value;
    bool set;
  };
  std::vector<Saved> saved_;
};

TEST(DriveHome, AbsoluteValuesOnly) {
  struct {
    const char* qinstall_home;
    const char* xdg_data_home;
    const char* home;
    const char* dir;    // the folder, or "" for none
    const char* error;  // the start of the error when there is none
    // The exact notices in order. A relative path is passed over with a notice, an unset or empty
    // variable silently.
    std::vector<std::string> notices;
  } const cases[] = {
      {"/q", "/x", "/h", "/q", "", {}},
      {nullptr, "/x", "/h", "/x/qinstall", "", {}},
      {nullptr, nullptr, "/h", "/h/.local/share/qinstall", "", {}},
      {"", "", "/h", "/h/.local/share/qinstall", "", {}},
      {"/", nullptr, nullptr, "/", "", {}},
      {"/q//", nullptr, nullptr, "/q", "", {}},
      {nullptr, "/x/", "/h", "/x/qinstall", "", {}},
      {"q",
       "/x",
       "/h",
       "/x/qinstall",
       "",
       {"QINSTALL_HOME is not an absolute path and is passed over: q"}},
      {"./q",
       "x",
       "/h",
       "/h/.local/share/qinstall",
       "",
       {"QINSTALL_HOME is not an absolute path and is passed over: ./q",
        "XDG_DATA_HOME is not an absolute path and is passed over: x"}},
      {nullptr, nullptr, nullptr, "", "no folder for the default drives: HOME is not set", {}},
      {nullptr, nullptr, "", "", "no folder for the default drives: HOME is not set", {}},
      {nullptr,
       nullptr,
       "h",
       "",
       "no folder for the default drives: HOME is not an absolute path: h",
       {}},
      {nullptr,
       "x",
       "~",
       "",
       "no folder for the default drives: HOME is not an absolute path: ~",
       {"XDG_DATA_HOME is not an absolute path and is passed over: x"}},
  };
  for (const auto& tc : cases) {
    // Lives for one pass of the loop, so the real values are back before the next row sets its
    // own.
    ScopedEnv env{{"QINSTALL_HOME", tc.qinstall_home},
                  {"XDG_DATA_HOME", tc.xdg_data_home},
                  {"HOME", tc.home}};
    program::DriveHome h = program::DefaultDriveHome();
    std::string where = std::string("QINSTALL_HOME=") +
                        (tc.qinstall_home ? tc.qinstall_home : "-") +
                        " XDG_DATA_HOME=" + (tc.xdg_data_home ? tc.xdg_data_home : "-") +
                        " HOME=" + (tc.home ? tc.home : "-");
    EXPECT_EQ(h.dir, tc.dir) << where;
    // An empty string here marks a row that must succeed, and then the error must be exactly
    // empty.
    if (*tc.error) {
      // rfind with position 0 can match only at the very start, which makes this a "starts with"
      // test.
      EXPECT_EQ(h.error.rfind(tc.error, 0), 0u) << where << ": " << h.error;
    } else {
      EXPECT_EQ(h.error, "") << where;
    }
    EXPECT_EQ(h.notices, tc.notices) << where;
  }
}

TEST(StartDirectory, InsideADriveOrMountedAsTheNextFreeLetter) {
  TempDir t, other;
  fs::create_directories(t.path() + "/c/Games/q2");
  fs::create_directories(t.path() + "/c/Program Files/x");
  fs::create_directories(t.path() + "/other");
  struct {
    std::string cwd;
    // The last row lies inside C:, yet it must give an error and not fall back to a new drive
    // letter.
    const char* dir;  // GetDir afterwards, or the start of the error
  } const cases[] = {
      {t.path() + "/c", "C:\\"},
      {t.path() + "/c/Games/q2", "C:\\GAMES\\Q2"},
      {t.path() + "/c/Games/q2/", "C:\\GAMES\\Q2"},
      {t.path() + "/other", "D:\\OTHER"},
      {other.path(), "E:\\"},  // outside every drive: the first free letter
      {t.path() + "/c/Program Files/x", "the current directory is not reachable"},
  };
  for (const auto& tc : cases) {
    // A new system for each row, because mapping changes the current directory and may add a
    // drive.
    host::PosixHostFs hostfs;
    dos::System sys(hostfs);
    ASSERT_EQ(sys.Mount({'C', t.path() + "/c", -1, false}), "");
    // "/other/.." is the temporary folder itself, so D: contains C:'s folder as well. It also
    // shows that host paths are compared after ".." is resolved: /other comes out as D:\OTHER.
    ASSERT_EQ(sys.Mount({'D', t.path() + "/other/..", -1, false}), "");
    // D: holds everything; C: is deeper, so C: wins for the folders below it.
    std::string err = program::MapStartDirectory(sys, tc.cwd);
    // Tells the two kinds of row apart: "C:\" has a colon as its second character, the error text
    // has an 'h'.
    if (tc.dir[1] == ':') {
      EXPECT_EQ(err, "") << tc.cwd;
      EXPECT_EQ(sys.GetDir(), tc.dir) << tc.cwd;
    } else {
      EXPECT_EQ(err.rfind(tc.dir, 0), 0u) << tc.cwd << ": " << err;
    }
  }
}

TEST(StartDirectory, ItsOwnDriveIsReadOnlyAGivenOneIsNot) {
  TempDir t, dist;
  fs::create_directories(t.path() + "/c/q2setup");
  struct {
    std::string cwd;
    // 0 means that it worked; 150 is the code expected from the drive that MapStartDirectory adds
    // by itself, which is read-only.
    uint16_t make;  // what making a directory and creating a file there give
  } const cases[] = {
      {dist.path(), 150},            // the first free letter, like a CD-ROM
      {t.path() + "/c/q2setup", 0},  // inside a given drive
  };
  for (const auto& tc : cases) {
    host::PosixHostFs hostfs;
    dos::System sys(hostfs);
    ASSERT_EQ(sys.Mount({'C', t.path() + "/c", -1, false}), "");
    ASSERT_EQ(program::MapStartDirectory(sys, tc.cwd), "");
    sys.MkDir("NEWDIR");
    // Read after each operation, so that the result of MkDir is not taken for that of Rewrite.
    EXPECT_EQ(sys.IOResult(), tc.make) << tc.cwd;
    dos::Text f;
    sys.Rewrite(f, "NEW.TXT");
    EXPECT_EQ(sys.IOResult(), tc.make) << tc.cwd;
    sys.Close(f);
    // Closing a file that Rewrite could not open may leave a code of its own, which is read here
    // and dropped.
    sys.IOResult();
    // Looks at the host directly, past the DOS layer: a refused call must leave nothing behind,
    // and a successful one must land in the start directory itself.
    EXPECT_EQ(fs::exists(tc.cwd + "/NEWDIR"), tc.make == 0) << tc.cwd;
    EXPECT_EQ(fs::exists(tc.cwd + "/NEW.TXT"), tc.make == 0) << tc.cwd;
  }
}

TEST(ScreenLog, SnapshotFormat) {
  console::Cells cells{};
  // Cells start out as zeros, so each is set to a blank with attribute 07 to give the untouched
  // rows a known content.
  for (auto& c : cells) c = {' ', 0x07};
  cells[0] = {0xC9, 0x1E};
  cells[1] = {0x00, 0x9C};
  cells[2] = {0x01, 0x07};
  cells[79] = {0xB0, 0xFF};
  std::string s = term::ScreenLog::Format("=== wait 1 ===", cells);
  std::vector<std::string> lines;
  size_t start = 0;
  // Collects only text that ends in a newline, so a last line without one would be missing from
  // the count.
  for (size_t nl; (nl = s.find('\n', start)) != std::string::npos; start = nl + 1)
    lines.push_back(s.substr(start, nl - start));
  // One heading, 25 rows of characters and 25 rows of attributes.
  ASSERT_EQ(lines.size(), 51u);
  EXPECT_EQ(lines[0], "=== wait 1 ===");
  // Seven bytes for three cells: code C9 takes three in UTF-8, code 00 is written as one blank,
  // and code 01 takes three as its glyph.
  EXPECT_EQ(lines[1].substr(0, 7), "\xe2\x95\x94 \xe2\x98\xba");    // ╔, blank, ☺
  EXPECT_EQ(lines[1].substr(lines[1].size() - 3), "\xe2\x96\x91");  // ░
  // Blank rows keep their full width; trailing blanks are not trimmed.
  EXPECT_EQ(lines[2], std::string(80, ' '));
  EXPECT_EQ(lines[26].size(), 160u);
  EXPECT_EQ(lines[26].substr(0, 6), "1e9c07");
  EXPECT_EQ(lines[26].substr(158), "ff");
  for (int i = 27; i <= 50; ++i) {
    std::string expect;
    for (int k = 0; k < 80; ++k) expect += "07";
    EXPECT_EQ(lines[i], expect) << "attribute row " << i - 25;
  }
}

// A full disk ends the log at the first snapshot that does not fit, and the
// failure is kept for the end of the run.
TEST(ScreenLog, AFailedWriteIsKept) {
  console::Cells cells{};
  term::ScreenLog full;
  // /dev/full opens normally and then refuses writes with ENOSPC, so the failure can come only
  // from writing.
  ASSERT_TRUE(full.Open("/dev/full"));
  EXPECT_FALSE(full.Failed());
  full.OnWait(cells);
  full.WriteExit(0, cells);
  full.Close();
  EXPECT_TRUE(full.Failed());
  // The error number is still the one from the failed write after another snapshot and the Close.
  EXPECT_EQ(full.Error(), ENOSPC);

  // The same calls on an ordinary file, to show that Failed does not report an error where there
  // was none.
  TempDir t;
  term::ScreenLog fine;
  ASSERT_TRUE(fine.Open(t.path() + "/log"));
  fine.OnWait(cells);
  fine.Close();
  EXPECT_FALSE(fine.Failed());
}

}  // namespace
