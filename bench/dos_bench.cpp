// What the DOS layer costs on a big directory: a search over 10,000 entries
// and the lookup of one name among them, counted in host calls and timed.
//
//   build/bench/dos_bench [ENTRIES]
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/dos/dos.h"
#include "platform/host/hostfs.h"

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

}  // namespace

int main(int argc, char** argv) {
  int entries = argc > 1 ? std::atoi(argv[1]) : 10000;
  // mkdtemp replaces the X's in place, so the template has to be a writable array and not a string
  // literal.
  char tmpl[] = "/tmp/qi-dos-bench-XXXXXX";
  std::string root = ::mkdtemp(tmpl);
  std::string big = root + "/big";
  ::mkdir(big.c_str(), 0755);
  for (int i = 0; i < entries; ++i) {
    char name[32];
    // Seven padded digits after the f give a base of exactly eight characters, so each name fits
    // 8.3: i = 5000 makes f0005000.dat.
    std::snprintf(name, sizeof name, "/f%07d.dat", i);
    std::FILE* f = std::fopen((big + name).c_str(), "w");
    if (f) std::fclose(f);
  }

  host::PosixHostFs posix;
  // The DOS layer is given the wrapper, not the bare host, so its host calls pass through the
  // counter.
  host::FaultyHostFs counting(posix);
  dos::System sys(counting);
  sys.Mount({'C', root, -1, false});
  sys.SetCurrentDrive('C');

  // Drops what mounting C: may have counted, so the figure covers the search alone.
  counting.ResetCalls();
  auto t0 = Clock::now();
  dos::SearchRec rec;
  int found = 0;
  for (uint16_t err = sys.FindFirst("C:\\BIG\\*.*", dos::kAnyFile, rec); err == 0;
       err = sys.FindNext(rec))
    ++found;
  auto t1 = Clock::now();
  std::printf("search of %d entries: %d found, %d host listings, %.1f ms\n", entries, found,
              counting.Calls(host::HostOp::kList), Ms(t1 - t0));

  counting.ResetCalls();
  t0 = Clock::now();
  // Names file number 5000 in upper case, so it exists only when ENTRIES is above 5000; a smaller
  // run prints "missing".
  dos::Resolved r = sys.Resolve("C:\\BIG\\F0005000.DAT");
  t1 = Clock::now();
  std::printf("lookup of one name among them: %s, %d host listings, %.1f ms\n",
              r.exists ? "found" : "missing", counting.Calls(host::HostOp::kList), Ms(t1 - t0));

  std::filesystem::remove_all(root);
  return 0;
}
