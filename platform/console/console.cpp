// The virtual text console: cells, window, cursor, attribute, keys.
#include "platform/console/console.h"

#include <chrono>

#include "platform/base/exit.h"

namespace console {
namespace {

// While work runs the picture goes out at most this often; before every key
// wait it goes out at once.
constexpr auto kFrameInterval = std::chrono::milliseconds(16);

}  // namespace

Console::Console() { Reset(); }

Console& TheConsole() {
  static Console console;
  return console;
}

void Console::Reset() {
  for (auto& c : cells_) c = Cell{' ', startup_attr_};
  wx1_ = 1, wy1_ = 1, wx2_ = kColumns, wy2_ = kRows;
  cx_ = 1, cy_ = 1;
  attr_ = startup_attr_;
  pending_scan_ = -1;
}

void Console::TextMode3() {
  wx1_ = 1, wy1_ = 1, wx2_ = kColumns, wy2_ = kRows;
  attr_ = startup_attr_;
  // Setting a video mode clears the screen and homes the cursor.
  for (auto& c : cells_) c = Cell{' ', startup_attr_};
  cx_ = 1, cy_ = 1;
  Changed();
}

void Console::Window(int x1, int y1, int x2, int y2) {
  // A window that does not fit the screen is ignored, as the CRT unit does.
  if (x1 < 1 || y1 < 1 || x2 > kColumns || y2 > kRows || x1 > x2 || y1 > y2) return;
  wx1_ = x1, wy1_ = y1, wx2_ = x2, wy2_ = y2;
  cx_ = x1, cy_ = y1;
}

void Console::ClrScr() {
  for (int y = wy1_; y <= wy2_; ++y)
    for (int x = wx1_; x <= wx2_; ++x) cells_[(y - 1) * kColumns + (x - 1)] = Cell{' ', attr_};
  cx_ = wx1_, cy_ = wy1_;
  Changed();
}

void Console::ClrEol() {
  for (int x = cx_; x <= wx2_; ++x) cells_[(cy_ - 1) * kColumns + (x - 1)] = Cell{' ', attr_};
  Changed();
}

void Console::GotoXY(int x, int y) {
  int ax = wx1_ + x - 1, ay = wy1_ + y - 1;
  if (x < 1 || y < 1 || ax > wx2_ || ay > wy2_) return;
  cx_ = ax, cy_ = ay;
}

void Console::TextColor(int c) {
  // A colour above 15 is that colour (its low four bits) blinking.
  uint8_t fg = static_cast<uint8_t>(c & 0x0F);
  uint8_t blink = (c & 0xF0) ? kBlink : 0;
  attr_ = static_cast<uint8_t>((attr_ & 0x70) | fg | blink);
}

void Console::TextBackground(int c) {
  attr_ = static_cast<uint8_t>((attr_ & 0x8F) | ((c & 0x07) << 4));
}

void Console::ScrollUp() {
  for (int y = wy1_; y < wy2_; ++y)
    for (int x = wx1_; x <= wx2_; ++x)
      cells_[(y - 1) * kColumns + (x - 1)] = cells_[y * kColumns + (x - 1)];
  for (int x = wx1_; x <= wx2_; ++x) cells_[(wy2_ - 1) * kColumns + (x - 1)] = Cell{' ', attr_};
}

void Console::NewLine() {
  cx_ = wx1_;
  if (cy_ < wy2_) {
    ++cy_;
  } else {
    ScrollUp();
  }
}

void Console::PutCell(uint8_t ch) {
  cells_[(cy_ - 1) * kColumns + (cx_ - 1)] = Cell{ch, attr_};
  if (cx_ < wx2_) {
    ++cx_;
  } else {
    NewLine();
  }
}

void Console::Write(uint8_t ch) {
  CheckBreak();
  if (Put(ch)) Changed();
}

void Console::Write(std::string_view text) {
  if (text.empty()) return;
  // One look at the clock for the whole text, not one a character: the
  // progress bars are 52 characters each.
  CheckBreak();
  bool changed = false;
  for (char c : text) changed |= Put(static_cast<uint8_t>(c));
  if (changed) Changed();
}

bool Console::Put(uint8_t ch) {
  switch (ch) {
    case 7:
      if (display_) display_->Beep();
      return false;
    case 8:  // backspace moves left within the row
      if (cx_ > wx1_) --cx_;
      break;
    case 10:  // line feed: next row, same column
      if (cy_ < wy2_) {
        ++cy_;
      } else {
        ScrollUp();
      }
      break;
    case 13: cx_ = wx1_; break;
    default: PutCell(ch);
  }
  return true;
}

void Console::WriteLn() {
  Write(13);
  Write(10);
}

std::string Console::RowText(int y) const {
  std::string row(kColumns, ' ');
  for (int x = 1; x <= kColumns; ++x) row[x - 1] = static_cast<char>(At(x, y).ch);
  return row;
}

bool Console::FrameDue() const { return now_() - last_present_ >= kFrameInterval; }

void Console::Present() {
  last_present_ = now_();
  unsent_ = false;
  display_->Present(cells_, cx_, cy_);
}

void Console::Changed() {
  if (!display_) return;
  unsent_ = true;
  if (drawing_ == 0 && FrameDue()) Present();
}

void Console::BeginDraw() { ++drawing_; }

void Console::EndDraw() {
  if (drawing_ > 0 && --drawing_ > 0) return;
  if (display_ && unsent_ && FrameDue()) Present();
}

void Console::Flush() {
  if (display_) Present();
}

void Console::CheckBreak() {
  if (!display_) return;
  auto now = now_();
  if (now - last_poll_ < kFrameInterval) return;
  last_poll_ = now;
  if (display_->PollBreak()) CtrlBreak();
}

void Console::CtrlBreak() {
  if (keys_) keys_->Flush();
  pending_scan_ = -1;
  // "^C" and a line end, written without looking for another break.
  PutCell('^');
  PutCell('C');
  NewLine();
  Flush();
  base::Halt(255);
}

uint8_t Console::ReadKey() {
  if (pending_scan_ >= 0) {
    auto scan = static_cast<uint8_t>(pending_scan_);
    pending_scan_ = -1;
    return scan;
  }
  Flush();
  if (observer_) observer_->OnWait(cells_);
  Key k = keys_ ? keys_->Next() : Key{Key::End, 0};
  switch (k.kind) {
    case Key::Char: return k.code;
    case Key::Extended: pending_scan_ = k.code; return 0;
    case Key::Break: CtrlBreak();
    case Key::End: break;
  }
  base::Halt(3, end_message_);
}

}  // namespace console
