// The --drive option: its value's form, and whether what it names is there;
// the drives of --conf, and whether what they name is there.
#include "platform/program/drive_option.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/dos/dospath.h"
#include "platform/program/conf_file.h"
#include "platform/program/option_file.h"

namespace program {
namespace {

// "N", "NK" or "NM" (K = 1024, M = 1048576), at most 2^63 - 1 bytes.
// Returns an error message, or "".
std::string ParseSize(const std::string& text, int64_t& out) {
  // The unit stays 1 without a suffix, and only one letter is taken off the end: 10K leaves 10
  // with 1024, while 10KB is kept whole and fails the digit test below.
  int64_t unit = 1;
  std::string digits = text;
  if (!digits.empty()) {
    char last = digits.back();
    if (last == 'K' || last == 'k') unit = 1024;
    if (last == 'M' || last == 'm') unit = 1048576;
    if (unit != 1) digits.pop_back();
  }
  bool ok = !digits.empty();
  for (char c : digits) ok = ok && c >= '0' && c <= '9';
  if (!ok) return "--drive: bad size '" + text + "'";
  const std::string too_large = "--drive: size '" + text + "' is too large";
  int64_t n = 0;
  for (char c : digits) {
    int digit = c - '0';
    // Tested before the multiplication, since signed overflow is undefined. With n at
    // 922337203685477580, a digit 7 still gives 2^63 - 1, while for an 8 the bound drops to
    // 922337203685477579 and the size is refused.
    if (n > (INT64_MAX - digit) / 10) return too_large;
    n = n * 10 + digit;
  }
  // The digits may fit and the product not: 9007199254740992K would be 2^63, but INT64_MAX / 1024
  // is 9007199254740991. `out` is written only after this test, so a refused size leaves it as it
  // was.
  if (n > INT64_MAX / unit) return too_large;
  out = n * unit;
  return "";
}

// "1" to "99": a primary (1-4) or logical (5 and up) partition.
bool ParsePartition(const std::string& text, int& out) {
  // Two characters at most and no leading zero bound the value to 1-99, so 0, 07 and 100 are
  // refused.
  if (text.empty() || text.size() > 2 || text[0] == '0') return false;
  out = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    out = out * 10 + (c - '0');
  }
  return true;
}

// What a mount (a folder) or imgmount (an image file) line names must be
// there, as that kind. "" or what is wrong.
std::string CheckConfDrive(const ConfDrive& d) {
  const std::string& path = d.drive.host_dir;
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    if (errno == ENOENT || errno == ENOTDIR)
      return (d.image ? "no such image file: " : "no such folder: ") + path;
    return path + ": " + std::strerror(errno);
  }
  if (d.image && S_ISDIR(st.st_mode)) return path + " is a folder, not an image file";
  if (d.image && !S_ISREG(st.st_mode)) return path + " is not an image file";
  if (!d.image && S_ISREG(st.st_mode))
    return path + " is a file, not a folder (imgmount mounts an image)";
  if (!d.image && !S_ISDIR(st.st_mode)) return path + " is not a folder";
  return "";
}

}  // namespace

std::string TakeConfDrives(const std::string& file, std::vector<dos::DriveConfig>& drives,
                           std::vector<std::string>& notes, std::map<char, std::string>& lines) {
  std::string text;
  if (std::string err = ReadOptionFile("--conf: ", file, text); !err.empty()) return err;
  const char* home = std::getenv("HOME");
  ConfDrives conf = ParseConf(text, home ? home : "");
  const std::string what = "--conf " + file + ": ";
  if (!conf.error.empty()) return what + conf.error;
  // The --drive drives are set aside so that `drives` can be refilled with the file's first; a
  // moved-from vector has no promised contents, hence the clear.
  const std::vector<dos::DriveConfig> given = std::move(drives);
  drives.clear();
  for (const ConfDrive& d : conf.drives) {
    bool overridden = false;
    for (const auto& g : given) overridden = overridden || g.letter == d.drive.letter;
    // Decided before the refusal and the look at the host, so --drive D: also gets past a D: line
    // that cannot be followed or whose folder is gone.
    if (overridden) {
      conf.notes.push_back({d.line, "passed over (--drive " + std::string(1, d.drive.letter) +
                                        ": given): " + d.text});
      continue;
    }
    const std::string line = "line " + std::to_string(d.line) + ":";
    if (!d.refusal.empty())
      return what + line + " " + d.refusal + " cannot be followed; give drive " +
             std::string(1, d.drive.letter) + ": with --drive";
    if (std::string err = CheckConfDrive(d); !err.empty()) return what + line + " " + err;
    drives.push_back(d.drive);
    lines[d.drive.letter] = what + line;
  }
  if (drives.empty() && given.empty()) return what + "its [autoexec] section mounts no drive";
  drives.insert(drives.end(), given.begin(), given.end());
  // The notes on overridden letters were added behind those of ParseConf, so line order has to be
  // made again; being stable, the sort keeps notes of one line as they were added.
  std::stable_sort(conf.notes.begin(), conf.notes.end(),
                   [](const ConfNote& a, const ConfNote& b) { return a.line < b.line; });
  for (const ConfNote& note : conf.notes)
    notes.push_back(what + "line " + std::to_string(note.line) + " " + note.what);
  return "";
}

std::string MountGiven(dos::System& sys, const std::vector<dos::DriveConfig>& drives,
                       const std::map<char, std::string>& conf_lines) {
  for (const auto& d : drives) {
    std::string err = sys.Mount(d);
    if (err.empty()) continue;
    // The DOS layer says "drive D: ...".
    if (err.rfind("drive ", 0) != 0) return err;
    // A letter taken from the file has an entry here and is named by its line; for the others two
    // dashes turn "drive D: ..." into the option's own name.
    auto line = conf_lines.find(dos::UpperAscii(d.letter));
    return line == conf_lines.end() ? "--" + err : line->second + " " + err;
  }
  if (!drives.empty()) sys.SetFloppiesNotReady(true);
  return "";
}

bool SplitJoinedValue(std::string& name, std::string& value) {
  auto eq = name.find('=');
  if (name.rfind("--", 0) != 0 || eq == std::string::npos) return false;
  // Split at the first =, so --env=NAME=VALUE gives --env and NAME=VALUE. The value is copied
  // before the erase cuts it off the name.
  value = name.substr(eq + 1);
  name.erase(eq);
  return true;
}

std::string DriveOptions::Take(const std::string& name, const std::string& value, bool& usage) {
  // A mistake in how the options are written: the usage belongs after it.
  auto wrong = [&usage](std::string message) {
    usage = true;
    return message;
  };
  if (name == "--conf") {
    if (!conf.empty()) return wrong("--conf given twice");
    // An empty `conf` stands for no --conf, both in the test above and in Finish, so an empty name
    // cannot be stored.
    if (value.empty()) return wrong("--conf needs a file name");
    conf = value;
    return "";
  }
  dos::DriveConfig d;
  if (std::string err = ParseDrive(value, d, usage); !err.empty()) return err;
  for (const auto& other : drives)
    if (other.letter == d.letter)
      return wrong("--drive: drive " + std::string(1, d.letter) + ": given twice");
  drives.push_back(d);
  return "";
}

// To be called once: a second call would find the file's own drives in `drives`, take them for
// --drive ones and pass over their lines.
std::string DriveOptions::Finish() {
  return conf.empty() ? "" : TakeConfDrives(conf, drives, notes, conf_lines);
}

// The options are taken from the end, so a folder or file name may itself
// hold a comma.
std::string ParseDrive(const std::string& value, dos::DriveConfig& out, bool& usage) {
  // Set at once, so each return before the reset below reports a mistake of form.
  usage = true;
  if (value.size() < 3 || value[1] != '=') return "--drive needs L=DIR, got '" + value + "'";
  char letter = value[0];
  letter = dos::UpperAscii(letter);
  if (letter < 'A' || letter > 'Z')
    return "--drive: '" + std::string(1, value[0]) + "' is not a drive letter";
  out.letter = letter;
  std::string rest = value.substr(2);
  bool seen_size = false, seen_ro = false, seen_part = false;
  // Works back from the last comma and stops at the first piece that is no option:
  // D=/a,b,size=10K,readonly takes readonly, then 10240 bytes, and leaves /a,b. A misspelt option
  // thus stays part of the path.
  for (;;) {
    auto comma = rest.rfind(',');
    if (comma == std::string::npos) break;
    std::string opt = rest.substr(comma + 1);
    const bool is_size = opt.rfind("size=", 0) == 0;
    const bool is_part = opt.rfind("partition=", 0) == 0;
    if ((opt == "readonly" && seen_ro) || (is_size && seen_size) || (is_part && seen_part)) {
      return "--drive: '" + opt + "' given twice";
    } else if (opt == "readonly") {
      out.readonly = seen_ro = true;
    } else if (is_size) {
      if (std::string err = ParseSize(opt.substr(5), out.size); !err.empty()) return err;
      seen_size = true;
    } else if (is_part) {
      if (!ParsePartition(opt.substr(10), out.partition))
        return "--drive: bad partition '" + opt.substr(10) + "' (1-4 primary, 5 and up logical)";
      seen_part = true;
    } else {
      break;
    }
    rest.erase(comma);
  }
  const std::string drive = "--drive " + std::string(1, letter) + ": ";
  if (rest.empty()) return drive + "no directory given";
  out.host_dir = rest;
  usage = false;
  struct stat st {};
  if (::stat(rest.c_str(), &st) != 0) {
    if (errno == ENOENT || errno == ENOTDIR)
      return drive + "no such directory or image file: " + rest;
    return drive + rest + ": " + std::strerror(errno);
  }
  if (S_ISREG(st.st_mode)) {
    // Whether the path is a folder or an image is known only after stat, so size= and partition=
    // are parsed for both above and refused here for the wrong one.
    if (seen_size)
      return drive + "size= is for a folder; an image holds what it was made to hold: " + rest;
    return "";
  }
  if (!S_ISDIR(st.st_mode)) return drive + "not a directory or an image file: " + rest;
  if (seen_part) return drive + "partition= is for a disk image, not a folder: " + rest;
  return "";
}

}  // namespace program
