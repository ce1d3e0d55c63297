// Boxes, backdrop and status line.
#include "installer/screen.h"

#include "platform/console/console.h"

namespace installer {

void DrawBox(uint16_t X1, uint16_t Y1, uint16_t X2, uint16_t Y2, uint16_t Background) {
  auto& c = console::TheConsole();
  c.TextBackground(Background);
  c.Window(X1, Y1, X2, Y2);
  c.ClrScr();
  // One row taller than the box while the frame is drawn: the bottom-right
  // corner moves the cursor into that row instead of scrolling the box.
  c.Window(X1, Y1, X2, Y2 + 1);
  c.Write(0xC9);
  for (int i = 2; i <= X2 - X1; ++i) c.Write(0xCD);
  c.Write(0xBB);
  for (int i = 2; i <= Y2 - Y1; ++i) {
    c.GotoXY(1, i);
    c.Write(0xBA);
    c.GotoXY(X2 - X1 + 1, i);
    c.Write(0xBA);
  }
  c.Write(0xC8);
  for (int i = 2; i <= X2 - X1; ++i) c.Write(0xCD);
  c.Write(0xBC);
  c.Window(X1 + 1, Y1 + 1, X2 - 1, Y2 - 1);
}

void RestoreBackdrop(uint16_t FirstRow, uint16_t LastRow) {
  auto& c = console::TheConsole();
  c.TextBackground(console::Blue);
  c.TextColor(console::Yellow);
  c.Window(1, 1, 80, 25);
  c.GotoXY(1, FirstRow);
  for (int row = FirstRow; row <= LastRow; ++row)
    for (int i = 0; i < 80; ++i) c.Write(kShade);
}

void ShowStatus(std::string_view text, int column) {
  auto& c = console::TheConsole();
  c.Window(1, 1, 80, 25);
  c.GotoXY(column, 25);
  c.Write(text);
  c.ClrEol();
}

}  // namespace installer
