// What the fuzz targets share: a failed property aborts (so libFuzzer and the
// replay both report it), one temporary tree per process, host file helpers,
// a generator seeded by the input, and the DOS text rules as plain code.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace qifuzz {

namespace fs = std::filesystem;

inline void Require(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "property failed: %s\n", what);
    std::abort();
  }
}

// A temporary directory made at the first call and removed at the end of the
// process; every target builds its fixed tree below it once.
inline const fs::path& TempRoot() {
  struct Root {
    fs::path path;
    pid_t owner;
    Root() : owner(::getpid()) {
      std::string tmpl = (fs::temp_directory_path() / "qi-fuzz-XXXXXX").string();
      if (::mkdtemp(tmpl.data()) == nullptr) std::abort();
      path = tmpl;
    }
    ~Root() {
      if (::getpid() != owner) return;
      std::error_code ec;
      fs::permissions(path, fs::perms::owner_all, fs::perm_options::add, ec);
      fs::remove_all(path, ec);
    }
  };
  static Root root;
  return root.path;
}

inline void WriteHost(const fs::path& p, std::string_view bytes) {
  fs::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) std::abort();
}

inline std::string ReadHost(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Every entry below `dir` (links not followed) with its kind and content:
// what a target compares before and after to see what was written.
inline std::map<std::string, std::string> Snapshot(const fs::path& dir) {
  std::map<std::string, std::string> out;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::end(it);
       it.increment(ec)) {
    const fs::path& p = it->path();
    std::string rel = fs::relative(p, dir).string();
    if (it->is_symlink()) {
      out[rel] = "link:" + fs::read_symlink(p).string();
      it.disable_recursion_pending();
    } else if (it->is_directory()) {
      out[rel] = "dir";
    } else {
      out[rel] = "file:" + ReadHost(p);
    }
  }
  return out;
}

// True when `path` is `root` or lies below it, by its text: absolute, no "."
// or ".." part, no empty part.
inline bool LexicallyInside(const std::string& root, const std::string& path) {
  if (path.size() < root.size() || path.compare(0, root.size(), root) != 0) return false;
  if (path.size() == root.size()) return true;
  if (path[root.size()] != '/') return false;
  std::string_view rest(path);
  rest.remove_prefix(root.size() + 1);
  for (size_t from = 0;;) {
    size_t end = rest.find('/', from);
    std::string_view part = rest.substr(from, end == std::string_view::npos ? end : end - from);
    if (part.empty() || part == "." || part == "..") return false;
    if (end == std::string_view::npos) return true;
    from = end + 1;
  }
}

// A small generator seeded by the input, so that a failure found once comes
// back with the same input.
struct Rng {
  uint64_t state;
  explicit Rng(std::string_view bytes) {
    uint64_t h = 1469598103934665603ull;  // FNV-1a
    for (unsigned char b : bytes) h = (h ^ b) * 1099511628211ull;
    state = h | 1;
  }
  uint64_t Next() {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  }
  size_t Below(size_t n) { return n == 0 ? 0 : static_cast<size_t>(Next() % n); }
};

// The lines a DOS program reads from a text file with Eof and ReadLn(max):
// a line ends at CR, one LF right after the CR is skipped, a lone LF is an
// ordinary character (or, with `lf_ends_line`, ends a line too), Ctrl-Z (or
// the end) ends the text, and the characters of a line past `max` are
// skipped.
inline std::vector<std::string> DosLines(std::string_view text, size_t max,
                                         bool lf_ends_line = false) {
  size_t end = text.find('\x1A');
  if (end != std::string_view::npos) text = text.substr(0, end);
  std::vector<std::string> lines;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t stop = text.find_first_of(lf_ends_line ? "\r\n" : "\r", pos);
    std::string_view line = text.substr(pos, stop == std::string_view::npos ? stop : stop - pos);
    lines.emplace_back(line.substr(0, max));
    if (stop == std::string_view::npos) break;
    pos = stop + 1;
    if (text[stop] == '\r' && pos < text.size() && text[pos] == '\n') ++pos;
  }
  return lines;
}

}  // namespace qifuzz
