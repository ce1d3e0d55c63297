// Options, locale country codes, start directory and the screen log format.
#include "platform/host.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/hostfs.h"
#include "platform/screenlog.h"

namespace fs = std::filesystem;

namespace {

// Owns a fresh directory for the length of one test: the destructor removes it with everything
// below, so a test may leave files behind. Keep it as a local and do not copy it, because each
// copy would hold the same path and the first one destroyed would delete the directory.
class TempDir {
 public:
  TempDir() {
    // mkdtemp writes the chosen name over the X's, so this has to be a writable array and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/qi-host-XXXXXX";
    path_ = ::mkdtemp(tmpl);
  }
  ~TempDir() { fs::remove_all(path_); }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

TEST(Options, GoodOptionsAreTaken) {
  TempDir t;
  fs::create_directory(t.path() + "/c");
  fs::create_directory(t.path() + "/a,b");
  // Mixes both spellings of an option, "--name value" and "--name=value", and gives one drive
  // letter in lower case, which must come back as 'C'.
  auto p = host::ParseOptions({"--drive", "c=" + t.path() + "/c,size=10K,readonly",
                               "--drive=A=" + t.path() + "/a,b", "--country", "49",
                               "--env", "PATH=C:\\DOS;C:\\UTIL", "--keys=ab\\r",
                               "--screen-log", "log.txt"});
  ASSERT_EQ(p.error, "");
  const auto& o = p.options;
  ASSERT_EQ(o.drives.size(), 2u);
  EXPECT_EQ(o.drives[0].letter, 'C');
  EXPECT_EQ(o.drives[0].host_dir, t.path() + "/c");
  EXPECT_EQ(o.drives[0].size, 10240);
  EXPECT_TRUE(o.drives[0].readonly);
  EXPECT_EQ(o.drives[1].letter, 'A');
  EXPECT_EQ(o.drives[1].host_dir, t.path() + "/a,b") << "a comma inside the folder name";
  // A drive without size= carries -1, which keeps it apart from an explicit size=0.
  EXPECT_EQ(o.drives[1].size, -1);
  EXPECT_EQ(o.country, 49);
  ASSERT_EQ(o.env.size(), 1u);
  EXPECT_EQ(o.env[0].first, "PATH");
  EXPECT_EQ(o.env[0].second, "C:\\DOS;C:\\UTIL");
  // The script is stored as typed: four characters, with the backslash and the r still separate.
  EXPECT_EQ(o.keys, "ab\\r");
  EXPECT_EQ(o.screen_log, "log.txt");
}

TEST(Options, SizeSuffixes) {
  TempDir t;
  // Suffixes are powers of 1024 in either case, so 3M is 3 * 1048576 = 3145728; a bare number is a
  // count of bytes.
  const std::pair<const char*, int64_t> cases[] = {
      {"size=0", 0}, {"size=123", 123}, {"size=2K", 2048}, {"size=3M", 3145728},
      {"size=1m", 1048576}};
  for (const auto& [opt, bytes] : cases) {
    auto p = host::ParseOptions({"--drive", "C=" + t.path() + "," + opt});
    // Has to be an ASSERT: after a failed parse there may be no drives[0] to look at.
    ASSERT_EQ(p.error, "") << opt;
    EXPECT_EQ(p.options.drives[0].size, bytes) << opt;
  }
}

TEST(Options, BadOptionsNameWhatIsWrong) {
  TempDir t;
  std::string d = t.path();
  struct {
    std::vector<std::string> args;
    // A fragment the message must contain, so the wording around it can change. Never leave it
    // empty, since an empty string is found in any message.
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
  };
  for (const auto& tc : cases) {
    auto p = host::ParseOptions(tc.args);
    // Also catches bad arguments that are accepted: the error is then empty and the fragment is
    // not found in it.
    EXPECT_NE(p.error.find(tc.says), std::string::npos)
        << tc.args[0] << " gave '" << p.error << "'";
  }
}

TEST(Options, KeysFileDropsLineEnds) {
  TempDir t;
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before ParseOptions reads it.
  std::ofstream(t.path() + "/keys") << "ab\r\ncd\n<F1>\n";
  auto p = host::ParseOptions({"--keys-file", t.path() + "/keys"});
  ASSERT_EQ(p.error, "");
  // CR LF and bare LF both vanish, even at the end of the file, and the lines join up; <F1> stays
  // as script text.
  EXPECT_EQ(p.options.keys, "abcd<F1>");
}

TEST(Country, LocaleNamesToDosCodes) {
  const std::pair<const char*, int> cases[] = {
      {"de_DE.UTF-8", 49}, {"en_GB.UTF-8", 44}, {"fr_FR", 33},      {"nl_NL.utf8", 31},
      {"en_US.UTF-8", 1},  {"de_AT.UTF-8", 43}, {"de_CH", 41},      {"fr_CH.UTF-8", 41},
      {"nl_BE@euro", 32},  {"fr_CA.UTF-8", 2},  {"en_CA.UTF-8", 4}, {"C", -1},
      {"POSIX", -1},       {"", -1},            {"C.UTF-8", -1},    {"de", -1},
      {"xx_ZZ", -1},       {"cs_CZ.UTF-8", 42}, {"en_IE", 353},
  };
  for (const auto& [locale, code] : cases) {
    // No country becomes -1, so hits and misses share one table. The rows show that a language
    // alone ("de") is not enough, and that Canada depends on it: fr_CA is 2 but en_CA is 4.
    auto got = host::CountryOfLocale(locale);
    EXPECT_EQ(got ? int{*got} : -1, code) << locale;
  }
}

// The variables belong to the whole process, so the old values are put back at the end. The checks
// are EXPECTs because a failed ASSERT would return before that and leak the settings into later
// tests.
TEST(Country, FirstSetVariableWins) {
  struct Saved {
    const char* name;
    std::string value;
    // Tells an unset variable from one set to the empty string; value is "" for both.
    bool set;
  };
  std::vector<Saved> saved;
  for (const char* n : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* v = std::getenv(n);
    saved.push_back({n, v ? v : "", v != nullptr});
  }
  ::setenv("LC_ALL", "", 1);
  ::setenv("LC_MESSAGES", "fr_FR.UTF-8", 1);
  ::setenv("LANG", "de_DE.UTF-8", 1);
  // 33 comes from LC_MESSAGES; had LANG been asked first, the answer would be 49.
  EXPECT_EQ(host::CountryFromEnvironment(), 33) << "an empty LC_ALL is passed over";
  ::setenv("LC_ALL", "C", 1);
  // A non-empty LC_ALL ends the search even though it names no country: LC_MESSAGES still says
  // fr_FR here and must not be used.
  EXPECT_FALSE(host::CountryFromEnvironment()) << "LC_ALL=C: the query fails";
  for (const auto& s : saved) {
    if (s.set) {
      ::setenv(s.name, s.value.c_str(), 1);
    } else {
      ::unsetenv(s.name);
    }
  }
}

TEST(StartDirectory, InsideADriveOrMountedAsTheNextFreeLetter) {
  TempDir t, other;
  fs::create_directories(t.path() + "/c/Games/q2");
  fs::create_directories(t.path() + "/c/Program Files/x");
  fs::create_directories(t.path() + "/other");
  struct {
    std::string cwd;
    const char* dir;  // GetDir afterwards, or the start of the error
  } const cases[] = {
      {t.path() + "/c", "C:\\"},
      {t.path() + "/c/Games/q2", "C:\\GAMES\\Q2"},
      {t.path() + "/c/Games/q2/", "C:\\GAMES\\Q2"},
      {t.path() + "/other", "D:\\OTHER"},
      {other.path(), "E:\\"},  // outside every drive: the first free letter
      {t.path() + "/c/Program Files/x", "the current directory is not reachable"},
  };
  // Each row needs its own System, because mapping changes the current directory and can add a
  // drive.
  for (const auto& tc : cases) {
    dos::PosixHostFs hostfs;
    dos::System sys(hostfs);
    ASSERT_EQ(sys.Mount({'C', t.path() + "/c", -1, false}), "");
    // "/other/.." is the temporary directory itself, so the root has to be resolved before paths
    // are compared; only then does t/other come out as D:\OTHER.
    ASSERT_EQ(sys.Mount({'D', t.path() + "/other/..", -1, false}), "");
    // D: holds everything; C: is deeper, so C: wins for the folders below it.
    std::string err = host::MapStartDirectory(sys, tc.cwd);
    // A colon in second place marks a DOS path; the other rows hold the start of an error message.
    if (tc.dir[1] == ':') {
      EXPECT_EQ(err, "") << tc.cwd;
      EXPECT_EQ(sys.GetDir(), tc.dir) << tc.cwd;
    } else {
      // rfind with position 0 can match only at the very start, so this is a prefix test and the
      // rest of the message is free.
      EXPECT_EQ(err.rfind(tc.dir, 0), 0u) << tc.cwd << ": " << err;
    }
  }
}

TEST(StartDirectory, ItsOwnDriveIsReadOnlyAGivenOneIsNot) {
  TempDir t, dist;
  fs::create_directories(t.path() + "/c/q2setup");
  struct {
    std::string cwd;
    // Zero means both operations succeed; 150 is the code expected when the drive refuses them as
    // read-only.
    uint16_t make;  // what making a directory and creating a file there give
  } const cases[] = {
      {dist.path(), 150},            // the first free letter, like a CD-ROM
      {t.path() + "/c/q2setup", 0},  // inside a given drive
  };
  for (const auto& tc : cases) {
    dos::PosixHostFs hostfs;
    dos::System sys(hostfs);
    ASSERT_EQ(sys.Mount({'C', t.path() + "/c", -1, false}), "");
    ASSERT_EQ(host::MapStartDirectory(sys, tc.cwd), "");
    // The names are relative, so they land in the directory that MapStartDirectory has just made
    // current.
    sys.MkDir("NEWDIR");
    EXPECT_EQ(sys.IOResult(), tc.make) << tc.cwd;
    dos::Text f;
    sys.Rewrite(f, "NEW.TXT");
    EXPECT_EQ(sys.IOResult(), tc.make) << tc.cwd;
    sys.Close(f);
    // Close runs even after a refused Rewrite; whatever code it leaves is fetched and dropped.
    sys.IOResult();
    // Looks at the host directly, as an error code alone would not prove that nothing was created.
    EXPECT_EQ(fs::exists(tc.cwd + "/NEWDIR"), tc.make == 0) << tc.cwd;
    EXPECT_EQ(fs::exists(tc.cwd + "/NEW.TXT"), tc.make == 0) << tc.cwd;
  }
}

TEST(ScreenLog, SnapshotFormat) {
  con::Cells cells{};
  // Blanks with attribute 07 everywhere, so that the few cells set below stand out in the output.
  for (auto& c : cells) c = {' ', 0x07};
  cells[0] = {0xC9, 0x1E};
  cells[1] = {0x00, 0x9C};
  cells[2] = {0x01, 0x07};
  cells[79] = {0xB0, 0xFF};
  std::string s = host::ScreenLog::Format("=== wait 1 ===", cells);
  std::vector<std::string> lines;
  size_t start = 0;
  // Collects only text ended by a newline, so the count below also demands one after the last row.
  for (size_t nl; (nl = s.find('\n', start)) != std::string::npos; start = nl + 1)
    lines.push_back(s.substr(start, nl - start));
  ASSERT_EQ(lines.size(), 51u);
  EXPECT_EQ(lines[0], "=== wait 1 ===");
  // Seven bytes for three cells, 3 + 1 + 3 in UTF-8; character code 0 is written as a blank.
  EXPECT_EQ(lines[1].substr(0, 7), "\xe2\x95\x94 \xe2\x98\xba");  // ╔, blank, ☺
  EXPECT_EQ(lines[1].substr(lines[1].size() - 3), "\xe2\x96\x91");  // ░
  EXPECT_EQ(lines[2], std::string(80, ' '));
  EXPECT_EQ(lines[26].size(), 160u);
  EXPECT_EQ(lines[26].substr(0, 6), "1e9c07");
  // Two hex digits per cell put column 79 at offset 158.
  EXPECT_EQ(lines[26].substr(158), "ff");
  for (int i = 27; i <= 50; ++i) {
    std::string expect;
    for (int k = 0; k < 80; ++k) expect += "07";
    EXPECT_EQ(lines[i], expect) << "attribute row " << i - 25;
  }
}

}  // namespace
