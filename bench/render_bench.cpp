// Bytes the renderer sends for the installer's typical frames, and the time
// it takes per frame. Exits 1 when a byte budget is exceeded.
//
//   render_bench              a table of bytes and times
//   render_bench --figures    `key value` lines of the byte figures and their
//                             budgets (key_bytes, key_budget), for
//                             scripts/bench.sh; exits 0 whatever the budgets
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/console/console.h"
#include "platform/term/terminal.h"

namespace {

using Clock = std::chrono::steady_clock;

// A framed box as the installer draws it: cleared to the background, a
// double-line frame, the inside left as the window.
void Box(console::Console& c, int x1, int y1, int x2, int y2, int bg) {
  c.Window(1, 1, 80, 25);
  c.TextBackground(bg);
  for (int y = y1; y <= y2; ++y) {
    c.GotoXY(x1, y);
    for (int x = x1; x <= x2; ++x) {
      uint8_t ch = ' ';
      if (y == y1 || y == y2) ch = 0xCD;
      if (x == x1 || x == x2) ch = 0xBA;
      if (y == y1 && x == x1) ch = 0xC9;
      if (y == y1 && x == x2) ch = 0xBB;
      if (y == y2 && x == x1) ch = 0xC8;
      if (y == y2 && x == x2) ch = 0xBC;
      c.Write(ch);
    }
  }
  c.Window(x1 + 1, y1 + 1, x2 - 1, y2 - 1);
}

// The start screen: title row, light-shade backdrop, status row.
void StartScreen(console::Console& c) {
  c.TextMode3();
  c.TextColor(console::Blue);
  c.TextBackground(console::LightGray);
  c.ClrEol();
  c.GotoXY(30, 1);
  c.Write("Quorvane II Setup");
  c.TextColor(console::Yellow);
  c.TextBackground(console::Blue);
  c.Window(1, 2, 80, 25);
  for (int i = 0; i < 80 * 23; ++i) c.Write(static_cast<uint8_t>(0xB0));
  c.Window(1, 1, 80, 25);
  c.GotoXY(1, 25);
  c.TextColor(console::Black);
  c.TextBackground(console::LightGray);
  c.ClrEol();
  c.Write(" Setup is ready");
  c.TextColor(console::Yellow);
}

// A README page: the box of the viewer with 17 lines of text and the footer.
void ReadmePage(console::Console& c, int page) {
  Box(c, 3, 3, 78, 23, console::Blue);
  for (int line = 0; line < 17; ++line) {
    std::string text = "Page " + std::to_string(page) + ", line " + std::to_string(line + 1) + ": ";
    for (int w = 0; text.size() < static_cast<size_t>(40 + (line * 7 + page * 3) % 30); ++w)
      text += "word" + std::to_string((w * 31 + line + page) % 97) + " ";
    c.WriteLn(text);
  }
  c.WriteLn();
  c.Write(" ***  Press any key to continue ***");
}

struct Result {
  const char* name;
  size_t bytes;
  size_t budget;              // 0: none
  const char* key = nullptr;  // the name in --figures lines
};

bool figures = false;

bool Report(const Result& r) {
  bool ok = r.budget == 0 || r.bytes <= r.budget;
  if (figures) {
    if (r.key) {
      std::printf("%s_bytes %zu\n", r.key, r.bytes);
      if (r.budget) std::printf("%s_budget %zu\n", r.key, r.budget);
    }
  } else if (r.budget)
    std::printf("%-38s %8zu bytes   budget %6zu  %s\n", r.name, r.bytes, r.budget,
                ok ? "ok" : "OVER");
  else
    std::printf("%-38s %8zu bytes\n", r.name, r.bytes);
  return ok;
}

template <typename F>
double MicrosPerFrame(int frames, F frame) {
  auto start = Clock::now();
  for (int i = 0; i < frames; ++i) frame(i);
  std::chrono::duration<double, std::micro> spent = Clock::now() - start;
  return spent.count() / frames;
}

}  // namespace

int main(int argc, char** argv) {
  figures = argc > 1 && std::strcmp(argv[1], "--figures") == 0;
  if (argc > 1 && !figures) {
    std::fprintf(stderr, "usage: render_bench [--figures]\n");
    return 2;
  }
  console::Console c;
  term::Renderer r;
  bool ok = true;

  StartScreen(c);
  size_t first = r.Render(c.cells(), c.CursorX(), c.CursorY()).size();
  size_t same = r.Render(c.cells(), c.CursorX(), c.CursorY()).size();
  ok &= Report({"full new screen (first paint)", first, 16 * 1024, "full_screen"});
  ok &= Report({"no change", same, 8, "no_change"});
  c.GotoXY(5, 5);
  ok &= Report({"no change, cursor moved", r.Render(c.cells(), c.CursorX(), c.CursorY()).size(), 8,
                "no_change_moved"});

  c.GotoXY(40, 13);
  c.TextColor(console::LightRed + 128);
  c.Write(static_cast<uint8_t>(0xDB));
  ok &= Report({"one cell", r.Render(c.cells(), 1, 1).size(), 32, "one_cell"});

  ReadmePage(c, 1);
  ok &= Report({"README box over the start screen",
                r.Render(c.cells(), c.CursorX(), c.CursorY()).size(), 16 * 1024});
  ReadmePage(c, 2);
  ok &=
      Report({"README next page", r.Render(c.cells(), c.CursorX(), c.CursorY()).size(), 16 * 1024});

  // The copy: the progress box, then 1000 updates of the two bars (52 cells
  // of medium shade each, as the installer writes them).
  StartScreen(c);
  Box(c, 12, 11, 67, 20, console::Blue);
  r.Render(c.cells(), c.CursorX(), c.CursorY());
  size_t progress = 0, progress_max = 0;
  for (int i = 1; i <= 1000; ++i) {
    int entry = (i % 100) * 52 / 99, total = i * 52 / 1000;
    c.GotoXY(2, 4);
    for (int k = 0; k < entry; ++k) c.Write(static_cast<uint8_t>(0xB1));
    c.ClrEol();
    c.GotoXY(2, 7);
    for (int k = 0; k < total; ++k) c.Write(static_cast<uint8_t>(0xB1));
    c.ClrEol();
    size_t bytes = r.Render(c.cells(), c.CursorX(), c.CursorY()).size();
    progress += bytes;
    if (bytes > progress_max) progress_max = bytes;
  }
  Report({"1000 progress-bar updates, in all", progress, 0});
  Report({"  per update, on average", progress / 1000, 0});
  Report({"  per update, at most", progress_max, 0});
  if (figures) return 0;

  // Times.
  StartScreen(c);
  console::Cells start = c.cells();
  ReadmePage(c, 1);
  console::Cells readme = c.cells();
  std::printf("\ntime per frame\n");
  std::printf("%-38s %8.2f us\n", "full repaint", MicrosPerFrame(2000, [&](int) {
                r.Invalidate();
                r.Render(start, 1, 1);
              }));
  std::printf("%-38s %8.2f us\n", "README box on and off",
              MicrosPerFrame(2000, [&](int i) { r.Render(i % 2 ? readme : start, 1, 1); }));
  console::Cells cells = start;
  std::printf("%-38s %8.2f us\n", "one cell", MicrosPerFrame(20000, [&](int i) {
                cells[1000].ch = static_cast<uint8_t>(i);
                r.Render(cells, 1, 1);
              }));
  std::printf("%-38s %8.2f us\n", "no change",
              MicrosPerFrame(20000, [&](int) { r.Render(cells, 1, 1); }));
  return ok ? 0 : 1;
}
