// DOS names in DOS terms: the FCB form, wildcard matching, host-name
// visibility and the canonical form of a path.
#include "platform/dos/dospath.h"

#include <gtest/gtest.h>

#include <ctime>
#include <set>

namespace dos {
namespace {

// Feeds tables of names, patterns and paths to the DOS naming functions and compares the results,
// with no drive or file set up. A name or pattern becomes an Fcb, eleven bytes with eight for the
// name and three for the extension, and matching works on two of these. Host names are tested for
// whether DOS can see them, and paths are split and then made canonical part by part under the
// same 8.3 rules. Show turns an Fcb into a string so that it can be compared and printed. The last
// test covers packed file times.
std::string Show(const Fcb& f) { return std::string(f.begin(), f.end()); }

// A star fills the rest of its own field with question marks, and what follows it in that field is
// lost: "R*ME.*" becomes R and ten question marks. Names that are too long are cut per field, so
// "LONGNAMEXY.TEXT" gives LONGNAME and TEX.
TEST(Fcb, PatternsBecomeElevenBytes) {
  struct Case {
    const char* pattern;
    const char* fcb;  // blanks as '_'
  };
  const Case cases[] = {
      {"*.*", "???????????"},
      {"*", "????????___"},
      {"*.", "????????___"},
      {"*.txt", "????????TXT"},
      {"FILE?.TXT", "FILE?___TXT"},
      {"A?.*", "A?______???"},
      {"R*ME.*", "R??????????"},
      {"READ*.M?", "READ????M?_"},
      {"LONGNAMEXY.TEXT", "LONGNAMETEX"},
      {"readme.txt", "README__TXT"},
      {"a b.c", "A_B_____C__"},
      {"\x82t.txt", "\x82T______TXT"},  // only a-z are upper-cased
  };
  for (const Case& c : cases) {
    std::string want = c.fcb;
    // Underscores stand for blanks in the table, so no row can expect a real underscore.
    for (char& ch : want)
      if (ch == '_') ch = ' ';
    Fcb f;
    ASSERT_EQ(ToFcb(c.pattern, true, f), NameStatus::kOk) << c.pattern;
    EXPECT_EQ(Show(f), want) << c.pattern;
  }
}

// A wildcard where none is allowed has its own status, apart from invalid characters. An empty or
// blank name before the dot is invalid, while an empty extension, as in "ABC.", is fine. Control
// codes such as 1F are refused but 7F passes.
TEST(Fcb, BadNamesAreRefused) {
  struct Case {
    const char* part;
    bool allow_wild;
    NameStatus status;
  };
  const Case cases[] = {
      {"A.B.C", true, NameStatus::kInvalid},    {".TXT", false, NameStatus::kInvalid},
      {"   .TXT", false, NameStatus::kInvalid}, {"", false, NameStatus::kInvalid},
      {"A\"B", false, NameStatus::kInvalid},    {"A[B", false, NameStatus::kInvalid},
      {"A]B", false, NameStatus::kInvalid},     {"A:B", false, NameStatus::kInvalid},
      {"A|B", false, NameStatus::kInvalid},     {"A<B", false, NameStatus::kInvalid},
      {"A>B", false, NameStatus::kInvalid},     {"A+B", false, NameStatus::kInvalid},
      {"A=B", false, NameStatus::kInvalid},     {"A;B", false, NameStatus::kInvalid},
      {"A,B", false, NameStatus::kInvalid},     {"A\x1F", false, NameStatus::kInvalid},
      {"A\\B", false, NameStatus::kInvalid},    {"A*", false, NameStatus::kWildcard},
      {"A?", false, NameStatus::kWildcard},     {"A*", true, NameStatus::kOk},
      {"A\x7F", false, NameStatus::kOk},        {"ABC.", false, NameStatus::kOk},
  };
  for (const Case& c : cases) {
    Fcb f;
    EXPECT_EQ(ToFcb(std::string_view(c.part), c.allow_wild, f), c.status) << "\"" << c.part << "\"";
  }
  Fcb f;
  // The length is given explicitly because a view built from the bare literal would end at the NUL
  // and see only "A".
  EXPECT_EQ(ToFcb(std::string_view("A\0B", 3), false, f), NameStatus::kInvalid) << "NUL inside";
}

TEST(Fcb, NamesComeBackWithoutPadding) {
  struct Case {
    const char* part;
    const char* name;
  };
  const Case cases[] = {
      {"readme.txt", "README.TXT"},         {"makefile", "MAKEFILE"}, {"abc.", "ABC"},
      {"3rdquarter.sales", "3RDQUART.SAL"}, {"ab .t ", "AB.T"},       {"a b", "A B"},
  };
  for (const Case& c : cases) {
    Fcb f;
    ASSERT_EQ(ToFcb(c.part, false, f), NameStatus::kOk) << c.part;
    EXPECT_EQ(FcbToName(f), c.name) << c.part;
  }
}

// How DOS matches patterns against 8.3 names, on a small file set plus "."
// and "..".
TEST(Wildcard, MatchesAsDosDoes) {
  const char* files[] = {"README.TXT",   "READ.ME",  "MAKEFILE",  "A.B",        "AB",
                         "ABC.DE",       "FILE.TXT", "FILE1.TXT", "FILE12.TXT", "LONGNAME.TEX",
                         "LONGNAME.TXT", ".",        ".."};
  struct Case {
    const char* pattern;
    // A set, so the outcome doesn't depend on the order of the file list.
    std::set<std::string> matches;
  };
  const Case cases[] = {
      {"*.*",
       {"README.TXT", "READ.ME", "MAKEFILE", "A.B", "AB", "ABC.DE", "FILE.TXT", "FILE1.TXT",
        "FILE12.TXT", "LONGNAME.TEX", "LONGNAME.TXT", ".", ".."}},
      {"*", {"MAKEFILE", "AB", ".", ".."}},
      {"*.", {"MAKEFILE", "AB", ".", ".."}},
      {"*.txt", {"README.TXT", "FILE.TXT", "FILE1.TXT", "FILE12.TXT", "LONGNAME.TXT"}},
      {"FILE?.TXT", {"FILE.TXT", "FILE1.TXT"}},
      {"A?.*", {"A.B", "AB"}},
      {"R*ME.*", {"README.TXT", "READ.ME"}},
      {"READ*.M?", {"READ.ME"}},
      {"LONGNAMEXY.TEXT", {"LONGNAME.TEX"}},
      {"????????.??x", {"LONGNAME.TEX"}},  // the pattern is upper-cased too
      {"ab", {"AB"}},
  };
  for (const Case& c : cases) {
    Fcb pat;
    ASSERT_EQ(ToFcb(c.pattern, true, pat), NameStatus::kOk) << c.pattern;
    std::set<std::string> got;
    for (const char* name : files) {
      Fcb f;
      std::string n = name;
      // The two dot entries have no name before the dot to convert, so their Fcb comes from
      // DotFcb, with true for the parent.
      if (n == ".")
        f = DotFcb(false);
      else if (n == "..")
        f = DotFcb(true);
      else
        ASSERT_EQ(ToFcb(n, false, f), NameStatus::kOk) << n;
      // Matching goes position by position, and a question mark also matches a blank. "FILE?.TXT"
      // therefore takes FILE.TXT and FILE1.TXT but not FILE12.TXT, whose sixth character meets a
      // blank. "*" has a blank extension and so takes only names without one.
      if (FcbMatch(pat, f)) got.insert(n);
    }
    EXPECT_EQ(got, c.matches) << c.pattern;
  }
}

// Unlike ToFcb, which cuts a long name, this hides any host name that doesn't fit as it stands.
// Otherwise two long host names could appear under one DOS name.
TEST(HostName, OnlyValidEightDotThreeNamesAreVisible) {
  struct Case {
    const char* host;
    const char* dos;  // "" when invisible
  };
  const Case cases[] = {
      {"README.TXT", "README.TXT"},
      {"readme.txt", "README.TXT"},
      {"Makefile", "MAKEFILE"},
      {"longfilename.txt", ""},  // would be cut
      {"file.text", ""},
      {".bashrc", ""},
      {"a.b.c", ""},
      {"README.", ""},
      {"A ", ""},
      {"a+b", ""},
      {"semi;colon", ""},
      {"back\\sl", ""},
      {"st*r", ""},
      {"\xC3\xA9t\xC3\xA9.txt", "\x82T\x82.TXT"},  // été: CP437 has é
      {"\xE2\x82\xAC.txt", ""},                    // the euro sign has no CP437 code
      {"\xFF\xFE.txt", ""},                        // not UTF-8
      {"\xE2\x98\xBA.txt", ""},                    // the smiley glyph is code 1
      // The lengths and the one dot of a name at their limits.
      {"abcdefgh", "ABCDEFGH"},
      {"abcdefghi", ""},
      {"Abcdefgh.Txt", "ABCDEFGH.TXT"},
      {"abcdefgh.text", ""},
      {"abcdefghi.tx", ""},
      {"a.b", "A.B"},
      {"a..b", ""},
      {".", ""},
      {"-_1.x-_", "-_1.X-_"},
      {"PROGRA~1", "PROGRA~1"},
      {"x{y}.'a", "X{Y}.'A"},
  };
  for (const Case& c : cases) {
    // Receives a second spelling that is converted to CP437 but not upper-cased.
    std::string cp437;
    EXPECT_EQ(HostNameToDos(c.host, &cp437), c.dos) << c.host;
    // A visible ASCII name keeps its case in the CP437 spelling.
    if (*c.dos != 0 && static_cast<unsigned char>(*c.host) < 0x80) {
      EXPECT_EQ(cp437, c.host);
    }
  }
}

// The current directory is put in front only when the path has no leading separator, and ".."
// stops at the root. A bad last part gives error 2 and a bad directory part gives 3. A wildcard
// gives 3 unless it is allowed and stands in the last part.
TEST(Canonical, PathsResolveInDosTerms) {
  const std::vector<std::string> cwd = {"GAMES", "Q2"};
  struct Case {
    const char* input;
    bool wild;
    const char* want;  // the parts joined with '\', or "!N" for error N
  };
  const std::string long63(63, 'A');  // a directory part of exactly 63 characters is fine
  const Case cases[] = {
      {"FILE.TXT", false, "GAMES\\Q2\\FILE.TXT"},
      {"C:FILE.TXT", false, "GAMES\\Q2\\FILE.TXT"},
      {"\\FILE.TXT", false, "FILE.TXT"},
      {"/dos//sub\\\\x", false, "DOS\\SUB\\X"},
      {".\\a\\.\\b", false, "GAMES\\Q2\\A\\B"},
      {"..", false, "GAMES"},
      {"..\\..\\..\\..\\x", false, "X"},
      {"\\..\\x", false, "X"},
      {"C:..\\..\\..", false, ""},
      {"sub\\..\\..\\f", false, "GAMES\\F"},
      {"longdirname\\longfilename.text", false, "GAMES\\Q2\\LONGDIRN\\LONGFILE.TEX"},
      {"A.B.C", false, "!2"},
      {"x\\A.B.C", false, "!3"},
      {"a+b", false, "!2"},
      {"d\\a+b", false, "!3"},
      {"...", false, "!2"},
      {"\\...\\x", false, "!3"},
      {".txt", false, "!2"},
      {"*.txt", false, "!3"},
      {"*.txt", true, "GAMES\\Q2\\????????.TXT"},
      {"S?B\\*.*", true, "!3"},
      {"/etc/passwd", false, "ETC\\PASSWD"},
  };
  for (const Case& c : cases) {
    // The split is made from the same input string and handed on together with it.
    PathSplit split = SplitPath(c.input);
    CanonicalPath p = Canonicalize(c.input, split, cwd, c.wild);
    // An error replaces the whole path, so a row can't pass with the right code and stray parts,
    // or the reverse.
    std::string got = p.error ? '!' + std::to_string(p.error) : JoinParts(p.parts, p.parts.size());
    EXPECT_EQ(got, c.want) << c.input;
  }
}

TEST(Canonical, LengthLimits) {
  struct Case {
    std::string input;
    uint16_t error;
  };
  std::string dir63;  // 7 parts of 8 plus separators: 63 characters
  for (int i = 0; i < 7; ++i) {
    // Goes before each part except the first, so the string neither begins nor ends with a
    // separator and the rows add their own.
    if (i) dir63 += '\\';
    dir63.append(8, static_cast<char>('A' + i));
  }
  const Case cases[] = {
      {"\\" + dir63 + "\\F.TXT", kOk},
      {"\\" + dir63 + "\\X\\F.TXT", kPathNotFound},  // the directory part has 65 characters
      {std::string(79, 'A'), kOk},                   // cut to 8 characters, but 79 may be given
      {std::string(80, 'A'), kPathNotFound},
  };
  // Both runs of A would shorten to the same eight characters; that only the 80 fails shows that
  // the limit applies to the text as given, before cutting.
  for (const Case& c : cases) {
    PathSplit split = SplitPath(c.input);
    EXPECT_EQ(Canonicalize(c.input, split, {}, false).error, c.error) << c.input;
  }
}

// The two lists run in parallel, one entry per part. The trailing separator is recorded only if
// some part remains: "GAMES\\..\\" resolves to the root, so the flag stays false.
TEST(Canonical, KeepsTheCaseGivenBesideTheUpperCase) {
  std::string input = "Games\\ReadMe.Txt\\";
  PathSplit split = SplitPath(input);
  CanonicalPath p = Canonicalize(input, split, {}, false);
  EXPECT_EQ(p.parts, (std::vector<std::string>{"GAMES", "README.TXT"}));
  EXPECT_EQ(p.given, (std::vector<std::string>{"Games", "ReadMe.Txt"}));
  EXPECT_TRUE(p.trailing_separator);
  std::string up = "GAMES\\..\\";
  PathSplit s2 = SplitPath(up);
  EXPECT_FALSE(Canonicalize(up, s2, {}, false).trailing_separator) << "a root may end in \\";
}

TEST(DosTime, PacksLocalTimeAndClamps) {
  struct tm tm {};
  tm.tm_year = 1995 - 1900;
  tm.tm_mon = 7;  // August
  tm.tm_mday = 24;
  tm.tm_hour = 13;
  tm.tm_min = 45;
  tm.tm_sec = 31;
  // Lets mktime decide whether daylight saving applies, so the fields mean 13:45:31 local time in
  // whatever zone the test runs.
  tm.tm_isdst = -1;
  time_t t = mktime(&tm);
  // The date is the high word and the time the low one. Years count from 1980, so 1995 is 15;
  // months count from 1, so tm_mon 7 becomes 8; seconds are stored in twos, so 31 becomes 15.
  uint32_t want = ((15u << 9 | 8u << 5 | 24u) << 16) | (13u << 11 | 45u << 5 | 15u);
  EXPECT_EQ(PackDosTime(t), want);
  // Only the date half is compared: year 0, month 1, day 1. Time zero is before 1980 in any zone,
  // even where it falls on the last day of 1969.
  EXPECT_EQ(PackDosTime(0) >> 16, (0u << 9 | 1u << 5 | 1u)) << "1970 becomes 1980-01-01";
}

}  // namespace
}  // namespace dos
