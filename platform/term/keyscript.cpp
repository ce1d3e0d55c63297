// Key scripts: the text of --keys to DOS keys.
#include "platform/term/keyscript.h"

#include "platform/base/ascii.h"
#include "platform/base/cp437.h"
#include "platform/term/scancodes.h"

namespace term {

using console::Key;

namespace {

// The names a key script may use for keys without a character. Matched
// without regard to case.
struct NamedKey {
  std::string_view name;
  // Becomes the code of an extended key through Key::Ext, so no entry here can yield a character
  // key.
  uint8_t scan;
};
// Searched from the top by ParseScript, first match wins. Break is not listed because it is a key
// kind of its own, not an extended key with a scan code.
constexpr NamedKey kNamedKeys[] = {
    {"Left", scan::kLeft}, {"Right", scan::kRight}, {"Up", scan::kUp},     {"Down", scan::kDown},
    {"Home", scan::kHome}, {"End", scan::kEnd},     {"PgUp", scan::kPgUp}, {"PgDn", scan::kPgDn},
    {"Ins", scan::kIns},   {"Del", scan::kDel},     {"F1", scan::kF1},     {"F2", scan::kF2},
    {"F3", scan::kF3},     {"F4", scan::kF4},       {"F5", scan::kF5},     {"F6", scan::kF6},
    {"F7", scan::kF7},     {"F8", scan::kF8},       {"F9", scan::kF9},     {"F10", scan::kF10},
    {"F11", scan::kF11},   {"F12", scan::kF12},
};

// The cast matters where char is signed: byte 0xE9 would otherwise be negative, and Shown would
// index kHex with a negative number. The caller must keep i below s.size().
uint8_t Byte(std::string_view s, size_t i) { return static_cast<uint8_t>(s[i]); }

bool EqualNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (base::UpperAscii(a[i]) != base::UpperAscii(b[i])) return false;
  }
  return true;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A piece of the script as a one-line message shows it: at most `max`
// characters, control codes and invalid UTF-8 bytes written as \xHH.
std::string Shown(std::string_view piece, size_t max = 24) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  size_t i = 0;
  // Counts characters, not output bytes: an escaped byte counts once although it prints as four.
  for (size_t shown = 0; i < piece.size() && shown < max; ++shown) {
    cp437::Utf8Char ch = cp437::DecodeUtf8At(piece, i);
    size_t length = ch.length;
    if (!ch.valid || ch.code < 0x20 || ch.code == 0x7F) {
      uint8_t b = Byte(piece, i);
      out += "\\x";
      out += kHex[b >> 4];
      out += kHex[b & 15];
      // Steps over just this one byte, so the loop moves on after invalid input and tries the next
      // byte as a fresh start.
      length = 1;
    } else {
      out += piece.substr(i, length);
    }
    i += length;
  }
  // Bytes are left over only when the loop stopped at max.
  if (i < piece.size()) out += "...";
  return out;
}

// One piece of a script, read where it starts: the key it stands for and
// its length in bytes and in characters, or what is wrong with it (and a
// hint how to write it).
struct Piece {
  Key key;
  size_t bytes = 0, chars = 0;
  std::string error;
  std::string_view hint;
};

Piece Failed(std::string error, std::string_view hint = {}) {
  Piece p;
  p.error = std::move(error);
  p.hint = hint;
  return p;
}

constexpr std::string_view kLessHint = "write \\< for the character <";

// A backslash and what follows it, at text[i].
Piece ReadEscape(std::string_view text, size_t i) {
  if (i + 1 == text.size())
    return Failed("lone \\", "the script ends after it; write \\\\ for a backslash");
  Piece p;
  p.bytes = p.chars = 2;
  switch (text[i + 1]) {
    case 'r': p.key = Key::Chr(13); break;
    case 'b': p.key = Key::Chr(8); break;
    case 'e': p.key = Key::Chr(kEsc); break;
    case 't': p.key = Key::Chr(9); break;
    case '\\': p.key = Key::Chr('\\'); break;
    case '<': p.key = Key::Chr('<'); break;
    case 'x': {
      int hi = i + 2 < text.size() ? HexDigit(text[i + 2]) : -1;
      int lo = i + 3 < text.size() ? HexDigit(text[i + 3]) : -1;
      if (hi < 0 || lo < 0)
        return Failed("bad escape " + Shown(text.substr(i), 4), "two hex digits must follow \\x");
      p.key = Key::Chr(static_cast<uint8_t>(hi * 16 + lo));
      p.bytes = p.chars = 4;
      break;
    }
    default:
      return Failed("unknown escape " + Shown(text.substr(i), 2),
                    "the escapes are \\r \\b \\e \\t \\\\ \\< \\xHH");
  }
  return p;
}

// A key name in angle brackets, at text[i].
Piece ReadName(std::string_view text, size_t i) {
  size_t close = text.find('>', i + 1);
  if (close == std::string_view::npos) return Failed("'<' without a closing '>'", kLessHint);
  std::string_view name = text.substr(i + 1, close - i - 1);
  Piece p;
  // The name is ASCII when it was found, so bytes are characters here.
  p.bytes = p.chars = close + 1 - i;
  if (EqualNoCase(name, "Break")) {
    p.key = Key{Key::Break, 0};
    return p;
  }
  for (const NamedKey& k : kNamedKeys) {
    if (EqualNoCase(name, k.name)) {
      p.key = Key::Ext(k.scan);
      return p;
    }
  }
  return Failed("unknown key name <" + Shown(name) + ">", kLessHint);
}

// A character that stands for itself, `ch` decoded at text[i].
Piece ReadCharacter(std::string_view text, size_t i, const cp437::Utf8Char& ch) {
  int code = cp437::FromUnicode(ch.code);
  if (code < 0) return Failed("no CP437 code for " + std::string(text.substr(i, ch.length)));
  Piece p;
  p.key = Key::Chr(static_cast<uint8_t>(code));
  p.bytes = ch.length;
  p.chars = 1;
  return p;
}

}  // namespace

Script ParseScript(std::string_view text) {
  Script result;
  // Positions count characters from 1, as a user counts them.
  size_t i = 0;
  size_t position = 1;
  while (i < text.size()) {
    cp437::Utf8Char ch = cp437::DecodeUtf8At(text, i);
    Piece p = !ch.valid         ? Failed("invalid UTF-8")
              : ch.code == '\\' ? ReadEscape(text, i)
              : ch.code == '<'  ? ReadName(text, i)
                                : ReadCharacter(text, i, ch);
    if (!p.error.empty()) {
      result.keys.clear();
      result.error = p.error + " at character " + std::to_string(position);
      if (!p.hint.empty()) result.error += " (" + std::string(p.hint) + ")";
      return result;
    }
    result.keys.push_back(p.key);
    i += p.bytes;
    position += p.chars;
  }
  return result;
}

}  // namespace term
