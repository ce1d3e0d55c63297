// Keys: terminal bytes to DOS keys, key scripts, and the key sources.
//
// The decoder works on one token at a time: a printable character, a control
// byte, a UTF-8 character, or an escape sequence. A token that runs to the end
// of the bytes seen so far is held until more bytes come (or the caller's
// Esc timeout resolves it), so the keys depend only on the byte stream and on
// where timeouts fall, never on how the bytes were split between reads.
#include "platform/term/keys.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <iterator>

#include "platform/console/cp437.h"
#include "platform/dos/dospath.h"

namespace keys {

using con::Key;

namespace {

// DOS scan codes of the keys without a character.
namespace scan {
constexpr uint8_t kCtrl2 = 3;  // Ctrl-@ / Ctrl-2: 0 then 3 on DOS
constexpr uint8_t kShiftTab = 15;
constexpr uint8_t kF1 = 59, kF2 = 60, kF3 = 61, kF4 = 62, kF5 = 63, kF6 = 64,
                  kF7 = 65, kF8 = 66, kF9 = 67, kF10 = 68;
constexpr uint8_t kHome = 71, kUp = 72, kPgUp = 73, kLeft = 75, kRight = 77,
                  kEnd = 79, kDown = 80, kPgDn = 81, kIns = 82, kDel = 83;
constexpr uint8_t kF11 = 133, kF12 = 134;
}  // namespace scan

constexpr uint8_t kEsc = 0x1B;

// The names a key script may use for keys without a character. Matched
// without regard to case.
struct NamedKey {
  std::string_view name;
  uint8_t scan;
};
constexpr NamedKey kNamedKeys[] = {
    {"Left", scan::kLeft},   {"Right", scan::kRight}, {"Up", scan::kUp},
    {"Down", scan::kDown},   {"Home", scan::kHome},   {"End", scan::kEnd},
    {"PgUp", scan::kPgUp},   {"PgDn", scan::kPgDn},   {"Ins", scan::kIns},
    {"Del", scan::kDel},     {"F1", scan::kF1},       {"F2", scan::kF2},
    {"F3", scan::kF3},       {"F4", scan::kF4},       {"F5", scan::kF5},
    {"F6", scan::kF6},       {"F7", scan::kF7},       {"F8", scan::kF8},
    {"F9", scan::kF9},       {"F10", scan::kF10},     {"F11", scan::kF11},
    {"F12", scan::kF12},
};

// The number N of "CSI N ~" (and of rxvt's "CSI N ^", "CSI N $", "CSI N @",
// which are the same keys with Ctrl, Shift or both).
struct TildeKey {
  int number;
  uint8_t scan;
};
constexpr TildeKey kTildeKeys[] = {
    {1, scan::kHome}, {2, scan::kIns},  {3, scan::kDel},   {4, scan::kEnd},
    {5, scan::kPgUp}, {6, scan::kPgDn}, {7, scan::kHome},  {8, scan::kEnd},
    {11, scan::kF1},  {12, scan::kF2},  {13, scan::kF3},   {14, scan::kF4},
    {15, scan::kF5},  {17, scan::kF6},  {18, scan::kF7},   {19, scan::kF8},
    {20, scan::kF9},  {21, scan::kF10}, {23, scan::kF11},  {24, scan::kF12},
};

// The final letter of "CSI [params] X" and of "SS3 [params] X". Lower-case
// a..d are rxvt's Shift (CSI) and Ctrl (SS3) arrows.
struct FinalKey {
  char final;
  Key key;
};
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
// SS3 adds the keypad in application mode, which sends SS3 and a letter for
// keys that have a character.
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
  uint8_t lead = Byte(s, 0);
  size_t length;
  char32_t c;
  uint8_t lo = 0x80, hi = 0xBF;  // the allowed range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2; c = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3; c = lead & 0x0F;
    if (lead == 0xE0) lo = 0xA0;  // no overlong forms
    if (lead == 0xED) hi = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4; c = lead & 0x07;
    if (lead == 0xF0) lo = 0x90;
    if (lead == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
  } else {
    return Complete(1);  // a stray continuation byte or an impossible lead
  }
  for (size_t i = 1; i < length; ++i) {
    if (i >= s.size()) return kIncomplete;
    uint8_t b = Byte(s, i);
    uint8_t min = i == 1 ? lo : 0x80, max = i == 1 ? hi : 0xBF;
    if (b < min || b > max) return Complete(i);
    c = (c << 6) | (b & 0x3F);
  }
  int code = cp437::FromUnicode(c);
  if (code < 0) return Complete(length);
  return Complete(length, Key::Chr(static_cast<uint8_t>(code)));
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
    case '\n':
      return Complete(1, Key::Chr(13));
    case 0x03:
      return Complete(1, Key{Key::Break, 0});
    case 0x08:
    case 0x7F:
      return Complete(1, Key::Chr(8));
    case 0x00:
      // Ctrl-@ (Ctrl-2, Ctrl-Space): DOS reads it as 0 and scan code 3.
      return Complete(1, Key::Ext(scan::kCtrl2));
    default:
      break;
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

// ---------------------------------------------------------------------------
// Key scripts.

namespace {

// Length of the UTF-8 character at s[i] and its value; 0 when invalid.
size_t DecodeUtf8At(std::string_view s, size_t i, char32_t& c) {
  uint8_t lead = Byte(s, i);
  if (lead < 0x80) {
    c = lead;
    return 1;
  }
  size_t length;
  char32_t min;
  if (lead >= 0xC2 && lead <= 0xDF) { length = 2; c = lead & 0x1F; min = 0x80; }
  else if (lead >= 0xE0 && lead <= 0xEF) { length = 3; c = lead & 0x0F; min = 0x800; }
  else if (lead >= 0xF0 && lead <= 0xF4) { length = 4; c = lead & 0x07; min = 0x10000; }
  else return 0;
  if (i + length > s.size()) return 0;
  for (size_t k = 1; k < length; ++k) {
    uint8_t b = Byte(s, i + k);
    if ((b & 0xC0) != 0x80) return 0;
    c = (c << 6) | (b & 0x3F);
  }
  if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0;
  return length;
}

bool EqualNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (dos::UpperAscii(a[i]) != dos::UpperAscii(b[i])) return false;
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
  for (size_t shown = 0; i < piece.size() && shown < max; ++shown) {
    char32_t c;
    size_t length = DecodeUtf8At(piece, i, c);
    if (length == 0 || c < 0x20 || c == 0x7F) {
      uint8_t b = Byte(piece, i);
      out += "\\x";
      out += kHex[b >> 4];
      out += kHex[b & 15];
      length = 1;
    } else {
      out += piece.substr(i, length);
    }
    i += length;
  }
  if (i < piece.size()) out += "...";
  return out;
}

}  // namespace

Script ParseScript(std::string_view text) {
  Script result;
  // Positions count characters from 1, as a user counts them.
  size_t i = 0;
  size_t position = 1;
  auto fail = [&](std::string message, std::string_view hint = {}) {
    result.keys.clear();
    result.error = message + " at character " + std::to_string(position);
    if (!hint.empty()) result.error += " (" + std::string(hint) + ")";
    return result;
  };
  constexpr std::string_view kLessHint = "write \\< for the character <";
  while (i < text.size()) {
    char32_t c;
    size_t length = DecodeUtf8At(text, i, c);
    if (length == 0) return fail("invalid UTF-8");
    std::string_view piece = text.substr(i, length);
    if (c == '\\') {
      if (i + 1 == text.size()) return fail("lone \\", "the script ends after it; write \\\\ for a backslash");
      char e = text[i + 1];
      size_t used = 2;
      switch (e) {
        case 'r': result.keys.push_back(Key::Chr(13)); break;
        case 'b': result.keys.push_back(Key::Chr(8)); break;
        case 'e': result.keys.push_back(Key::Chr(kEsc)); break;
        case 't': result.keys.push_back(Key::Chr(9)); break;
        case '\\': result.keys.push_back(Key::Chr('\\')); break;
        case '<': result.keys.push_back(Key::Chr('<')); break;
        case 'x': {
          int hi = i + 2 < text.size() ? HexDigit(text[i + 2]) : -1;
          int lo = i + 3 < text.size() ? HexDigit(text[i + 3]) : -1;
          if (hi < 0 || lo < 0) {
            return fail("bad escape " + Shown(text.substr(i), 4),
                        "two hex digits must follow \\x");
          }
          result.keys.push_back(Key::Chr(static_cast<uint8_t>(hi * 16 + lo)));
          used = 4;
          break;
        }
        default: {
          return fail("unknown escape " + Shown(text.substr(i), 2),
                      "the escapes are \\r \\b \\e \\t \\\\ \\< \\xHH");
        }
      }
      i += used;
      position += used;
      continue;
    }
    if (c == '<') {
      size_t close = text.find('>', i + 1);
      if (close == std::string_view::npos) {
        return fail("'<' without a closing '>'", kLessHint);
      }
      std::string_view name = text.substr(i + 1, close - i - 1);
      if (EqualNoCase(name, "Break")) {
        result.keys.push_back(Key{Key::Break, 0});
      } else {
        const NamedKey* found = nullptr;
        for (const NamedKey& k : kNamedKeys) {
          if (EqualNoCase(name, k.name)) {
            found = &k;
            break;
          }
        }
        if (!found) {
          return fail("unknown key name <" + Shown(name) + ">", kLessHint);
        }
        result.keys.push_back(Key::Ext(found->scan));
      }
      // The name is ASCII when it was found, so bytes are characters here.
      position += close + 1 - i;
      i = close + 1;
      continue;
    }
    int code = cp437::FromUnicode(c);
    if (code < 0) return fail("no CP437 code for " + std::string(piece));
    result.keys.push_back(Key::Chr(static_cast<uint8_t>(code)));
    i += length;
    ++position;
  }
  return result;
}

// ---------------------------------------------------------------------------
// Key sources.

Key QueueKeySource::Next() {
  if (keys_.empty()) return Key{Key::End, 0};
  Key k = keys_.front();
  keys_.pop_front();
  return k;
}

namespace {
constexpr size_t kReadSize = 4096;
// A bound on the reads of one PollBreak or Flush, so that endless input
// (`yes | qinstall`) cannot keep them from returning.
constexpr int kMaxDrainReads = 16;
}  // namespace

bool FdKeySource::ReadSome(int timeout_ms) {
  pollfd fds[2] = {{fd_, POLLIN, 0}, {wake_fd_, POLLIN, 0}};
  nfds_t count = wake_fd_ >= 0 ? 2 : 1;
  int n = poll(fds, count, timeout_ms);
  if (n < 0) return errno == EINTR || errno == EAGAIN;
  if (n == 0) return true;
  if (count == 2 && fds[1].revents != 0) {
    if (fds[1].revents & POLLIN) {
      if (on_wake_) on_wake_();
    } else {
      wake_fd_ = -1;  // hung up or invalid: it will not wake us again
    }
  }
  if (fds[0].revents == 0) return true;
  if (fds[0].revents & POLLNVAL) return false;
  char buf[kReadSize];
  ssize_t got = read(fd_, buf, sizeof buf);
  if (got < 0) return errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK;
  if (got == 0) return false;
  last_byte_ = Clock::now();
  std::vector<Key> keys;
  decoder_.Feed(std::string_view(buf, static_cast<size_t>(got)), keys);
  ready_.insert(ready_.end(), keys.begin(), keys.end());
  return true;
}

void FdKeySource::EndOfInput() {
  std::vector<Key> keys;
  decoder_.Finish(keys);
  ready_.insert(ready_.end(), keys.begin(), keys.end());
  at_end_ = true;
}

Key FdKeySource::Next() {
  for (;;) {
    if (!ready_.empty()) {
      auto it = ready_.begin();
      if (!at_end_ && hold_ && hold_())
        it = std::find_if(ready_.begin(), ready_.end(), [](const Key& k) { return k.kind == Key::Break; });
      if (it != ready_.end()) {
        Key k = *it;
        ready_.erase(it);
        return k;
      }
    }
    if (at_end_) return Key{Key::End, 0};
    int timeout_ms = -1;
    if (decoder_.Pending()) {
      // Measured from the last byte, so wake-ups and signals meanwhile do
      // not make the wait longer.
      auto left = std::chrono::ceil<std::chrono::milliseconds>(
          last_byte_ + kEscWait - Clock::now());
      if (left.count() <= 0) {
        std::vector<Key> keys;
        decoder_.Timeout(keys);
        ready_.insert(ready_.end(), keys.begin(), keys.end());
        continue;
      }
      timeout_ms = static_cast<int>(left.count());
    }
    if (!ReadSome(timeout_ms)) EndOfInput();
  }
}

// Reads what is there now, without waiting; false at the end of the input.
bool FdKeySource::ReadAvailable() {
  int saved_wake = wake_fd_;
  wake_fd_ = -1;  // wake notices are for the waits of Next
  bool more = true;
  for (int reads = 0; more && reads < kMaxDrainReads; ++reads) {
    pollfd p{fd_, POLLIN, 0};
    int n = poll(&p, 1, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    more = ReadSome(0);
  }
  wake_fd_ = saved_wake;
  return more;
}

bool FdKeySource::PollBreak() {
  if (!at_end_ && !ReadAvailable()) EndOfInput();
  for (auto it = ready_.begin(); it != ready_.end(); ++it) {
    if (it->kind == Key::Break) {
      ready_.erase(it);
      return true;
    }
  }
  return false;
}

void FdKeySource::Flush() {
  if (!at_end_ && !ReadAvailable()) at_end_ = true;
  ready_.clear();
  decoder_ = Decoder{};
}

}  // namespace keys
