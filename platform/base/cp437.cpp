// Code page 437 and Unicode.
#include "platform/base/cp437.h"

#include <unordered_map>

namespace cp437 {
namespace {

// The screen glyphs of the 256 codes. 0x00 shows as a blank, 0x01..0x1F and
// 0x7F as their CP437 pictures, not as control characters.
constexpr char32_t kGlyphs[256] = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,  // 00
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,  // 08
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,  // 10
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,  // 18
    0x0020, 0x0021, 0x0022, 0x0023, 0x0024, 0x0025, 0x0026, 0x0027,  // 20
    0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F,  // 28
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037,  // 30
    0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F,  // 38
    0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047,  // 40
    0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F,  // 48
    0x0050, 0x0051, 0x0052, 0x0053, 0x0054, 0x0055, 0x0056, 0x0057,  // 50
    0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F,  // 58
    0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067,  // 60
    0x0068, 0x0069, 0x006A, 0x006B, 0x006C, 0x006D, 0x006E, 0x006F,  // 68
    0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077,  // 70
    0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x2302,  // 78
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 80
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  // 88
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 90
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,  // 98
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // A0
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  // A8
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // B0
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  // B8
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // C0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  // C8
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // D0
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  // D8
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // E0
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,  // E8
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // F0
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,  // F8
};

}  // namespace

char32_t ToUnicode(uint8_t code) { return kGlyphs[code]; }

std::string ToUtf8(uint8_t code) {
  std::string out;
  AppendUtf8(out, kGlyphs[code]);
  return out;
}

void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

int FromUnicode(char32_t c) {
  // Built on first use and never destroyed, so it outlives every caller.
  static const auto* reverse = [] {
    auto* map = new std::unordered_map<char32_t, uint8_t>;
    for (int i = 255; i >= 1; --i) (*map)[kGlyphs[i]] = static_cast<uint8_t>(i);
    // Plain ASCII is itself; the control codes come back as themselves too.
    for (int i = 0; i < 0x80; ++i) (*map)[static_cast<char32_t>(i)] = static_cast<uint8_t>(i);
    return map;
  }();
  auto it = reverse->find(c);
  return it == reverse->end() ? -1 : it->second;
}

Utf8Char DecodeUtf8At(std::string_view text, size_t pos) {
  auto byte = [&](size_t k) { return static_cast<uint8_t>(text[pos + k]); };
  Utf8Char r;
  uint8_t lead = byte(0);
  r.length = 1;
  if (lead < 0x80) {
    r.valid = true;
    r.code = lead;
    return r;
  }
  size_t length;
  char32_t c;
  // The allowed range of the second byte; the lead bytes that could only
  // start an overlong form (0xC0, 0xC1) or one above U+10FFFF (0xF5 up) are
  // refused outright.
  uint8_t lo = 0x80, hi = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    c = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    c = lead & 0x0F;
    if (lead == 0xE0) lo = 0xA0;  // no overlong forms
    if (lead == 0xED) hi = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    c = lead & 0x07;
    if (lead == 0xF0) lo = 0x90;  // no overlong forms
    if (lead == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
  } else {
    return r;  // a stray continuation byte or an impossible lead
  }
  for (size_t k = 1; k < length; ++k) {
    if (pos + k >= text.size()) {
      r.truncated = true;
      r.length = k;
      return r;
    }
    uint8_t b = byte(k);
    uint8_t min = k == 1 ? lo : 0x80, max = k == 1 ? hi : 0xBF;
    if (b < min || b > max) {
      r.length = k;
      return r;
    }
    c = (c << 6) | (b & 0x3F);
  }
  r.valid = true;
  r.code = c;
  r.length = length;
  return r;
}

std::string DecodeUtf8(std::string_view text, bool* ok) {
  std::string out;
  if (ok) *ok = true;
  size_t i = 0;
  while (i < text.size()) {
    Utf8Char ch = DecodeUtf8At(text, i);
    int code = ch.valid ? FromUnicode(ch.code) : -1;
    if (code < 0) {
      // A character CP437 lacks goes whole; invalid bytes go one at a time.
      if (ok) *ok = false;
      i += ch.valid ? ch.length : 1;
      continue;
    }
    out += static_cast<char>(code);
    i += ch.length;
  }
  return out;
}

std::string EncodeUtf8(std::string_view cp437_text) {
  std::string out;
  for (char ch : cp437_text) AppendUtf8(out, kGlyphs[static_cast<uint8_t>(ch)]);
  return out;
}

}  // namespace cp437
