// The floor of the HIMEM.SYS walk with the checks its DOS calls make: a
// DOS-shaped walk with no layer around it (the walk of
// ../shared/bench/floors/walkfloor, mode D: only 8.3 names, each directory's
// names in upper-case order, a look for HIMEM.SYS in each directory first,
// depth first, no stat of the entries), and in each directory the host calls
// of the checks, against `find DIR -iname himem.sys` in the same rounds.
//
//   build-rel/bench/check_floor [--lstat N] [--fstat N] [--beneath N] [--rounds R] DIR
//
// --lstat N: N lstats of the directory by its full path, as the check of a
// call whose listing of the directory is kept; --fstat N: N fstats of its
// open descriptor, as the check that is read with a new listing; --beneath
// N: N checks that follow no link and cannot leave the drive (openat2 of
// the directory from the drive's root with RESOLVE_BENEATH and
// RESOLVE_NO_SYMLINKS, an fstat, a close). Prints the medians of R rounds
// (default 5, after one uncounted): `walk_ms`, `find_ms` and `ratio`.
#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct Checks {
  int lstat = 0, fstat = 0, beneath = 0;
};

int root_fd = -1;
size_t root_len = 0;
bool found = false;

bool Valid83(const std::string& n) {
  if (n.empty() || n.size() > 12) return false;
  const size_t dot = n.find('.');
  const size_t base = dot == std::string::npos ? n.size() : dot;
  if (base == 0 || base > 8) return false;
  if (dot != std::string::npos) {
    const size_t ext = n.size() - dot - 1;
    if (ext == 0 || ext > 3 || n.find('.', dot + 1) != std::string::npos) return false;
  }
  for (unsigned char c : n)
    if (c != '.' && (c <= ' ' || std::strchr("\"*+,/:;<=>?[\\]|", c) != nullptr)) return false;
  return true;
}

struct Entry {
  std::string name, upper;
  unsigned char type;
};

void Check(int fd, const std::string& path, const Checks& k) {
  struct stat st;
  for (int i = 0; i < k.lstat; ++i) ::lstat(path.c_str(), &st);
  for (int i = 0; i < k.fstat; ++i) ::fstat(fd, &st);
  for (int i = 0; i < k.beneath; ++i) {
    struct open_how how {};
    how.flags = O_PATH | O_DIRECTORY | O_CLOEXEC;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS;
    const char* rel = path.size() > root_len ? path.c_str() + root_len + 1 : ".";
    const int f = static_cast<int>(::syscall(SYS_openat2, root_fd, rel, &how, sizeof how));
    if (f >= 0) {
      ::fstat(f, &st);
      ::close(f);
    }
  }
}

void Walk(int fd, const std::string& path, const Checks& k) {
  Check(fd, path, k);
  alignas(8) char buf[32768];
  std::vector<Entry> list;
  for (;;) {
    const long got = ::syscall(SYS_getdents64, fd, buf, sizeof buf);
    if (got <= 0) break;
    for (long at = 0; at < got;) {
      const auto* d = reinterpret_cast<const struct dirent64*>(buf + at);
      at += d->d_reclen;
      std::string name = d->d_name;
      if (name == "." || name == ".." || !Valid83(name)) continue;
      std::string upper = name;
      for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      list.push_back({std::move(name), std::move(upper), d->d_type});
    }
  }
  std::sort(list.begin(), list.end(), [](const Entry& a, const Entry& b) { return a.upper < b.upper; });
  for (const Entry& e : list)
    if (e.type == DT_REG && e.upper == "HIMEM.SYS") {
      found = true;
      return;
    }
  for (const Entry& e : list) {
    if (found) return;
    if (e.type != DT_DIR) continue;
    const int sub = ::openat(fd, e.name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (sub < 0) continue;
    Walk(sub, path + "/" + e.name, k);
    ::close(sub);
  }
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  Checks k;
  int rounds = 5;
  int a = 1;
  for (; a + 1 < argc && argv[a][0] == '-'; a += 2) {
    const int n = std::atoi(argv[a + 1]);
    if (std::strcmp(argv[a], "--lstat") == 0) {
      k.lstat = n;
    } else if (std::strcmp(argv[a], "--fstat") == 0) {
      k.fstat = n;
    } else if (std::strcmp(argv[a], "--beneath") == 0) {
      k.beneath = n;
    } else if (std::strcmp(argv[a], "--rounds") == 0) {
      rounds = std::max(1, n);
    } else {
      break;
    }
  }
  if (argc - a != 1) {
    std::fprintf(stderr,
                 "usage: check_floor [--lstat N] [--fstat N] [--beneath N] [--rounds R] DIR\n");
    return 2;
  }
  std::string dir = argv[a];
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  root_len = dir.size();
  root_fd = ::open(dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (root_fd < 0) {
    std::perror(dir.c_str());
    return 1;
  }
  using Clock = std::chrono::steady_clock;
  auto ms = [](Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); };
  const std::string find = "find '" + dir + "' -iname himem.sys >/dev/null";
  std::vector<double> walks, finds;
  for (int r = -1; r < rounds; ++r) {
    auto f0 = Clock::now();
    if (std::system(find.c_str()) != 0) std::fprintf(stderr, "find failed\n");
    const double f = ms(Clock::now() - f0);
    auto w0 = Clock::now();
    found = false;
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return 1;
    Walk(fd, dir, k);
    ::close(fd);
    const double w = ms(Clock::now() - w0);
    if (r < 0) continue;
    finds.push_back(f);
    walks.push_back(w);
  }
  const double w = Median(walks), f = Median(finds);
  std::printf("walk_ms %.1f\nfind_ms %.1f\nratio %.3f\nfound %d\n", w, f, w / f, found ? 1 : 0);
  return found ? 0 : 1;
}
