// Cells to terminal bytes: the diff against what was sent last, cursor moves
// and SGR attributes. Nothing here touches a file descriptor.
#include <cstdio>
#include <string>

#include "platform/base/cp437.h"
#include "platform/term/terminal.h"

namespace term {
namespace {

constexpr char kHideCursor[] = "\x1b[?25l";
constexpr char kShowCursor[] = "\x1b[?25h";
// A repaint starts from a known state: default colours, the whole terminal
// blank (it may be larger than 80x25, and may hold a notice or what a child
// program left), cursor home.
constexpr char kClear[] = "\x1b[0m\x1b[2J\x1b[H";

// DOS colour numbers have blue in bit 0, ANSI ones red: swap bits 0 and 2.
constexpr int AnsiIndex(int dos) { return ((dos & 1) << 2) | (dos & 2) | ((dos & 4) >> 2); }

// The picture codes 0x01..0x1F include symbols (smileys, card suits, notes)
// that some terminals and fonts draw as emoji two columns wide. After such a
// glyph the terminal cursor may be one column further than expected, so the
// renderer does not rely on it.
constexpr bool MayBeWide(uint8_t ch) { return ch >= 0x01 && ch <= 0x1F; }

void AppendInt(std::string& out, int n) {
  char buf[12];
  int len = std::snprintf(buf, sizeof buf, "%d", n);
  out.append(buf, static_cast<size_t>(len));
}

// The shortest way to put the cursor at (x, y) when it is at (from_x, from_y);
// from_x == 0 means the position is unknown.
void AppendMove(std::string& out, int from_x, int from_y, int x, int y) {
  if (from_x != 0 && from_y == y) {
    if (x == 1) {
      out += '\r';
      return;
    }
    out += "\x1b[";
    AppendInt(out, x);
    out += 'G';
    return;
  }
  out += "\x1b[";
  if (y != 1 || x != 1) {
    AppendInt(out, y);
    if (x != 1) {
      out += ';';
      AppendInt(out, x);
    }
  }
  out += 'H';
}

size_t Digits(int n) { return n >= 10 ? 2 : 1; }

// The length of what AppendMove would append.
size_t MoveLength(int from_x, int from_y, int x, int y) {
  if (from_x != 0 && from_y == y) return x == 1 ? 1 : 3 + Digits(x);
  if (y == 1 && x == 1) return 3;
  return 3 + Digits(y) + (x != 1 ? 1 + Digits(x) : 0);
}

// Brings the cursor from (at_x, at_y) to the changed cell (x, y) over the
// cells that did not change. On the same row, rewriting the gap can be
// cheaper than a cursor move: when every cell of it is in the attribute the
// terminal draws with (`attr`), none may be wide, and its bytes are no more
// than the move's. True when it is a cursor move.
bool AppendGap(std::string& out, const console::Cells& cells, int at_x, int at_y, int x, int y,
               int attr) {
  const auto gap_cell = [&](int gx) -> const console::Cell& {
    return cells[static_cast<size_t>((y - 1) * console::kColumns + (gx - 1))];
  };
  bool rewrite = at_y == y && at_x != 0 && at_x < x;
  size_t gap_bytes = 0;
  for (int gx = at_x; rewrite && gx < x; ++gx) {
    const console::Cell& g = gap_cell(gx);
    if (g.attr != attr || MayBeWide(g.ch))
      rewrite = false;
    else
      gap_bytes += cp437::ToUtf8(g.ch).size();
  }
  if (rewrite && gap_bytes <= MoveLength(at_x, at_y, x, y)) {
    for (int gx = at_x; gx < x; ++gx) cp437::AppendUtf8(out, cp437::ToUnicode(gap_cell(gx).ch));
    return false;
  }
  AppendMove(out, at_x, at_y, x, y);
  return true;
}

}  // namespace

std::string SgrFor(uint8_t attr) {
  int fg = attr & 0x0F;
  int bg = (attr >> 4) & 0x07;
  std::string out = "\x1b[0;";
  // Bright foregrounds use the aixterm codes 90..97 rather than bold, so the
  // weight of the font never changes and DarkGray is not just bold black.
  AppendInt(out, (fg & 8 ? 90 : 30) + AnsiIndex(fg & 7));
  out += ';';
  AppendInt(out, 40 + AnsiIndex(bg));
  // Bit 7 is blink, as on a DOS screen in its default mode.
  if (attr & 0x80) out += ";5";
  out += 'm';
  return out;
}

void Renderer::Invalidate() { valid_ = false; }

std::string Renderer::Render(const console::Cells& cells, int cursor_x, int cursor_y) {
  std::string out;
  const bool full = !valid_;
  // Where the terminal's cursor is (0: unknown) and which attribute it draws
  // with (-1: unknown).
  int at_x = full ? 1 : last_cursor_x_;
  int at_y = full ? 1 : last_cursor_y_;
  int attr = full ? -1 : last_attr_;

  // The drawing goes into its own buffer: only a frame that draws in more than
  // one place hides the cursor while it draws, so a single changed cell (a
  // typed character, a progress bar step) stays within a few bytes.
  std::string draw;
  int moves = 0;
  for (int y = 1; y <= console::kRows; ++y) {
    for (int x = 1; x <= console::kColumns; ++x) {
      const size_t i = static_cast<size_t>((y - 1) * console::kColumns + (x - 1));
      const console::Cell& c = cells[i];
      if (!full && c == sent_[i]) continue;
      if ((at_x != x || at_y != y) && AppendGap(draw, cells, at_x, at_y, x, y, attr)) ++moves;
      if (c.attr != attr) {
        draw += SgrFor(c.attr);
        attr = c.attr;
      }
      cp437::AppendUtf8(draw, cp437::ToUnicode(c.ch));
      // With autowrap off the cursor stays on the last column after it is
      // written; treat that (and a possibly wide glyph) as unknown, so the
      // next cell always gets an explicit move and nothing can scroll.
      if (x == console::kColumns || MayBeWide(c.ch)) {
        at_x = 0;
      } else {
        at_x = x + 1;
      }
      at_y = y;
      sent_[i] = c;
    }
  }
  const bool hide = full || moves > 1;
  if (hide) out += kHideCursor;
  if (full) out += kClear;
  out += draw;
  if (at_x != cursor_x || at_y != cursor_y) AppendMove(out, at_x, at_y, cursor_x, cursor_y);
  if (hide) out += kShowCursor;

  valid_ = true;
  last_cursor_x_ = cursor_x;
  last_cursor_y_ = cursor_y;
  last_attr_ = attr;
  return out;
}

}  // namespace term
