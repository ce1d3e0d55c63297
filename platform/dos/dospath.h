// DOS path names in DOS terms only: drive, separators, ".", "..", 8.3 parts,
// the 11-byte FCB form of a name and wildcard matching. Nothing here touches
// the host; the drive layer canonicalises a path with these functions first
// and only then looks the parts up on the host.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/ascii.h"
#include "platform/dos/errors.h"

namespace dos {

// The longest path a caller may pass (a Pascal PathStr holds 79 characters).
inline constexpr size_t kMaxPathInput = 79;
// The longest directory path after "X:\" (the 67-byte current-directory field
// holds "X:\", 63 characters and a NUL).
inline constexpr size_t kMaxDirPath = 63;

// Upper-cases the letters a to z only; every other byte stays as it is.
using base::UpperAscii;

// A name as DOS keeps it in a directory slot: 8 name bytes and 3 extension
// bytes, blank-padded. In a search pattern '?' stands for any byte.
using Fcb = std::array<char, 11>;

enum class NameStatus : uint8_t {
  kOk,
  kInvalid,   // a bad character, a second dot, or an empty name
  kWildcard,  // '*' or '?' where no pattern is allowed
};

// Turns one path part into its FCB form: upper case, cut to 8.3, '*' filling
// the rest of its field with '?' (and the characters after it up to the dot
// ignored), a trailing dot dropped. With `upper` false the letters keep the
// case they were given in (for matching a host name exactly).
NameStatus ToFcb(std::string_view part, bool allow_wild, Fcb& out, bool upper = true);
// "NAME.EXT" from an FCB: trailing blanks of each field dropped, the dot only
// when the extension is not blank.
std::string FcbToName(const Fcb& fcb);
// The FCB forms of the "." and ".." entries of a subdirectory.
Fcb DotFcb(bool dot_dot);
// Position by position; '?' in the pattern matches any byte, the blank
// padding too.
bool FcbMatch(const Fcb& pattern, const Fcb& name);
bool HasWildcard(std::string_view s);

// The DOS form of a host directory entry name: the upper-case 8.3 name, or ""
// when the host name is not one (too long, two dots, a bad character, not
// representable in code page 437). `cp437` receives the name in CP437 with
// its host case.
std::string HostNameToDos(std::string_view host_name, std::string* cp437 = nullptr);

// A path split into its drive and raw parts, nothing checked yet.
struct PathSplit {
  char drive = 0;         // 'A'..'Z' when "X:" leads, else 0
  bool absolute = false;  // a separator right after the drive (or at the start)
  bool has_separator = false;
  bool trailing_separator = false;      // ends in a separator after some part
  std::vector<std::string_view> parts;  // repeated separators collapse
};
PathSplit SplitPath(std::string_view path);

// A path in canonical DOS form, relative to the root of its drive.
struct CanonicalPath {
  uint16_t error = kOk;             // kFileNotFound or kPathNotFound when malformed
  std::vector<std::string> parts;   // upper-case 8.3 parts, root first
  std::vector<std::string> given;   // the same parts in the case given
  bool trailing_separator = false;  // the input ended in a separator and
                                    // the result is not the root
  bool wildcard = false;            // the last part holds '?' (pattern)
};

// Canonicalises the split path against `cwd` (the parts of the drive's
// current directory): "." dropped, ".." removing the part before it and
// staying at the root, every part made 8.3. Wildcards are allowed only in the
// last part and only with `allow_wild`; anywhere else they give kPathNotFound. A
// malformed name gives kFileNotFound when the path has no separator, else
// kPathNotFound. The input length and the directory length limits give
// kPathNotFound.
CanonicalPath Canonicalize(std::string_view path, const PathSplit& split,
                           const std::vector<std::string>& cwd, bool allow_wild);

// "A\B\C" from parts.
std::string JoinParts(const std::vector<std::string>& parts, size_t count);
// The length of JoinParts(parts, count), without making it.
size_t JoinedLength(const std::vector<std::string>& parts, size_t count);

// The packed DOS date and time (date in the high word) of a host time, in
// local time; clamped to the years 1980 to 2107.
uint32_t PackDosTime(int64_t unix_seconds);

}  // namespace dos
