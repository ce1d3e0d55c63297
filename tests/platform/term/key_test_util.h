// Short names and readable printing of keys for the key tests.
#pragma once

#include <ostream>
#include <string>
#include <string_view>

#include "platform/console/console.h"

namespace con {
// gtest prints keys through this, so a failing row shows "Ext(72)" and not
// raw bytes.
inline void PrintTo(const Key& k, std::ostream* os) {
  switch (k.kind) {
    case Key::Char: *os << "Chr(" << int(k.code) << ")"; break;
    case Key::Extended: *os << "Ext(" << int(k.code) << ")"; break;
    case Key::Break: *os << "Break"; break;
    case Key::End: *os << "End"; break;
  }
}
}  // namespace con

namespace keytest {

inline con::Key C(uint8_t c) { return con::Key::Chr(c); }
inline con::Key X(uint8_t scan) { return con::Key::Ext(scan); }
inline const con::Key kBreak{con::Key::Break, 0};
inline const con::Key kEnd{con::Key::End, 0};
inline const con::Key kEsc = con::Key::Chr(27);
inline const con::Key kEnter = con::Key::Chr(13);

// Bytes as C escapes, for failure messages.
inline std::string Escaped(std::string_view bytes) {
  static const char* hex = "0123456789abcdef";
  std::string out;
  for (unsigned char b : bytes) {
    if (b >= 0x20 && b < 0x7F && b != '\\') {
      out += static_cast<char>(b);
    } else {
      out += "\\x";
      out += hex[b >> 4];
      out += hex[b & 15];
    }
  }
  return out;
}

}  // namespace keytest
