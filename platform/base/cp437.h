// The base layer, platform/base/: what every other layer shares and that
// reaches nothing: the code page (this header), host names made printable
// (printable.h), ASCII upper case (ascii.h) and the program end (exit.h).
//
// Code page 437, the character set of the DOS screen and of DOS text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace cp437 {

// The glyph a code shows on screen: 0x00 a blank, 0x01..0x1F and 0x7F their
// pictures (smileys, arrows, the house), 0x80..0xFF the accented letters,
// box and shade characters.
char32_t ToUnicode(uint8_t code);
std::string ToUtf8(uint8_t code);
void AppendUtf8(std::string& out, char32_t c);

// The code of a Unicode character, or -1 when CP437 has none. ASCII and the
// C0 controls map to themselves; the picture glyphs map to their codes.
int FromUnicode(char32_t c);

// One UTF-8 character at text[pos], read strictly: only the shortest form,
// no surrogates, nothing above U+10FFFF.
struct Utf8Char {
  bool valid = false;
  // The text ends inside a character whose bytes so far are all allowed:
  // more bytes could still make it valid.
  bool truncated = false;
  char32_t code = 0;  // when valid
  // When valid, the character's bytes. Otherwise the bad piece, at least one
  // byte: up to the first byte that cannot continue the character, which may
  // start the next one.
  size_t length = 0;
};
Utf8Char DecodeUtf8At(std::string_view text, size_t pos);

// UTF-8 text to CP437 bytes. Characters without a CP437 code (and invalid
// UTF-8) are dropped; *ok tells whether any were.
std::string DecodeUtf8(std::string_view text, bool* ok = nullptr);
// CP437 bytes to UTF-8, every byte shown as its glyph.
std::string EncodeUtf8(std::string_view cp437_text);

}  // namespace cp437
