// The HIMEM.SYS walk over a big drive C:, against `find DIR -iname himem.sys`
// over the same tree in the same run: wall time, host directory listings
// (in all, and how often each directory was listed) and the terminal bytes
// that the status-line updates cost after the console's frame throttling.
//
//   build/bench/himem_bench DRIVE_DIR [RUNS]
//
// DRIVE_DIR is a drive made by make-drive.sh; it is only read (the copy goes
// to a temporary drive E:). Exits 1 when no HIMEM.SYS was copied.
//
// Benchmarks link the platform library only, so the installer sources that
// the walk needs are compiled in here.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unordered_map>
#include <vector>

#include "installer/globals.cpp"
#include "installer/install/copyfile.cpp"
#include "installer/messages.cpp"
#include "installer/screen.cpp"
#include "installer/startup/himem.cpp"
#include "platform/console.h"
#include "platform/dos.h"
#include "platform/hostfs.h"
#include "platform/terminal.h"

namespace {

using Clock = std::chrono::steady_clock;
double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Forwards to the real host, counting the listings of each directory.
class ListCounter final : public dos::ForwardingHostFs {
 public:
  using ForwardingHostFs::ForwardingHostFs;
  std::unordered_map<std::string, int> lists;
  long stats = 0;

  int List(const std::string& d, std::vector<dos::HostEntry>& out) override {
    ++lists[d];
    return inner_.List(d, out);
  }
  int Stat(const std::string& p, dos::HostStat& o) override { ++stats; return inner_.Stat(p, o); }
  int Lstat(const std::string& p, dos::HostStat& o) override { ++stats; return inner_.Lstat(p, o); }
};

// The terminal's renderer without a terminal: what it would send, counted.
struct CountingDisplay final : con::Display {
  term::Renderer renderer;
  size_t bytes = 0;
  int frames = 0;
  void Present(const con::Cells& cells, int x, int y, bool) override {
    bytes += renderer.Render(cells, x, y).size();
    ++frames;
  }
  void Beep() override {}
};

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: himem_bench DRIVE_DIR [RUNS]\n");
    return 2;
  }
  const std::string drive = argv[1];
  const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
  char tmpl[] = "/tmp/qi-himem-bench-XXXXXX";
  const std::string tmp = ::mkdtemp(tmpl);
  ::mkdir((tmp + "/d").c_str(), 0755);
  ::mkdir((tmp + "/e").c_str(), 0755);

  installer::InitMessages();
  installer::LangIndex = 1;

  std::vector<double> walk_ms, find_ms;
  long lists = 0, dirs_listed = 0, most = 0, stats = 0;
  size_t bytes = 0;
  int frames = 0;
  bool copied = true;
  for (int run = 0; run < runs; ++run) {
    // find first, then the walk, so both meet the same warm cache.
    std::string cmd = "find '" + drive + "' -iname himem.sys >/dev/null";
    auto f0 = Clock::now();
    if (std::system(cmd.c_str()) != 0) std::fprintf(stderr, "find failed\n");
    find_ms.push_back(Ms(Clock::now() - f0));

    dos::PosixHostFs posix;
    ListCounter counter(posix);
    dos::System sys(counter);
    if (!sys.Mount({'C', drive, -1, true}).empty() || !sys.Mount({'D', tmp + "/d", -1, false}).empty() ||
        !sys.Mount({'E', tmp + "/e", -1, false}).empty()) {
      std::fprintf(stderr, "cannot map the drives\n");
      return 2;
    }
    sys.SetCurrentDrive('D');
    dos::Install(&sys);
    CountingDisplay display;
    auto& c = con::TheConsole();
    c.Reset();
    c.Attach(&display);
    c.TextColor(con::Yellow);
    c.TextBackground(con::Blue);
    c.Flush();
    display.bytes = 0;
    display.frames = 0;

    installer::SourceDir = "D:\\";
    installer::HimemDestDir = "E:";
    std::filesystem::remove(tmp + "/e/HIMEM.SYS");
    auto w0 = Clock::now();
    installer::FetchHimem();
    c.Flush();  // the last picture goes out at the next key wait
    walk_ms.push_back(Ms(Clock::now() - w0));
    c.Attach(static_cast<con::Display*>(nullptr));
    dos::Install(nullptr);

    copied = copied && installer::HimemFound && std::filesystem::exists(tmp + "/e/HIMEM.SYS");
    lists = 0;
    most = 0;
    for (const auto& [dir, n] : counter.lists) {
      lists += n;
      most = std::max<long>(most, n);
    }
    dirs_listed = static_cast<long>(counter.lists.size());
    stats = counter.stats;
    bytes = display.bytes;
    frames = display.frames;
  }
  std::filesystem::remove_all(tmp);

  const double walk = Median(walk_ms), find = Median(find_ms);
  std::printf("runs: %d\n", runs);
  std::printf("find -iname himem.sys, median: %.0f ms\n", find);
  std::printf("HIMEM.SYS walk, median:        %.0f ms (%.2f x find)\n", walk, walk / find);
  std::printf("host listings: %ld of %ld directories (%.1f a directory, at most %ld of one)\n",
              lists, dirs_listed, static_cast<double>(lists) / static_cast<double>(dirs_listed),
              most);
  std::printf("host stat calls: %ld\n", stats);
  std::printf("terminal: %d frames, %zu bytes\n", frames, bytes);
  std::printf("HIMEM.SYS copied: %s\n", copied ? "yes" : "no");
  return copied ? 0 : 1;
}
