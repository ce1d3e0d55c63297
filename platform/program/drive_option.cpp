// The --drive option: its value's form, and whether what it names is there.
#include "platform/program/drive_option.h"

#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <string>

#include "platform/dos/dospath.h"

namespace program {
namespace {

// "N", "NK" or "NM" (K = 1024, M = 1048576), at most 2^63 - 1 bytes.
// Returns an error message, or "".
std::string ParseSize(const std::string& text, int64_t& out) {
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
    if (n > (INT64_MAX - digit) / 10) return too_large;
    n = n * 10 + digit;
  }
  if (n > INT64_MAX / unit) return too_large;
  out = n * unit;
  return "";
}

// "1" to "99": a primary (1-4) or logical (5 and up) partition.
bool ParsePartition(const std::string& text, int& out) {
  if (text.empty() || text.size() > 2 || text[0] == '0') return false;
  out = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    out = out * 10 + (c - '0');
  }
  return true;
}

}  // namespace

// The options are taken from the end, so a folder or file name may itself
// hold a comma.
std::string ParseDrive(const std::string& value, dos::DriveConfig& out, bool& usage) {
  usage = true;
  if (value.size() < 3 || value[1] != '=') return "--drive needs L=DIR, got '" + value + "'";
  char letter = value[0];
  letter = dos::UpperAscii(letter);
  if (letter < 'A' || letter > 'Z')
    return "--drive: '" + std::string(1, value[0]) + "' is not a drive letter";
  out.letter = letter;
  std::string rest = value.substr(2);
  bool seen_size = false, seen_ro = false, seen_part = false;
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
    if (errno == ENOENT || errno == ENOTDIR) return drive + "no such directory or image file: " + rest;
    return drive + rest + ": " + std::strerror(errno);
  }
  if (S_ISREG(st.st_mode)) {
    if (seen_size)
      return drive + "size= is for a folder; an image holds what it was made to hold: " + rest;
    return "";
  }
  if (!S_ISDIR(st.st_mode)) return drive + "not a directory or an image file: " + rest;
  if (seen_part) return drive + "partition= is for a disk image, not a folder: " + rest;
  return "";
}

}  // namespace program
