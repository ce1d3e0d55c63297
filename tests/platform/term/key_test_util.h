// Short names and readable printing of keys for the key tests.
#pragma once

#include <ostream>
#include <string>
#include <string_view>

#include "platform/console/console.h"

namespace console {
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
}  // namespace console

namespace keytest {

inline console::Key C(uint8_t c) { return console::Key::Chr(c); }
inline console::Key X(uint8_t scan) { return console::Key::Ext(scan); }
inline const console::Key kBreak{console::Key::Break, 0};
inline const console::Key kEnd{console::Key::End, 0};
inline const console::Key kEsc = console::Key::Chr(27);
inline const console::Key kEnter = console::Key::Chr(13);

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
