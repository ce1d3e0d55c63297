// The key script parser: one row per script, giving keys or an error.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/term/keyscript.h"
#include "tests/platform/term/key_test_util.h"

namespace {

using namespace keytest;
using console::Key;
using Keys = std::vector<Key>;

// One script and the exact key list it must give. There is no error field, because the loop below
// demands an empty error for every row.
struct KeysRow {
  // Built from a C string, so a raw zero byte would end it early; the zero key is therefore
  // spelled as the four characters \x00 in its row.
  std::string script;
  Keys keys;
};

TEST(ParseScript, Keys) {
  // Literals are unescaped twice: the compiler turns "\\r" into backslash and r, and the parser
  // turns those two into Enter. Hex digits and key names match in either case, a '>' outside a
  // name is an ordinary key, and UTF-8 text becomes CP437 codes, so the two bytes C3 A4 give the
  // single key 0x84.
  std::vector<KeysRow> rows = {
      {"", {}},
      {"aZ 9>", {C('a'), C('Z'), C(' '), C('9'), C('>')}},
      {"\\r\\b\\e\\t\\\\\\<", {kEnter, C(8), kEsc, C(9), C('\\'), C('<')}},
      {"\\x41\\xff\\x0a\\xFe\\x00", {C('A'), C(0xFF), C(10), C(0xFE), C(0)}},
      {"<Left><Right><Up><Down><Home><End><PgUp><PgDn><Ins><Del>",
       {X(75), X(77), X(72), X(80), X(71), X(79), X(73), X(81), X(82), X(83)}},
      {"<F1><F2><F3><F4><F5><F6><F7><F8><F9><F10><F11><F12>",
       {X(59), X(60), X(61), X(62), X(63), X(64), X(65), X(66), X(67), X(68), X(133), X(134)}},
      {"<Break>", {kBreak}},
      {"<left><PGDN><bReAk>", {X(75), X(81), kBreak}},
      {"1<F10>\\r", {C('1'), X(68), kEnter}},
      {"\xc3\xa4\xc3\x9f\xe2\x94\x82", {C(0x84), C(0xE1), C(0xB3)}},  // ä ß │
      {"\t\n", {C(9), C(10)}},  // raw controls are their own codes
  };
  for (const KeysRow& row : rows) {
    // Escaped spells a backslash as \x5c, so the script \r appears in a failure as \x5cr.
    SCOPED_TRACE("script \"" + Escaped(row.script) + "\"");
    term::Script s = term::ParseScript(row.script);
    // Success is told by the empty error, not by the keys: the empty script gives no keys and is
    // still valid.
    EXPECT_EQ(s.error, "");
    EXPECT_EQ(s.keys, row.keys);
  }
}

struct ErrorRow {
  std::string script;
  std::string error;  // the whole message
};

TEST(ParseScript, Errors) {
  // A position is the 1-based character where the faulty item starts. In the last row <Up> takes
  // characters 1 to 4 and \x41 takes 5 to 8, so \q is reported at 9.
  std::vector<ErrorRow> rows = {
      {"ab<Foo>", "unknown key name <Foo> at character 3 (write \\< for the character <)"},
      {"<F13>", "unknown key name <F13> at character 1 (write \\< for the character <)"},
      {"<>", "unknown key name <> at character 1 (write \\< for the character <)"},
      {"<Page Up>", "unknown key name <Page Up> at character 1 (write \\< for the character <)"},
      {"a<Left", "'<' without a closing '>' at character 2 (write \\< for the character <)"},
      {"1 < 2", "'<' without a closing '>' at character 3 (write \\< for the character <)"},
      {"abc\\", "lone \\ at character 4 (the script ends after it; write \\\\ for a backslash)"},
      {"\\x4", "bad escape \\x4 at character 1 (two hex digits must follow \\x)"},
      {"a\\x4g", "bad escape \\x4g at character 2 (two hex digits must follow \\x)"},
      {"\\xg1", "bad escape \\xg1 at character 1 (two hex digits must follow \\x)"},
      {"\\x", "bad escape \\x at character 1 (two hex digits must follow \\x)"},
      {"\\n", "unknown escape \\n at character 1 (the escapes are \\r \\b \\e \\t \\\\ \\< \\xHH)"},
      {"\\R", "unknown escape \\R at character 1 (the escapes are \\r \\b \\e \\t \\\\ \\< \\xHH)"},
      {"\\\xc3\xa4",
       "unknown escape \\\xc3\xa4 at character 1 (the escapes are \\r \\b \\e \\t \\\\ \\< \\xHH)"},
      {"\\\x01",
       "unknown escape \\\\x01 at character 1 (the escapes are \\r \\b \\e \\t \\\\ \\< \\xHH)"},
      {"\\x4\xc3\xa4", "bad escape \\x4\xc3\xa4 at character 1 (two hex digits must follow \\x)"},
      {"<a\nb>", "unknown key name <a\\x0Ab> at character 1 (write \\< for the character <)"},
      {"<\xff>", "unknown key name <\\xFF> at character 1 (write \\< for the character <)"},
      {"\xc3\xa4\xe2\x82\xac", "no CP437 code for \xe2\x82\xac at character 2"},
      {"a\xff", "invalid UTF-8 at character 2"},
      {"a\xc3", "invalid UTF-8 at character 2"},
      {"\xc0\xaf", "invalid UTF-8 at character 1"},
      // Positions count characters, not bytes, and go on after names.
      {"\xc3\xa4\xc3\xa4<X>",
       "unknown key name <X> at character 3 (write \\< for the character <)"},
      {"<Up>\\x41\\q",
       "unknown escape \\q at character 9 (the escapes are \\r \\b \\e \\t \\\\ \\< \\xHH)"},
  };
  for (const ErrorRow& row : rows) {
    SCOPED_TRACE("script \"" + Escaped(row.script) + "\"");
    term::Script s = term::ParseScript(row.script);
    // Compares the full text, so rewording a message or its hint in the parser means changing
    // these rows too.
    EXPECT_EQ(s.error, row.error);
    // Keys parsed before the fault are dropped as well: ab<Foo> must not leave a and b behind.
    EXPECT_TRUE(s.keys.empty());
  }
}

TEST(ParseScript, LongNameIsCutShortInTheMessage) {
  // Of the 100 letters the message keeps exactly 24, then "..." and the closing '>'.
  term::Script s = term::ParseScript("<" + std::string(100, 'x') + ">");
  EXPECT_EQ(s.error, "unknown key name <" + std::string(24, 'x') +
                         "...> at character 1 (write \\< for the character <)");
}

}  // namespace
