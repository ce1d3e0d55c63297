// console_bench [--figures] [STEPS]: the console's work for one block of the
// installation, as on a terminal: a display attached (so the console looks
// for Ctrl-Break and times its pictures with the real clock), the progress
// box's window, and per block the two bars written whole (52 cells at
// most), the clear after the entry bar, all inside one drawing. Prints the
// time per block and how often the clock was read per block (default
// 100,000 blocks, after 10,000 uncounted ones).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/console/console.h"

namespace {

// Takes the pictures and never sees Ctrl-Break, as a quiet terminal.
class NullDisplay : public console::Display {
 public:
  void Present(const console::Cells&, int, int) override { ++frames; }
  void Beep() override {}
  bool PollBreak() override { return false; }
  long frames = 0;
};

long looks = 0;

void Step(console::Console& c, const std::string& bar, long i, long steps) {
  console::DrawingGuard g(c);
  const auto n = static_cast<size_t>(i % 53);
  c.GotoXY(2, 4);
  c.Write(std::string_view(bar).substr(0, n));
  c.ClrEol();
  c.GotoXY(2, 7);
  c.Write(std::string_view(bar).substr(0, static_cast<size_t>(52 * i / steps)));
}

}  // namespace

int main(int argc, char** argv) {
  bool figures = false;
  int arg = 1;
  if (arg < argc && std::strcmp(argv[arg], "--figures") == 0) figures = true, ++arg;
  const long steps = arg < argc ? std::atol(argv[arg]) : 100000;
  if (steps <= 0) {
    std::fprintf(stderr, "usage: console_bench [--figures] [STEPS]\n");
    return 2;
  }
  console::Console c;
  NullDisplay display;
  c.Attach(&display);
  c.SetClock([] {
    ++looks;
    return console::Console::Clock::now();
  });
  c.Window(13, 12, 66, 19);  // the progress box's inner area
  const std::string bar(52, static_cast<char>(0xB1));
  for (long i = 0; i < 10000; ++i) Step(c, bar, i, 10000);
  looks = 0;
  const auto start = std::chrono::steady_clock::now();
  for (long i = 0; i < steps; ++i) Step(c, bar, i, steps);
  const double us =
      std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
  const double per_block = us / static_cast<double>(steps);
  const double looks_per_block = static_cast<double>(looks) / static_cast<double>(steps);
  if (figures) {
    std::printf("blocks %ld\nconsole_us_per_block %.3f\nclock_looks_per_block %.2f\n", steps,
                per_block, looks_per_block);
  } else {
    std::printf("%ld blocks: %.3f us of console work a block, %.2f looks at the clock a block\n",
                steps, per_block, looks_per_block);
  }
  return 0;
}
