// The HIMEM.SYS walk over a big drive C:, against `find DIR -iname himem.sys`
// over the same tree in the same run: wall time, host directory listings of
// C: (in all, and how often each directory was listed; the listings of the
// other drives, where the copy goes, are counted apart) and the terminal bytes
// that the status-line updates cost after the console's frame throttling.
//
//   build/bench/himem_bench [--figures] [--no-find] [--warmup N] DRIVE_DIR [RUNS]
//
// DRIVE_DIR is a drive made by make-drive.sh; it is only read (the copy goes
// to a temporary drive E:). The counts come from one walk of their own,
// through a counting wrapper; then RUNS rounds (default 5) of find, then the
// walk on the bare host as qinstall makes it, are timed after N uncounted
// ones (default 1). --figures prints `key value` lines for scripts/bench.sh
// instead of sentences. --no-find runs the walks alone, on the bare host and
// with no counting walk, for a timer outside (shared/bench/interleave.py,
// image_bench.sh) that times the whole process. The peak memory is this
// process's VmHWM at the end: the walks and the counting wrapper's table of
// listed directories, not find (a child). Exits 1 when no HIMEM.SYS was
// copied.
//
// Benchmarks link the platform library only, so the installer sources that
// the walk needs are compiled in here.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <unordered_map>
#include <vector>

#include "installer/globals.cpp"
#include "installer/install/copyfile.cpp"
#include "installer/messages.cpp"
#include "installer/screen.cpp"
#include "installer/startup/himem.cpp"
#include "platform/console/console.h"
#include "platform/dos/dos.h"
#include "platform/host/hostfs.h"
#include "platform/term/terminal.h"

namespace {

using Clock = std::chrono::steady_clock;
double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Forwards to the real host, counting the listings of each directory and the
// stats (an entry of an LstatIn counts as one, relative to its directory).
class ListCounter final : public host::ForwardingHostFs {
 public:
  using ForwardingHostFs::ForwardingHostFs;
  std::unordered_map<std::string, int> lists;
  long stats = 0;
  long relative = 0;  // of them, entries stated relative to a directory
  long relative_calls = 0;
  long fused = 0;  // of the listings, those made with their stat in one call

  int List(const std::string& d, std::vector<host::HostEntry>& out) override {
    ++lists[d];
    return inner_.List(d, out);
  }
  int Stat(const std::string& p, host::HostStat& o) override {
    ++stats;
    return inner_.Stat(p, o);
  }
  int Lstat(const std::string& p, host::HostStat& o) override {
    ++stats;
    return inner_.Lstat(p, o);
  }
  // The listing and the stat of one directory in one host call, counted as
  // both.
  int ListStat(const std::string& d, std::vector<host::HostEntry>& out,
               host::HostStat& st) override {
    int err = inner_.ListStat(d, out, st);
    if (err == 0) {
      ++lists[d];
      ++stats;
      ++fused;
    }
    return err;
  }
  int LstatIn(const std::string& d, const std::vector<std::string>& names,
              std::vector<host::HostStat>& out, std::vector<int>& errs) override {
    stats += static_cast<long>(names.size());
    relative += static_cast<long>(names.size());
    ++relative_calls;
    return inner_.LstatIn(d, names, out, errs);
  }
};

// The terminal's renderer without a terminal: what it would send, counted.
struct CountingDisplay final : console::Display {
  term::Renderer renderer;
  size_t bytes = 0;
  int frames = 0;
  void Present(const console::Cells& cells, int x, int y) override {
    bytes += renderer.Render(cells, x, y).size();
    ++frames;
  }
  void Beep() override {}
};

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// The process's peak resident set in KiB, or -1.
long PeakKib() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
  return -1;
}

}  // namespace

int main(int argc, char** argv) {
  bool figures = false;
  bool with_find = true;
  int warmup = 1;
  int a = 1;
  for (; a < argc && argv[a][0] == '-'; ++a) {
    if (std::strcmp(argv[a], "--figures") == 0) {
      figures = true;
    } else if (std::strcmp(argv[a], "--no-find") == 0) {
      with_find = false;
    } else if (std::strcmp(argv[a], "--warmup") == 0 && a + 1 < argc) {
      warmup = std::max(0, std::atoi(argv[++a]));
    } else {
      break;
    }
  }
  if (argc - a < 1 || argc - a > 2) {
    std::fprintf(stderr,
                 "usage: himem_bench [--figures] [--no-find] [--warmup N] DRIVE_DIR [RUNS]\n");
    return 2;
  }
  std::string drive = argv[a];
  while (drive.size() > 1 && drive.back() == '/') drive.pop_back();
  const int runs = argc - a > 1 ? std::max(1, std::atoi(argv[a + 1])) : 5;
  char tmpl[] = "/tmp/qi-himem-bench-XXXXXX";
  const std::string tmp = ::mkdtemp(tmpl);
  ::mkdir((tmp + "/d").c_str(), 0755);
  ::mkdir((tmp + "/e").c_str(), 0755);

  installer::InitMessages();
  installer::LangIndex = 1;

  // One walk over C: through `fs`, from a fresh DOS layer as qinstall starts
  // it; its time in ms, or -1 when the drives cannot be mapped.
  size_t bytes = 0;
  int frames = 0;
  bool copied = true;
  auto walk_once = [&](host::HostFs& fs) -> double {
    dos::System sys(fs);
    if (!sys.Mount({'C', drive, -1, true}).empty() ||
        !sys.Mount({'D', tmp + "/d", -1, false}).empty() ||
        !sys.Mount({'E', tmp + "/e", -1, false}).empty())
      return -1;
    sys.SetCurrentDrive('D');
    dos::Install(&sys);
    CountingDisplay display;
    auto& c = console::TheConsole();
    c.Reset();
    c.Attach(&display);
    c.TextColor(console::Yellow);
    c.TextBackground(console::Blue);
    c.Flush();
    display.bytes = 0;
    display.frames = 0;

    installer::SourceDir = "D:\\";
    installer::HimemDestDir = "E:";
    std::filesystem::remove(tmp + "/e/HIMEM.SYS");
    auto w0 = Clock::now();
    installer::FetchHimem();
    c.Flush();  // the last picture goes out at the next key wait
    const double ms = Ms(Clock::now() - w0);
    c.Attach(static_cast<console::Display*>(nullptr));
    dos::Install(nullptr);
    copied = copied && installer::HimemFound && std::filesystem::exists(tmp + "/e/HIMEM.SYS");
    bytes = display.bytes;
    frames = display.frames;
    return ms;
  };

  host::PosixHostFs posix;
  // The counts come from a walk of their own, before the timed ones: the
  // counting wrapper's table of directories is no part of the walk's time.
  // With --no-find a timer outside times the whole process, so there is no
  // such walk, and no counts.
  const bool count = with_find;
  ListCounter counter(posix);
  if (count && walk_once(counter) < 0) {
    std::fprintf(stderr, "cannot map the drives\n");
    return 2;
  }
  long lists = 0, dirs_listed = 0, most = 0, other_lists = 0;
  for (const auto& [dir, n] : counter.lists) {
    if (dir != drive && dir.rfind(drive + "/", 0) != 0) {
      other_lists += n;
      continue;
    }
    lists += n;
    ++dirs_listed;
    most = std::max<long>(most, n);
  }
  const long stats = counter.stats, relative = counter.relative,
             relative_calls = counter.relative_calls, fused = counter.fused;

  std::vector<double> walk_ms, find_ms;
  for (int run = -warmup; run < runs; ++run) {
    // find first, then the walk, so both meet the same warm cache.
    std::string cmd = "find '" + drive + "' -iname himem.sys >/dev/null";
    auto f0 = Clock::now();
    if (with_find && std::system(cmd.c_str()) != 0) std::fprintf(stderr, "find failed\n");
    if (run >= 0) find_ms.push_back(Ms(Clock::now() - f0));
    const double ms = walk_once(posix);
    if (ms < 0) {
      std::fprintf(stderr, "cannot map the drives\n");
      return 2;
    }
    if (run >= 0) walk_ms.push_back(ms);
  }
  std::filesystem::remove_all(tmp);

  const double walk = Median(walk_ms), find = Median(find_ms);
  const double per_dir = static_cast<double>(lists) / static_cast<double>(dirs_listed);
  const long peak = PeakKib();
  if (figures) {
    std::printf("runs %d\nwarmup %d\n", runs, warmup);
    std::printf("find_ms %.1f\nwalk_ms %.1f\nratio %.3f\n", find, walk, walk / find);
    std::printf("frames %d\nterminal_bytes %zu\npeak_kib %ld\ncopied %d\n", frames, bytes, peak,
                copied ? 1 : 0);
    if (!count) return copied ? 0 : 1;
    std::printf("lists %ld\ndirs_listed %ld\nlists_per_dir %.3f\nlists_most %ld\n", lists,
                dirs_listed, per_dir, most);
    std::printf("other_lists %ld\n", other_lists);
    std::printf("stats_relative %ld\nstats_relative_calls %ld\n", relative, relative_calls);
    std::printf("lists_with_stat %ld\n", fused);
    std::printf("stats %ld\n", stats);
    return copied ? 0 : 1;
  }
  std::printf("runs: %d (after %d uncounted)\n", runs, warmup);
  std::printf("find -iname himem.sys, median: %.0f ms\n", find);
  std::printf("HIMEM.SYS walk, median:        %.0f ms (%.2f x find)\n", walk, walk / find);
  if (count) {
    std::printf(
        "host listings of C: %ld of %ld directories (%.1f a directory, at most %ld of one)\n",
        lists, dirs_listed, per_dir, most);
    std::printf("host listings of the other drives: %ld\n", other_lists);
    std::printf("listings made with their directory's stat in one call: %ld\n", fused);
    std::printf("host stat calls: %ld (%ld of them relative to a directory, in %ld calls)\n", stats,
                relative, relative_calls);
  }
  std::printf("terminal: %d frames, %zu bytes\n", frames, bytes);
  std::printf("peak memory: %ld KiB\n", peak);
  std::printf("HIMEM.SYS copied: %s\n", copied ? "yes" : "no");
  return copied ? 0 : 1;
}
