// Text for a message on a terminal.
#include "platform/base/printable.h"

#include <cstdint>

namespace base {
namespace {

// The length of the well-formed UTF-8 character at the start of `s` (1 to
// 4), or 0 when the bytes there are not one.
size_t Utf8Length(std::string_view s) {
  // Needs a non-empty `s`, which the loop in Printable guarantees.
  auto byte = [&](size_t i) { return static_cast<uint8_t>(s[i]); };
  uint8_t b = byte(0);
  size_t n = b < 0x80             ? 1
             : (b & 0xE0) == 0xC0 ? 2
             : (b & 0xF0) == 0xE0 ? 3
             : (b & 0xF8) == 0xF0 ? 4
                                  : 0;
  // Checked first, so byte(i) below stays within `s`; a cut-off character counts as malformed.
  if (n == 0 || n > s.size()) return 0;
  if (n == 1) return 1;
  // Keeps the lead's payload bits: for n = 3 the mask is 0x0F, so 0xE2 gives 2.
  char32_t c = b & (0x7F >> n);
  for (size_t i = 1; i < n; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return 0;
    c = (c << 6) | (byte(i) & 0x3F);
  }
  // Least code point per length, indexed by n: C0 80 decodes to 0, below 0x80, so it is refused as
  // overlong.
  static const char32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
  if (c < kLeast[n] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0;
  return n;
}

}  // namespace

std::string Printable(std::string_view text) {
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size());
  auto escape = [&](std::string_view bytes) {
    for (char ch : bytes) {
      auto b = static_cast<uint8_t>(ch);
      out += "\\x";
      out += kHex[b >> 4];
      out += kHex[b & 15];
    }
  };
  for (size_t i = 0; i < text.size();) {
    std::string_view rest = text.substr(i);
    size_t n = Utf8Length(rest);
    auto b = static_cast<uint8_t>(rest[0]);
    // Advancing one byte lets a good character right after be found: C3 41 gives \xc3, then A.
    if (n == 0) {
      escape(rest.substr(0, 1));
      i += 1;
      continue;
    }
    bool control = (n == 1 && (b < 0x20 || b == 0x7F)) ||
                   (n == 2 && b == 0xC2 && static_cast<uint8_t>(rest[1]) < 0xA0);
    if (control) {
      // Both bytes of a C1 control are escaped: U+009B becomes \xc2\x9b.
      escape(rest.substr(0, n));
    } else {
      out.append(rest.substr(0, n));
    }
    i += n;
  }
  return out;
}

}  // namespace base
