// The CP437 screen glyphs and their UTF-8 form.
#include "platform/base/cp437.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Decodes one UTF-8 character strictly (shortest form only); -1 when invalid.
long DecodeOne(const std::string& s) {
  auto b = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
  if (s.size() == 1 && b(0) < 0x80) return b(0);
  if (s.size() == 2 && (b(0) & 0xE0) == 0xC0 && (b(1) & 0xC0) == 0x80) {
    long c = ((b(0) & 0x1F) << 6) | (b(1) & 0x3F);
    return c >= 0x80 ? c : -1;
  }
  if (s.size() == 3 && (b(0) & 0xF0) == 0xE0 && (b(1) & 0xC0) == 0x80 && (b(2) & 0xC0) == 0x80) {
    long c = ((b(0) & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F);
    return c >= 0x800 ? c : -1;
  }
  return -1;
}

TEST(Cp437, GlyphsOfTheScreen) {
  struct Case {
    uint8_t code;
    char32_t glyph;
    const char* utf8;
  };
  const Case cases[] = {
      {0x00, U' ', " "},            // NUL shows as a blank
      {0x01, U'\u263A', "\u263A"},  // ☺
      {0x07, U'\u2022', "\u2022"},  // • (the bell code as a picture)
      {0x0A, U'\u25D9', "\u25D9"}, {0x0D, U'\u266A', "\u266A"}, {0x1B, U'\u2190', "\u2190"},
      {0x1F, U'\u25BC', "\u25BC"}, {0x20, U' ', " "},           {0x41, U'A', "A"},
      {0x7F, U'\u2302', "\u2302"},                               // ⌂
      {0x81, U'\u00FC', "\u00FC"},                               // ü
      {0x9E, U'\u20A7', "\u20A7"}, {0xB0, U'\u2591', "\u2591"},  // ░
      {0xB1, U'\u2592', "\u2592"}, {0xB2, U'\u2593', "\u2593"}, {0xDB, U'\u2588', "\u2588"},
      {0xC9, U'\u2554', "\u2554"},  // ╔
      {0xCD, U'\u2550', "\u2550"},  // ═
      {0xBB, U'\u2557', "\u2557"},  // ╗
      {0xBA, U'\u2551', "\u2551"},  // ║
      {0xC8, U'\u255A', "\u255A"},  // ╚
      {0xBC, U'\u255D', "\u255D"},  // ╝
      {0xC4, U'\u2500', "\u2500"}, {0xE1, U'\u00DF', "\u00DF"}, {0xFF, U'\u00A0', "\u00A0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "code 0x" << std::hex << int{c.code});
    EXPECT_EQ(cp437::ToUnicode(c.code), c.glyph);
    EXPECT_EQ(cp437::ToUtf8(c.code), c.utf8);
  }
}

// Every code is valid, shortest-form UTF-8 that decodes to its glyph, and no
// code is sent as a control character.
TEST(Cp437, AllCodesAreValidUtf8) {
  for (int code = 0; code < 256; ++code) {
    SCOPED_TRACE(testing::Message() << "code " << code);
    auto u = cp437::ToUtf8(static_cast<uint8_t>(code));
    EXPECT_EQ(DecodeOne(u), static_cast<long>(cp437::ToUnicode(static_cast<uint8_t>(code))));
    EXPECT_GE(cp437::ToUnicode(static_cast<uint8_t>(code)), U' ');
    EXPECT_NE(cp437::ToUnicode(static_cast<uint8_t>(code)), U'\x7F');
  }
}

TEST(Cp437, GlyphsMapBackToTheirCodes) {
  // 0x00 shares its blank with 0x20, so only 1..255 can come back.
  for (int code = 1; code < 256; ++code) {
    SCOPED_TRACE(testing::Message() << "code " << code);
    EXPECT_EQ(cp437::FromUnicode(cp437::ToUnicode(static_cast<uint8_t>(code))), code);
  }
  EXPECT_EQ(cp437::FromUnicode(U'\n'), '\n');    // controls stay themselves
  EXPECT_EQ(cp437::FromUnicode(U'\u20AC'), -1);  // € has no code
}

TEST(Cp437, TextRoundTrip) {
  std::string all;
  for (int code = 1; code < 256; ++code) all += static_cast<char>(code);
  bool ok = false;
  EXPECT_EQ(cp437::DecodeUtf8(cp437::EncodeUtf8(all), &ok), all);
  EXPECT_TRUE(ok);
  EXPECT_EQ(cp437::DecodeUtf8("a\u20ACb", &ok), "ab");
  EXPECT_FALSE(ok);
}

TEST(Cp437, OneUtf8Character) {
  // What the character at the start is: its code and length, or the length
  // of the bad piece (up to the byte that cannot continue it), and whether
  // more bytes could still complete it.
  struct Case {
    const char* name;
    std::string text;
    bool valid;
    bool truncated;
    char32_t code;
    size_t length;
  };
  const Case cases[] = {
      {"ASCII", "Ab", true, false, U'A', 1},
      {"NUL", std::string(1, '\0'), true, false, 0, 1},
      {"two bytes, lowest", "\xC2\x80", true, false, 0x80, 2},
      {"two bytes, highest", "\xDF\xBFx", true, false, 0x7FF, 2},
      {"three bytes, lowest", "\xE0\xA0\x80", true, false, 0x800, 3},
      {"three bytes, box corner", "\xE2\x94\x8C", true, false, 0x250C, 3},
      {"three bytes, before the surrogates", "\xED\x9F\xBF", true, false, 0xD7FF, 3},
      {"three bytes, highest", "\xEF\xBF\xBF", true, false, 0xFFFF, 3},
      {"four bytes, lowest", "\xF0\x90\x80\x80", true, false, 0x10000, 4},
      {"four bytes, highest", "\xF4\x8F\xBF\xBF", true, false, 0x10FFFF, 4},
      {"overlong two bytes C0", "\xC0\x80", false, false, 0, 1},
      {"overlong two bytes C1", "\xC1\x81", false, false, 0, 1},
      {"overlong three bytes", "\xE0\x9F\xBF", false, false, 0, 1},
      {"overlong four bytes", "\xF0\x8F\xBF\xBF", false, false, 0, 1},
      {"surrogate, lowest", "\xED\xA0\x80", false, false, 0, 1},
      {"surrogate, highest", "\xED\xBF\xBF", false, false, 0, 1},
      {"above U+10FFFF", "\xF4\x90\x80\x80", false, false, 0, 1},
      {"lead F5", "\xF5\x80\x80\x80", false, false, 0, 1},
      {"lead FF", "\xFF", false, false, 0, 1},
      {"stray continuation", "\x80", false, false, 0, 1},
      {"stray continuation, last",
       "\xBF"
       "A",
       false, false, 0, 1},
      {"broken after the lead",
       "\xC3"
       "A",
       false, false, 0, 1},
      {"broken after two bytes",
       "\xE2\x94"
       "A",
       false, false, 0, 2},
      {"broken after three bytes",
       "\xF0\x9F\x98"
       "A",
       false, false, 0, 3},
      {"truncated after the lead", "\xC3", false, true, 0, 1},
      {"truncated three bytes", "\xE2\x94", false, true, 0, 2},
      {"truncated four bytes", "\xF0\x9F\x98", false, true, 0, 3},
      {"truncated overlong is no start", "\xE0\x80", false, false, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    cp437::Utf8Char ch = cp437::DecodeUtf8At(c.text, 0);
    EXPECT_EQ(ch.valid, c.valid);
    EXPECT_EQ(ch.truncated, c.truncated);
    if (c.valid) {
      EXPECT_EQ(static_cast<long>(ch.code), static_cast<long>(c.code));
    }
    EXPECT_EQ(ch.length, c.length);
  }
  // The position counts: the character is read where it is asked for.
  cp437::Utf8Char ch = cp437::DecodeUtf8At("ab\xC3\xA9", 2);
  EXPECT_TRUE(ch.valid);
  EXPECT_EQ(static_cast<long>(ch.code), 0xE9L);
  EXPECT_EQ(ch.length, 2u);
}

TEST(Cp437, InvalidUtf8IsDropped) {
  // Each bad piece goes and the text around it stays; *ok reports the loss.
  struct Case {
    const char* name;
    std::string utf8;
    std::string cp437;
  };
  const Case cases[] = {
      {"overlong A", "x\xC1\x81y", "xy"},
      {"overlong slash", "x\xC0\xAFy", "xy"},
      {"overlong three-byte e acute", "x\xE0\x83\xA9y", "xy"},
      {"overlong four-byte A", "x\xF0\x80\x81\x81y", "xy"},
      {"surrogate", "x\xED\xA0\x80y", "xy"},
      {"above U+10FFFF", "x\xF4\x90\x80\x80y", "xy"},
      {"stray continuation", "x\x80y", "xy"},
      {"impossible lead", "x\xFFy", "xy"},
      {"lead without its continuation", "x\xC3y", "xy"},
      {"truncated at the end", "xy\xE2\x94", "xy"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    bool ok = true;
    EXPECT_EQ(cp437::DecodeUtf8(c.utf8, &ok), c.cp437);
    EXPECT_FALSE(ok);
  }
}

}  // namespace
