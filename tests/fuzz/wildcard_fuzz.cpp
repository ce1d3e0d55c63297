// Wildcard matching against a plain matcher written here. The input is a
// pattern and a name (split at the first newline); both go through the FCB
// form and FcbMatch, and the pattern also through FindFirst/FindNext over a
// fixed directory. Both must agree with the plain matcher: 8 name and 3
// extension bytes, blank-padded, '?' matching any byte (the padding too) and
// '*' filling the rest of its field with '?'.
#include <array>
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_bed.h"
#include "platform/dos/dos.h"
#include "platform/dos/dospath.h"
#include "platform/host/hostfs.h"

namespace {

using qifuzz::Require;

// --- the plain matcher -----------------------------------------------------

bool Refused(unsigned char c) {
  return c < 0x20 ||
         std::string_view("\"[]:|<>+=;,\\/").find(static_cast<char>(c)) != std::string_view::npos;
}

char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }

// One field (name or extension) laid out in `width` bytes.
std::string Field(std::string_view text, size_t width) {
  std::string out;
  for (char c : text) {
    if (out.size() == width) break;
    if (c == '*') {
      out.append(width - out.size(), '?');
      break;
    }
    out += Upper(c);
  }
  out.append(width - out.size(), ' ');
  return out;
}

// The 11 bytes of a name or pattern, or "" when DOS refuses it (a refused
// character, two dots, a blank name; a wildcard when none is allowed).
std::string Plain(std::string_view text, bool wild_ok) {
  size_t dots = 0;
  for (char c : text) {
    if (c == '.')
      ++dots;
    else if (Refused(static_cast<unsigned char>(c)))
      return "";
    else if (!wild_ok && (c == '*' || c == '?'))
      return "";
  }
  if (dots > 1) return "";
  size_t dot = text.find('.');
  std::string name = Field(text.substr(0, dot), 8);
  std::string ext = dot == std::string_view::npos ? Field("", 3) : Field(text.substr(dot + 1), 3);
  if (name == std::string(8, ' ')) return "";
  return name + ext;
}

bool PlainMatch(const std::string& pattern, const std::string& name) {
  for (size_t i = 0; i < 11; ++i)
    if (pattern[i] != '?' && pattern[i] != name[i]) return false;
  return true;
}

std::string AsString(const dos::Fcb& f) { return std::string(f.data(), f.size()); }

// --- the directory ---------------------------------------------------------

// Host names of the fixed directory, mixed case, with their DOS names.
const char* const kFiles[] = {"Q2.EXE",    "q2.dat", "README.44",    "Readme.TXT",
                              "A",         "AB.C",   "ABCDEFGH.IJK", "x-y_z.$$$",
                              "~TMP1.BAK", "NOEXT",  "1234567.8"};
const char* const kDirs[] = {"Games", "SAVE.D"};

struct Bed {
  host::PosixHostFs host;
  dos::System sys{host};
  qifuzz::fs::path c = qifuzz::TempRoot() / "c";
  std::vector<std::string> dos_names;  // files and dirs, upper case
  Bed() {
    for (const char* f : kFiles) {
      qifuzz::WriteHost(c / f, f);
      dos_names.push_back(dos::UpperAscii(f));
    }
    for (const char* d : kDirs) {
      qifuzz::fs::create_directories(c / d);
      dos_names.push_back(dos::UpperAscii(d));
    }
    // Names DOS cannot see are never found, whatever the pattern.
    qifuzz::WriteHost(c / "a long name.txt", "");
    qifuzz::WriteHost(c / "TOOLONGNAME.EXE", "");
    if (!sys.Mount({'C', c.string(), -1, false}).empty()) std::abort();
    sys.SetCurrentDrive('C');
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Bed bed;
  std::string_view in(reinterpret_cast<const char*>(data), size);

  // Any two FCBs: position by position.
  if (size >= 22) {
    dos::Fcb p, n;
    for (size_t i = 0; i < 11; ++i) {
      p[i] = in[i];
      n[i] = in[11 + i];
    }
    Require(dos::FcbMatch(p, n) == PlainMatch(AsString(p), AsString(n)), "FcbMatch on raw FCBs");
  }

  size_t nl = in.find('\n');
  std::string_view pattern = in.substr(0, nl);
  std::string_view name = nl == std::string_view::npos ? std::string_view() : in.substr(nl + 1);

  dos::Fcb pf, nf;
  const bool p_ok = dos::ToFcb(pattern, true, pf) == dos::NameStatus::kOk;
  const std::string p_plain = Plain(pattern, true);
  Require(p_ok == !p_plain.empty(), "the same patterns are refused");
  if (p_ok) Require(AsString(pf) == p_plain, "the FCB form of a pattern");

  const dos::NameStatus n_st = dos::ToFcb(name, false, nf);
  const std::string n_plain = Plain(name, false);
  Require((n_st == dos::NameStatus::kOk) == !n_plain.empty(), "the same names are refused");
  if (n_st == dos::NameStatus::kOk) {
    Require(AsString(nf) == n_plain, "the FCB form of a name");
    if (p_ok) Require(dos::FcbMatch(pf, nf) == PlainMatch(p_plain, n_plain), "FcbMatch");
  }

  // The directory search: exactly the entries the plain matcher takes.
  if (p_ok && pattern.size() <= dos::kMaxPathInput) {
    std::set<std::string> expected;
    for (const std::string& e : bed.dos_names)
      if (PlainMatch(p_plain, Plain(e, false))) expected.insert(e);
    std::set<std::string> found;
    dos::SearchRec rec;
    size_t steps = 0;
    for (uint16_t err = bed.sys.FindFirst(pattern, dos::kAnyFile, rec); err == 0;
         err = bed.sys.FindNext(rec)) {
      Require(found.insert(rec.name).second, "each entry once");
      Require(++steps <= bed.dos_names.size(), "the search ends");
    }
    bed.sys.IOResult();
    Require(found == expected, "FindFirst finds what the plain matcher takes");
  }
  return 0;
}
