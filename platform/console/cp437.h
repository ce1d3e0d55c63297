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

// UTF-8 text to CP437 bytes. Characters without a CP437 code (and invalid
// UTF-8) are dropped; *ok tells whether any were.
std::string DecodeUtf8(std::string_view text, bool* ok = nullptr);
// CP437 bytes to UTF-8, every byte shown as its glyph.
std::string EncodeUtf8(std::string_view cp437_text);

}  // namespace cp437
