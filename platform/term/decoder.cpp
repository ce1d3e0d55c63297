// The key decoder: terminal bytes to DOS keys.
//
// The decoder works on one token at a time: a printable character, a control
// byte, a UTF-8 character, or an escape sequence. A token that runs to the end
// of the bytes seen so far is held until more bytes come (or the caller's
// Esc timeout resolves it), so the keys depend only on the byte stream and on
// where timeouts fall, never on how the bytes were split between reads.
#include "platform/term/decoder.h"

#include <iterator>

#include "platform/base/cp437.h"
#include "platform/term/scancodes.h"

namespace term {

using console::Key;

namespace {

// The number N of "CSI N ~" (and of rxvt's "CSI N ^", "CSI N $", "CSI N @",
// which are the same keys with Ctrl, Shift or both).
struct TildeKey {
  int number;
  uint8_t scan;
};
// clang-format off
constexpr TildeKey kTildeKeys[] = {
    {1, scan::kHome}, {2, scan::kIns},  {3, scan::kDel},   {4, scan::kEnd},
    {5, scan::kPgUp}, {6, scan::kPgDn}, {7, scan::kHome},  {8, scan::kEnd},
    {11, scan::kF1},  {12, scan::kF2},  {13, scan::kF3},   {14, scan::kF4},
    {15, scan::kF5},  {17, scan::kF6},  {18, scan::kF7},   {19, scan::kF8},
    {20, scan::kF9},  {21, scan::kF10}, {23, scan::kF11},  {24, scan::kF12},
};
// clang-format on

// The final letter of "CSI [params] X" and of "SS3 [params] X". Lower-case
// a..d are rxvt's Shift (CSI) and Ctrl (SS3) arrows.
struct FinalKey {
  char final;
  Key key;
};
// clang-format off
constexpr FinalKey kCsiFinals[] = {
    {'A', {Key::Extended, scan::kUp}},   {'B', {Key::Extended, scan::kDown}},
    {'C', {Key::Extended, scan::kRight}}, {'D', {Key::Extended, scan::kLeft}},
    {'a', {Key::Extended, scan::kUp}},   {'b', {Key::Extended, scan::kDown}},
    {'c', {Key::Extended, scan::kRight}}, {'d', {Key::Extended, scan::kLeft}},
    {'H', {Key::Extended, scan::kHome}}, {'F', {Key::Extended, scan::kEnd}},
    {'P', {Key::Extended, scan::kF1}},   {'Q', {Key::Extended, scan::kF2}},
    {'R', {Key::Extended, scan::kF3}},   {'S', {Key::Extended, scan::kF4}},
    {'Z', {Key::Extended, scan::kShiftTab}},
};
// clang-format on
// SS3 adds the keypad in application mode, which sends SS3 and a letter for
// keys that have a character.
// clang-format off
constexpr FinalKey kSs3Finals[] = {
    {'A', {Key::Extended, scan::kUp}},   {'B', {Key::Extended, scan::kDown}},
    {'C', {Key::Extended, scan::kRight}}, {'D', {Key::Extended, scan::kLeft}},
    {'a', {Key::Extended, scan::kUp}},   {'b', {Key::Extended, scan::kDown}},
    {'c', {Key::Extended, scan::kRight}}, {'d', {Key::Extended, scan::kLeft}},
    {'H', {Key::Extended, scan::kHome}}, {'F', {Key::Extended, scan::kEnd}},
    {'P', {Key::Extended, scan::kF1}},   {'Q', {Key::Extended, scan::kF2}},
    {'R', {Key::Extended, scan::kF3}},   {'S', {Key::Extended, scan::kF4}},
    {'M', {Key::Char, 13}},  {'I', {Key::Char, 9}},   {'X', {Key::Char, '='}},
    {'j', {Key::Char, '*'}}, {'k', {Key::Char, '+'}}, {'l', {Key::Char, ','}},
    {'m', {Key::Char, '-'}}, {'n', {Key::Char, '.'}}, {'o', {Key::Char, '/'}},
    {'p', {Key::Char, '0'}}, {'q', {Key::Char, '1'}}, {'r', {Key::Char, '2'}},
    {'s', {Key::Char, '3'}}, {'t', {Key::Char, '4'}}, {'u', {Key::Char, '5'}},
    {'v', {Key::Char, '6'}}, {'w', {Key::Char, '7'}}, {'x', {Key::Char, '8'}},
    {'y', {Key::Char, '9'}},
};
// clang-format on

// No terminal key sends a sequence this long; a longer one is junk and is
// dropped, and the decoder holds at most this many bytes of it.
constexpr size_t kMaxSequence = 64;

// One token at the front of the bytes.
struct Token {
  size_t length = 0;  // 0: the token is not complete yet
  bool has_key = false;
  Key key;
};

Token Complete(size_t length) { return Token{length, false, {}}; }
Token Complete(size_t length, Key k) { return Token{length, true, k}; }
constexpr Token kIncomplete{};

uint8_t Byte(std::string_view s, size_t i) { return static_cast<uint8_t>(s[i]); }

bool IsParameterByte(uint8_t b) { return b >= 0x30 && b <= 0x3F; }
bool IsIntermediateByte(uint8_t b) { return b >= 0x20 && b <= 0x2F; }
bool IsFinalByte(uint8_t b) { return b >= 0x40 && b <= 0x7E; }

// Parameters a key may carry: digits, ';' and ':' (modifiers, as in
// "CSI 1;5C" for Ctrl-Right). Private markers ('<' '=' '>' '?') belong to
// mouse reports and terminal replies, never to keys.
bool PlainParameters(std::string_view params) {
  for (char c : params) {
    if (!((c >= '0' && c <= '9') || c == ';' || c == ':')) return false;
  }
  return true;
}

// The first number of the parameters, or -1 when there is none.
int FirstNumber(std::string_view params) {
  int n = -1;
  for (char c : params) {
    if (c < '0' || c > '9') break;
    n = (n < 0 ? 0 : n * 10) + (c - '0');
    if (n > 100000) return -1;
  }
  return n;
}

Token FinalToken(size_t length, const FinalKey* table, size_t size, char final) {
  for (size_t i = 0; i < size; ++i) {
    if (table[i].final == final) return Complete(length, table[i].key);
  }
  return Complete(length);
}

Token TildeToken(size_t length, std::string_view params) {
  int n = FirstNumber(params);
  for (const TildeKey& t : kTildeKeys) {
    if (t.number == n) return Complete(length, Key::Ext(t.scan));
  }
  // Unknown numbers, the bracketed paste markers 200 and 201 among them.
  return Complete(length);
}

// "ESC [": a CSI sequence, the Linux console's "ESC [ [ A".."E" (F1..F5), or
// an X10 mouse report "ESC [ M" and three raw bytes.
Token Csi(std::string_view s) {
  if (s.size() < 3) return kIncomplete;
  if (s[2] == '[') {
    if (s.size() < 4) return kIncomplete;
    uint8_t b = Byte(s, 3);
    if (b >= 'A' && b <= 'E') {
      return Complete(4, Key::Ext(static_cast<uint8_t>(scan::kF1 + (b - 'A'))));
    }
    if (IsFinalByte(b)) return Complete(4);
    return Complete(3);  // malformed: drop what came before this byte
  }
  if (s[2] == 'M') return s.size() < 6 ? kIncomplete : Complete(6);

  size_t i = 2;
  bool intermediates = false;
  while (i < s.size()) {
    uint8_t b = Byte(s, i);
    if (IsParameterByte(b) && !intermediates) {
      ++i;
    } else if (b == '$' && !intermediates && i > 2 && i < kMaxSequence &&
               PlainParameters(s.substr(2, i - 2))) {
      // rxvt ends Shift-modified keys with '$' ("CSI 2 $" is Shift-Ins),
      // although '$' is an intermediate byte in the standard grammar. (Only
      // near the start, where a held sequence keeps all its bytes.)
      break;
    } else if (IsIntermediateByte(b)) {
      intermediates = true;
      ++i;
    } else if (IsFinalByte(b)) {
      break;
    } else {
      return Complete(i);  // malformed: drop it, this byte starts anew
    }
  }
  if (i == s.size()) return kIncomplete;
  size_t length = i + 1;
  std::string_view params = s.substr(2, i - 2);
  if (length > kMaxSequence || intermediates || !PlainParameters(params)) {
    return Complete(length);
  }
  char final = s[i];
  if (final == '~' || final == '^' || final == '$' || final == '@') {
    return TildeToken(length, params);
  }
  return FinalToken(length, kCsiFinals, std::size(kCsiFinals), final);
}

// "ESC O": SS3 and one letter, with modifier digits in some terminals
// ("ESC O 5 P").
Token Ss3(std::string_view s) {
  size_t i = 2;
  while (i < s.size() && IsParameterByte(Byte(s, i))) ++i;
  if (i == s.size()) return kIncomplete;
  if (!IsFinalByte(Byte(s, i))) return Complete(i);
  size_t length = i + 1;
  std::string_view params = s.substr(2, i - 2);
  if (length > kMaxSequence || !PlainParameters(params)) return Complete(length);
  return FinalToken(length, kSs3Finals, std::size(kSs3Finals), s[i]);
}

// A UTF-8 character: its CP437 code, or nothing when CP437 has none. Invalid
// bytes are dropped one maximal piece at a time, as a UTF-8 decoder should:
// a byte that cannot continue the character starts the next token.
Token Utf8(std::string_view s) {
  cp437::Utf8Char ch = cp437::DecodeUtf8At(s, 0);
  if (ch.truncated) return kIncomplete;
  if (!ch.valid) return Complete(ch.length);
  int code = cp437::FromUnicode(ch.code);
  if (code < 0) return Complete(ch.length);
  return Complete(ch.length, Key::Chr(static_cast<uint8_t>(code)));
}

Token NextToken(std::string_view s) {
  uint8_t b = Byte(s, 0);
  switch (b) {
    case kEsc:
      if (s.size() < 2) return kIncomplete;
      if (s[1] == '[') return Csi(s);
      if (s[1] == 'O') return Ss3(s);
      // Esc and a byte that starts no sequence (Alt+key): Esc, and the byte
      // is a key of its own.
      return Complete(1, Key::Chr(kEsc));
    case '\r':
      // CR LF is one Enter (a line of a DOS text file piped in); the CR is
      // held until the next byte shows whether an LF follows.
      if (s.size() < 2) return kIncomplete;
      return Complete(s[1] == '\n' ? 2 : 1, Key::Chr(13));
    case '\n': return Complete(1, Key::Chr(13));
    case 0x03: return Complete(1, Key{Key::Break, 0});
    case 0x08:
    case 0x7F: return Complete(1, Key::Chr(8));
    case 0x00:
      // Ctrl-@ (Ctrl-2, Ctrl-Space): DOS reads it as 0 and scan code 3.
      return Complete(1, Key::Ext(scan::kCtrl2));
    default: break;
  }
  // Printable ASCII, and the other control bytes as their codes, as DOS
  // reads Ctrl-A..Ctrl-Z as 1..26. None is ignored: with IXON off in raw
  // mode even Ctrl-S and Ctrl-Q arrive as keys.
  if (b < 0x80) return Complete(1, Key::Chr(b));
  return Utf8(s);
}

}  // namespace

void Decoder::Feed(std::string_view bytes, std::vector<Key>& out) {
  held_.append(bytes);
  Step(out);
}

void Decoder::Step(std::vector<Key>& out) {
  std::string_view s = held_;
  size_t pos = 0;
  while (pos < s.size()) {
    Token t = NextToken(s.substr(pos));
    if (t.length == 0) break;
    if (t.has_key) out.push_back(t.key);
    pos += t.length;
  }
  held_.erase(0, pos);
  // An unfinished sequence longer than any key's is dropped when it ends.
  // Its start and its last byte are enough to find that end: the middle is
  // parameter bytes, then perhaps intermediate bytes, and the last byte
  // tells which of the two may come next.
  if (held_.size() > kMaxSequence + 1) {
    held_[kMaxSequence] = held_.back();
    held_.resize(kMaxSequence + 1);
  }
}

void Decoder::Timeout(std::vector<Key>& out) {
  // Nothing more came: a lone Esc is the Esc key, a held CR is Enter, and an
  // unfinished sequence or UTF-8 character is dropped.
  if (held_ == "\x1b") out.push_back(Key::Chr(kEsc));
  if (held_ == "\r") out.push_back(Key::Chr(13));
  held_.clear();
}

}  // namespace term
