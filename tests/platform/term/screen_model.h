// What the renderer's tests and the terminal's tests both draw and check: a
// model of the terminal the bytes go to, and the installer's usual screen.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <string>

#include "platform/base/cp437.h"
#include "platform/console/console.h"

namespace termtest {

using console::Cell;
using console::Cells;

// A small model of the terminal the renderer writes to: an 80x25 screen with
// autowrap off, that understands only what the renderer may send. Anything
// else fails the test, as does a character printed while a wrap is pending
// (on a terminal that ignored "autowrap off" it would scroll the screen).
struct FakeTerminal {
  struct Glyph {
    char32_t ch = U' ';
    int attr = -1;  // -1: never written
  };
  std::array<Glyph, console::kColumns * console::kRows> screen{};
  int x = 1, y = 1;
  bool wrap_pending = false;
  bool cursor_visible = true;
  int attr = -1;

  void Feed(const std::string& bytes) {
    size_t i = 0;
    while (i < bytes.size()) {
      auto b = static_cast<unsigned char>(bytes[i]);
      if (b == 0x1B) {
        ASSERT_LT(i + 1, bytes.size());
        ASSERT_EQ(bytes[i + 1], '[') << "only CSI sequences expected";
        size_t j = i + 2;
        while (j < bytes.size() && !(bytes[j] >= 0x40 && bytes[j] <= 0x7E)) ++j;
        ASSERT_LT(j, bytes.size()) << "unterminated CSI";
        Csi(bytes.substr(i + 2, j - i - 2), bytes[j]);
        i = j + 1;
      } else if (b == '\r') {
        x = 1;
        wrap_pending = false;
        ++i;
      } else {
        ASSERT_GE(b, 0x20) << "control byte " << int{b} << " at " << i;
        size_t len = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
        ASSERT_LE(i + len, bytes.size());
        int code = cp437::FromUnicode(Decode(bytes.substr(i, len)));
        ASSERT_GE(code, 0) << "not a CP437 glyph at " << i;
        Print(cp437::ToUnicode(static_cast<uint8_t>(code)));
        i += len;
      }
    }
  }

  static char32_t Decode(const std::string& s) {
    auto b = [&](size_t k) { return static_cast<char32_t>(static_cast<unsigned char>(s[k])); };
    if (s.size() == 1) return b(0);
    if (s.size() == 2) return ((b(0) & 0x1F) << 6) | (b(1) & 0x3F);
    if (s.size() == 3) return ((b(0) & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F);
    return 0xFFFD;
  }

  void Print(char32_t c) {
    ASSERT_FALSE(wrap_pending) << "a character after the last column would wrap";
    ASSERT_GE(attr, 0) << "a character drawn in an unknown attribute";
    screen[static_cast<size_t>((y - 1) * console::kColumns + (x - 1))] = {c, attr};
    if (x == console::kColumns) {
      wrap_pending = true;
    } else {
      ++x;
    }
  }

  void Csi(const std::string& params, char final) {
    wrap_pending = false;
    if (params == "?25" && (final == 'l' || final == 'h')) {
      cursor_visible = final == 'h';
      return;
    }
    std::vector<int> p;
    {
      int n = -1;
      for (char c : params + ";") {
        if (c == ';') {
          p.push_back(n);
          n = -1;
        } else {
          ASSERT_TRUE(c >= '0' && c <= '9') << params;
          n = (n < 0 ? 0 : n * 10) + (c - '0');
        }
      }
    }
    auto arg = [&](size_t k, int def) { return k < p.size() && p[k] >= 0 ? p[k] : def; };
    switch (final) {
      case 'H': y = arg(0, 1), x = arg(1, 1); break;
      case 'G': x = arg(0, 1); break;
      case 'J':
        ASSERT_EQ(arg(0, 0), 2);
        screen.fill(Glyph{U' ', -2});
        break;
      case 'm': Sgr(p); break;
      default: FAIL() << "unexpected CSI " << params << final;
    }
    ASSERT_TRUE(x >= 1 && x <= console::kColumns && y >= 1 && y <= console::kRows);
  }

  // Back from SGR to a DOS attribute; only the forms SgrFor makes.
  void Sgr(const std::vector<int>& p) {
    if (p.size() == 1 && p[0] == 0) {
      attr = -2;
      return;
    }                                                         // default colours
    static constexpr int kDos[8] = {0, 4, 2, 6, 1, 5, 3, 7};  // ANSI index to DOS
    ASSERT_TRUE(p.size() == 3 || p.size() == 4);
    ASSERT_EQ(p[0], 0);
    int fg = p[1] >= 90 ? 8 + kDos[p[1] - 90] : kDos[p[1] - 30];
    int bg = kDos[p[2] - 40];
    if (p.size() == 4) {
      ASSERT_EQ(p[3], 5);
    }
    int blink = p.size() == 4 ? 0x80 : 0;
    attr = blink | bg << 4 | fg;
  }

  void ExpectShows(const Cells& cells, int cx, int cy) const {
    for (int row = 1; row <= console::kRows; ++row)
      for (int col = 1; col <= console::kColumns; ++col) {
        size_t i = static_cast<size_t>((row - 1) * console::kColumns + (col - 1));
        ASSERT_EQ(screen[i].ch, cp437::ToUnicode(cells[i].ch)) << "at " << col << "," << row;
        ASSERT_EQ(screen[i].attr, cells[i].attr) << "at " << col << "," << row;
      }
    EXPECT_EQ(x, cx);
    EXPECT_EQ(y, cy);
    EXPECT_TRUE(cursor_visible);
  }
};

inline Cell& At(Cells& c, int x, int y) {
  return c[static_cast<size_t>((y - 1) * console::kColumns + (x - 1))];
}

// The installer's usual screen: title row, light-shade backdrop, a framed box
// with text, a status row.
inline Cells InstallerScreen() {
  Cells c;
  for (int x = 1; x <= 80; ++x) At(c, x, 1) = {' ', 0x71};
  for (int y = 2; y <= 24; ++y)
    for (int x = 1; x <= 80; ++x) At(c, x, y) = {0xB0, 0x1E};
  for (int x = 1; x <= 80; ++x) At(c, x, 25) = {' ', 0x70};
  const std::string title = "Quorvane II Setup";
  for (size_t i = 0; i < title.size(); ++i)
    At(c, 32 + static_cast<int>(i), 1).ch = static_cast<uint8_t>(title[i]);
  for (int y = 8; y <= 16; ++y)
    for (int x = 15; x <= 65; ++x) {
      uint8_t ch = ' ';
      if (y == 8 || y == 16) ch = 0xCD;
      if (x == 15 || x == 65) ch = 0xBA;
      if (y == 8 && x == 15) ch = 0xC9;
      if (y == 8 && x == 65) ch = 0xBB;
      if (y == 16 && x == 15) ch = 0xC8;
      if (y == 16 && x == 65) ch = 0xBC;
      At(c, x, y) = {ch, 0x4E};
    }
  const std::string text = "Install Quorvane II to your hard disk? (Y/N)";
  for (size_t i = 0; i < text.size(); ++i)
    At(c, 18 + static_cast<int>(i), 11) = {static_cast<uint8_t>(text[i]), 0x4F};
  At(c, 40, 13) = {'!', 0x8C};  // blinking LightRed
  return c;
}

}  // namespace termtest
