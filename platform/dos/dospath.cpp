// DOS path names: parsing, 8.3 and FCB forms, wildcard matching.
#include "platform/dos/dospath.h"

#include <algorithm>
#include <array>
#include <ctime>

#include "platform/base/cp437.h"
#include "platform/dos/errors.h"

namespace dos {
namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// Characters DOS refuses in a name. The separators are listed too, so that a
// host name holding a backslash can never pass for a DOS name.
bool IsBadNameChar(unsigned char c) {
  if (c < 0x20) return true;
  switch (c) {
    case '"':
    case '[':
    case ']':
    case ':':
    case '|':
    case '<':
    case '>':
    case '+':
    case '=':
    case ';':
    case ',':
    case '\\':
    case '/': return true;
    default: return false;
  }
}

}  // namespace

bool HasWildcard(std::string_view s) { return s.find_first_of("*?") != std::string_view::npos; }

NameStatus ToFcb(std::string_view part, bool allow_wild, Fcb& out, bool upper) {
  out.fill(' ');
  size_t field = 0;   // start of the current field in `out`
  size_t width = 8;   // its width
  size_t k = 0;       // characters placed in it
  bool star = false;  // a '*' filled the field; the rest up to the dot is ignored
  bool dot = false;
  bool wild = false;
  for (char ch : part) {
    auto c = static_cast<unsigned char>(ch);
    if (c == '.') {
      if (dot) return NameStatus::kInvalid;
      dot = true;
      field = 8;
      width = 3;
      k = 0;
      star = false;
      continue;
    }
    if (IsBadNameChar(c)) return NameStatus::kInvalid;
    if (c == '*' || c == '?') wild = true;
    if (star) continue;
    if (c == '*') {
      for (; k < width; ++k) out[field + k] = '?';
      star = true;
      continue;
    }
    // Characters past 8 (or 3) are dropped: DOS shortens long names.
    if (k < width) out[field + k++] = upper ? UpperAscii(ch) : ch;
  }
  // Trailing blanks carry no meaning, so a name of blanks is an empty name.
  bool empty = true;
  for (size_t i = 0; i < 8; ++i) empty = empty && out[i] == ' ';
  if (empty) return NameStatus::kInvalid;
  if (wild && !allow_wild) return NameStatus::kWildcard;
  return NameStatus::kOk;
}

std::string FcbToName(const Fcb& fcb) {
  size_t n = 8;
  while (n > 0 && fcb[n - 1] == ' ') --n;
  size_t e = 3;
  while (e > 0 && fcb[8 + e - 1] == ' ') --e;
  std::string out(fcb.data(), n);
  if (e > 0) {
    out += '.';
    out.append(fcb.data() + 8, e);
  }
  return out;
}

Fcb DotFcb(bool dot_dot) {
  Fcb f;
  f.fill(' ');
  f[0] = '.';
  if (dot_dot) f[1] = '.';
  return f;
}

bool FcbMatch(const Fcb& pattern, const Fcb& name) {
  for (size_t i = 0; i < pattern.size(); ++i)
    if (pattern[i] != '?' && pattern[i] != name[i]) return false;
  return true;
}

namespace {

// The characters of a plain 8.3 name (see HostNameToDos) in upper case, 0
// for any other; '.' for the dot.
constexpr std::array<char, 256> kPlainUpper = [] {
  std::array<char, 256> t{};
  for (int c = 0; c < 256; ++c) {
    if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' || c == '.')
      t[static_cast<size_t>(c)] = static_cast<char>(c);
    else if (c >= 'a' && c <= 'z')
      t[static_cast<size_t>(c)] = static_cast<char>(c - 'a' + 'A');
  }
  return t;
}();

// Whether `name` is a plain 8.3 name (see HostNameToDos), and its upper case.
bool PlainShortName(std::string_view name, std::string& upper) {
  const size_t len = name.size();
  if (len > 12) return false;
  char buf[12];
  size_t dot = len;
  for (size_t i = 0; i < len; ++i) {
    const char c = kPlainUpper[static_cast<unsigned char>(name[i])];
    if (c == 0) return false;
    if (c == '.') {
      if (dot != len) return false;
      dot = i;
    }
    buf[i] = c;
  }
  const size_t base = dot, ext = dot == len ? 0 : len - dot - 1;
  if (base < 1 || base > 8 || ext > 3 || (dot != len && ext < 1)) return false;
  upper.assign(buf, len);
  return true;
}

}  // namespace

std::string HostNameToDos(std::string_view host_name, std::string* cp437_name) {
  // No 8.3 name has more than 12 characters, nor any CP437 character more
  // than 3 bytes of UTF-8; plain ASCII is itself in CP437. Most host names
  // are one or the other, and need no decoding.
  if (host_name.empty() || host_name.size() > 36) return {};
  // The common name of letters, digits, '_' and '-', one to eight of them
  // and perhaps a dot and one to three more, is its own 8.3 form in upper
  // case, with no need to go through the FCB.
  if (std::string dos; PlainShortName(host_name, dos)) {
    if (cp437_name) cp437_name->assign(host_name);
    return dos;
  }
  std::string cp;
  if (std::all_of(host_name.begin(), host_name.end(),
                  [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    if (host_name.size() > 12) return {};
    cp.assign(host_name);
  } else {
    bool ok = false;
    cp = cp437::DecodeUtf8(host_name, &ok);
    if (!ok || cp.empty() || cp.size() > 12) return {};
  }
  Fcb fcb;
  if (ToFcb(cp, false, fcb) != NameStatus::kOk) return {};
  std::string dos = FcbToName(fcb);
  // Only a name that is already its own 8.3 form is visible: a longer name
  // would be shortened and could then collide with another entry.
  if (dos != UpperAscii(cp)) return {};
  if (cp437_name) *cp437_name = std::move(cp);
  return dos;
}

PathSplit SplitPath(std::string_view path) {
  PathSplit s;
  size_t i = 0;
  if (path.size() >= 2 && path[1] == ':') {
    char d = UpperAscii(path[0]);
    if (d >= 'A' && d <= 'Z') {
      s.drive = d;
      i = 2;
    }
  }
  if (i < path.size() && IsSeparator(path[i])) s.absolute = true;
  size_t start = i;
  for (; i <= path.size(); ++i) {
    if (i == path.size() || IsSeparator(path[i])) {
      if (i < path.size()) s.has_separator = true;
      if (i > start) s.parts.push_back(path.substr(start, i - start));
      start = i + 1;
    }
  }
  s.trailing_separator = !s.parts.empty() && !path.empty() && IsSeparator(path.back());
  return s;
}

CanonicalPath Canonicalize(std::string_view path, const PathSplit& split,
                           const std::vector<std::string>& cwd, bool allow_wild) {
  CanonicalPath c;
  if (path.size() > kMaxPathInput) {
    c.error = kPathNotFound;
    return c;
  }
  const size_t most = (split.absolute ? 0 : cwd.size()) + split.parts.size();
  c.parts.reserve(most);
  c.given.reserve(most);
  if (!split.absolute) {
    c.parts.assign(cwd.begin(), cwd.end());
    c.given.assign(cwd.begin(), cwd.end());
  }
  const uint16_t malformed = split.has_separator ? kPathNotFound : kFileNotFound;
  for (size_t i = 0; i < split.parts.size(); ++i) {
    std::string_view raw = split.parts[i];
    bool last = i + 1 == split.parts.size();
    if (raw == ".") continue;
    if (raw == "..") {
      // At the root ".." stays at the root: a DOS path never leaves its drive.
      if (!c.parts.empty()) {
        c.parts.pop_back();
        c.given.pop_back();
      }
      continue;
    }
    Fcb fcb;
    NameStatus st = ToFcb(raw, allow_wild && last, fcb);
    if (st == NameStatus::kWildcard) {
      c.error = kPathNotFound;
      return c;
    }
    if (st != NameStatus::kOk) {
      c.error = malformed;
      return c;
    }
    Fcb as_given;
    ToFcb(raw, true, as_given, false);
    c.parts.push_back(FcbToName(fcb));
    c.given.push_back(FcbToName(as_given));
    if (last && HasWildcard(c.parts.back())) c.wildcard = true;
  }
  if (!c.parts.empty() && JoinedLength(c.parts, c.parts.size() - 1) > kMaxDirPath) {
    c.error = kPathNotFound;
    return c;
  }
  c.trailing_separator = split.trailing_separator && !c.parts.empty();
  return c;
}

size_t JoinedLength(const std::vector<std::string>& parts, size_t count) {
  count = std::min(count, parts.size());
  size_t n = count > 0 ? count - 1 : 0;
  for (size_t i = 0; i < count; ++i) n += parts[i].size();
  return n;
}

std::string JoinParts(const std::vector<std::string>& parts, size_t count) {
  std::string out;
  out.reserve(JoinedLength(parts, count));
  for (size_t i = 0; i < count && i < parts.size(); ++i) {
    if (i > 0) out += '\\';
    out += parts[i];
  }
  return out;
}

uint32_t PackDosTime(int64_t unix_seconds) {
  time_t t = static_cast<time_t>(unix_seconds);
  struct tm tm {};
  if (localtime_r(&t, &tm) == nullptr) return (0u << 25) | (1u << 21) | (1u << 16);
  int year = tm.tm_year + 1900;
  if (year < 1980) return (1u << 21) | (1u << 16);  // 1980-01-01 00:00:00
  if (year > 2107) return (127u << 25) | (12u << 21) | (31u << 16) | (23u << 11) | (59u << 5) | 29u;
  uint32_t date = (static_cast<uint32_t>(year - 1980) << 9) |
                  (static_cast<uint32_t>(tm.tm_mon + 1) << 5) | static_cast<uint32_t>(tm.tm_mday);
  uint32_t time = (static_cast<uint32_t>(tm.tm_hour) << 11) |
                  (static_cast<uint32_t>(tm.tm_min) << 5) | static_cast<uint32_t>(tm.tm_sec / 2);
  return (date << 16) | time;
}

}  // namespace dos
