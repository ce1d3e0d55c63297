// The [autoexec] section of a DOS emulator's configuration: its mount and
// imgmount lines as drives, every other line passed over and named.
#include "platform/program/conf_file.h"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

namespace program {
namespace {

bool Blank(char c) { return c == ' ' || c == '\t'; }

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string Lowered(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), Lower);
  return out;
}

std::string_view Trimmed(std::string_view s) {
  while (!s.empty() && (Blank(s.front()) || s.front() == '\r')) s.remove_prefix(1);
  while (!s.empty() && (Blank(s.back()) || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// The words of a command's tail as the emulators' shell splits them: at
// blanks, a word that opens with " running to the next " (blanks and all,
// the quotes dropped), or to the end of the line when none follows.
std::vector<std::string> Words(std::string_view tail) {
  std::vector<std::string> words;
  size_t i = 0;
  while (i < tail.size()) {
    if (Blank(tail[i])) {
      ++i;
    } else if (tail[i] == '"') {
      size_t close = tail.find('"', i + 1);
      if (close == std::string_view::npos) close = tail.size();
      words.emplace_back(tail.substr(i + 1, close - i - 1));
      i = close + 1;
    } else {
      size_t end = i;
      while (end < tail.size() && !Blank(tail[end])) ++end;
      words.emplace_back(tail.substr(i, end - i));
      i = end;
    }
  }
  return words;
}

// The options of mount and imgmount that take a value: a drive's size,
// label, file system, geometry, IDE slot, CD-ROM interface. Each is passed
// over with its value (-t is read).
// clang-format off
constexpr std::array<std::string_view, 12> kValued = {
    "-t", "-size", "-freesize", "-label", "-fs", "-chs", "-ide", "-usecd",
    "-o", "-el", "-reservecyl", "-bootcd"};
// clang-format on

// A mount or imgmount line split into what it says.
struct MountArgs {
  std::vector<std::string> plain;   // the letter, then the path(s)
  std::string type;                 // -t, lower case; "" for the default
  std::string fs;                   // -fs, lower case
  bool readonly = false;            // -ro
  bool unmount = false;             // -u
  std::vector<std::string> passed;  // the other options, each with its value
  std::string error;
};

MountArgs ReadMountArgs(const std::vector<std::string>& words) {
  MountArgs a;
  for (size_t i = 0; i < words.size(); ++i) {
    const std::string& w = words[i];
    if (w.size() < 2 || w[0] != '-') {
      a.plain.push_back(w);
      continue;
    }
    const std::string opt = Lowered(w);
    if (opt == "-ro") {
      a.readonly = true;
    } else if (opt == "-u") {
      a.unmount = true;
    } else if (std::find(kValued.begin(), kValued.end(), opt) != kValued.end()) {
      if (i + 1 == words.size()) {
        a.error = w + " without its value";
        return a;
      }
      const std::string& value = words[++i];
      if (opt == "-t") {
        a.type = Lowered(value);
      } else {
        if (opt == "-fs") a.fs = Lowered(value);
        a.passed.push_back(w + " " + value);
      }
    } else {
      a.passed.push_back(w);
    }
  }
  return a;
}

// "c" or "c:", any case: the letter in upper case, else 0.
char DriveLetter(const std::string& word) {
  if (word.empty() || word.size() > 2 || (word.size() == 2 && word[1] != ':')) return 0;
  char c = word[0];
  if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return c >= 'A' && c <= 'Z' ? c : 0;
}

class Reader {
 public:
  explicit Reader(const std::string& home) : home_(home) {}

  ConfDrives Read(std::string_view text) {
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    bool in_autoexec = false, seen = false;
    int number = 0;
    while (!text.empty() && out_.error.empty()) {
      size_t end = text.find('\n');
      std::string_view line = Trimmed(text.substr(0, end));
      text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
      ++number;
      if (line.empty() || line[0] == '#' || line[0] == '%') continue;
      if (line[0] == '[') {
        size_t close = line.find(']');
        in_autoexec = Lowered(line.substr(
                          1, close == std::string_view::npos ? close : close - 1)) == "autoexec";
        seen = seen || in_autoexec;
        continue;
      }
      if (in_autoexec) Command(number, std::string(line));
    }
    if (out_.error.empty() && !seen) out_.error = "no [autoexec] section";
    return std::move(out_);
  }

 private:
  void Note(int number, const std::string& what) { out_.notes.push_back({number, what}); }
  void Fail(int number, const std::string& what) {
    out_.error = "line " + std::to_string(number) + ": " + what;
  }

  // One line of the section, a DOS command: only mount and imgmount are
  // read, and none is run.
  void Command(int number, const std::string& line) {
    std::string_view rest = line;
    if (rest[0] == '@') rest = Trimmed(rest.substr(1));
    size_t end = 0;
    while (end < rest.size() && !Blank(rest[end])) ++end;
    const std::string name = Lowered(rest.substr(0, end));
    if (name == "rem") return;
    if (name != "mount" && name != "imgmount") return Note(number, "passed over: " + line);
    Mount(number, line, name == "imgmount", Words(rest.substr(end)));
  }

  void Mount(int number, const std::string& line, bool image,
             const std::vector<std::string>& words) {
    // Alone, either command lists the drives.
    if (words.empty()) return Note(number, "passed over: " + line);
    MountArgs a = ReadMountArgs(words);
    if (!a.error.empty()) return Fail(number, a.error);
    if (a.plain.empty()) return Fail(number, "no drive letter");
    const char letter = DriveLetter(a.plain[0]);
    // imgmount 2 hd.img: a BIOS disk for the emulator's boot, no DOS drive.
    if (!letter && image && a.plain[0].size() == 1 && a.plain[0][0] >= '0' && a.plain[0][0] <= '9')
      return Note(number, "passed over (a BIOS disk, no DOS drive): " + line);
    if (!letter) return Fail(number, "no drive letter: " + a.plain[0]);
    auto mounted = std::find_if(out_.drives.begin(), out_.drives.end(),
                                [&](const ConfDrive& d) { return d.drive.letter == letter; });
    if (a.unmount) {
      if (mounted != out_.drives.end()) out_.drives.erase(mounted);
      return;
    }
    if (a.plain.size() < 2) return Fail(number, image ? "no image file" : "no folder");
    if (image && a.fs == "none")
      return Note(number, "passed over (-fs none, no DOS drive): " + line);
    std::string refusal;
    if (!Kind(a.type, image, refusal)) {
      return Note(number, "passed over (" + std::string(image ? "imgmount" : "mount") + " -t " +
                              a.type + " is not a kind of drive it knows): " + line);
    }
    if (!refusal.empty()) {
      // An overlay lies over a drive mounted before it.
      if (mounted == out_.drives.end())
        return Note(number, "passed over (an overlay needs a drive mounted before it): " + line);
      mounted->line = number;
      mounted->text = line;
      mounted->refusal = refusal;
      return;
    }
    if (mounted != out_.drives.end()) {
      return Note(number, "passed over (drive " + std::string(1, letter) +
                              ": is mounted already, by line " + std::to_string(mounted->line) +
                              "): " + line);
    }
    ConfDrive d;
    d.line = number;
    d.text = line;
    d.image = image;
    d.drive.letter = letter;
    d.drive.readonly = a.readonly || (!image && a.type == "cdrom");
    if (!Path(number, a.plain[1], d.drive.host_dir)) return;
    for (const std::string& option : a.passed) Note(number, "passed over: " + option);
    for (size_t i = 2; i < a.plain.size(); ++i)
      Note(number, "passed over: " + a.plain[i] + " (" +
                       (image ? "the first image is the drive" : "one folder a drive") + ")");
    out_.drives.push_back(std::move(d));
  }

  // Whether -t names a kind of drive, and a refusal for one that cannot be
  // given here.
  static bool Kind(const std::string& type, bool image, std::string& refusal) {
    if (image)
      return type.empty() || type == "hdd" || type == "floppy" || type == "iso" || type == "cdrom";
    if (type == "overlay") {
      refusal = "an overlay drive (its changes kept apart from the drive below it)";
      return true;
    }
    // A folder as a CD-ROM drive is read-only.
    return type.empty() || type == "dir" || type == "floppy" || type == "cdrom";
  }

  bool Path(int number, const std::string& word, std::string& out) {
    if (word == "~" || word.rfind("~/", 0) == 0) {
      if (home_.empty()) {
        Fail(number, word + ": ~ with no HOME");
        return false;
      }
      out = home_ + word.substr(1);
      return true;
    }
    out = word;
    return true;
  }

  const std::string& home_;
  ConfDrives out_;
};

}  // namespace

ConfDrives ParseConf(std::string_view text, const std::string& home) {
  return Reader(home).Read(text);
}

}  // namespace program
