// The installer's shared state: every global lives for the whole run and
// starts zeroed, as the program's procedures expect.
//
// The installer keeps the Pascal-style names of the DOS program's procedures,
// globals and their variables (TargetDir, DrawBox's X1, ConfigureStartup's
// MenuDone) rather than this code's usual style, because they mirror the
// procedures they come from.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace installer {

// A length-prefixed byte string of at most N characters (CP437). A longer
// value is cut on assignment, in this one place, as a Pascal string[N] is.
template <size_t N>
class PString {
 public:
  static constexpr size_t kCapacity = N;
  PString() = default;
  PString(std::string_view s) : s_(s.substr(0, N)) {}  // NOLINT: implicit like Pascal
  PString(const char* s) : PString(std::string_view(s)) {}
  PString(const std::string& s) : PString(std::string_view(s)) {}
  PString& operator=(std::string_view s) {
    s_.assign(s.substr(0, N));
    return *this;
  }
  PString& operator=(const std::string& s) { return *this = std::string_view(s); }
  PString& operator=(const char* s) { return *this = std::string_view(s); }
  PString& operator+=(std::string_view s) {
    s_.append(s.substr(0, N - s_.size()));
    return *this;
  }
  PString& operator+=(char c) {
    if (s_.size() < N) s_ += c;
    return *this;
  }
  operator std::string_view() const { return s_; }
  const std::string& str() const { return s_; }
  size_t size() const { return s_.size(); }
  bool empty() const { return s_.empty(); }
  char back() const { return s_.back(); }
  char operator[](size_t i) const { return s_[i]; }
  void pop_back() { s_.pop_back(); }
  void clear() { s_.clear(); }
  bool operator==(std::string_view o) const { return s_ == o; }

 private:
  std::string s_;
};

template <size_t N>
std::string operator+(const PString<N>& a, std::string_view b) {
  return a.str() + std::string(b);
}
template <size_t N>
std::string operator+(std::string_view a, const PString<N>& b) {
  return std::string(a) + b.str();
}

using Str255 = PString<255>;

// The game's installation directory; always ends in "\" once set.
extern Str255 TargetDir;
// The directory current when the installer started: "D:\DIST", "D:\".
extern Str255 SourceDir;
// Where the next HIMEM.SYS copy goes, without a trailing "\".
extern Str255 HimemDestDir;
extern bool HimemFound;
extern bool Win95Detected;

// The one transfer buffer of the installation, the HIMEM.SYS copy and the
// Windows 95 check.
inline constexpr size_t kCopyBufferSize = 40960;
extern uint8_t CopyBuffer[kCopyBufferSize];

// Work the installer began and could not finish: `line` is what the user
// reads on stderr after "qinstall: ", once the terminal is restored. Every
// line noted is printed, in order, however the run ends, and the main
// flow's normal end then exits with code 4 instead of 0.
void NoteUnfinished(std::string line);
const std::vector<std::string>& UnfinishedNotes();

// Puts every global back to its start value (for tests that run the
// installer's procedures more than once in one process).
void ResetGlobals();

}  // namespace installer
