// The console layer: the text screen and keyboard a DOS program sees, a
// virtual 80x25 colour text screen with a window, a window-relative cursor
// and a current attribute, and keys as DOS gives them. It knows nothing of
// terminals or of the host: what it draws goes to a Display (the terminal
// backend, or nothing in tests), keys come from a KeySource (the terminal,
// standard input, a key script, or a test queue), and what it says when
// the keys run out is handed in by the program that runs on it.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace console {

constexpr int kColumns = 80;
constexpr int kRows = 25;

// DOS colours.
enum Colour : uint8_t {
  Black = 0,
  Blue = 1,
  Green = 2,
  Cyan = 3,
  Red = 4,
  Magenta = 5,
  Brown = 6,
  LightGray = 7,
  DarkGray = 8,
  LightBlue = 9,
  LightGreen = 10,
  LightCyan = 11,
  LightRed = 12,
  LightMagenta = 13,
  Yellow = 14,
  White = 15,
};
constexpr uint8_t kBlink = 128;

struct Cell {
  uint8_t ch = ' ';
  uint8_t attr = LightGray;
  bool operator==(const Cell&) const = default;
};

// The 80x25 cells, row-major; cells[(y-1)*80 + (x-1)] for absolute (x, y).
using Cells = std::array<Cell, kColumns * kRows>;

// What the console hands its pictures to.
class Display {
 public:
  virtual ~Display() = default;
  // The screen as it is now, to be shown now: the console already holds
  // pictures back while work runs (one a frame, none inside a drawing).
  // (cursor_x, cursor_y) is the cursor, absolute and 1-based.
  virtual void Present(const Cells& cells, int cursor_x, int cursor_y) = 0;
  virtual void Beep() = 0;
  // True when Ctrl-Break was pressed since the last call. Called while the
  // program writes; keys other than Ctrl-Break that arrive meanwhile must be
  // kept for the next key read.
  virtual bool PollBreak() { return false; }
};

// A DOS key: a character, or 0 and a scan code for a key without one.
struct Key {
  enum Kind : uint8_t { Char, Extended, Break, End };
  Kind kind = Char;
  uint8_t code = 0;  // the character for Char, the scan code for Extended
  static Key Chr(uint8_t c) { return {Char, c}; }
  static Key Ext(uint8_t scan) { return {Extended, scan}; }
  bool operator==(const Key&) const = default;
};

class KeySource {
 public:
  virtual ~KeySource() = default;
  // Blocks until a key arrives. Returns Key::End when no key will ever come
  // (the key script is used up, standard input is at its end).
  virtual Key Next() = 0;
  // Empties whatever keys are buffered (after Ctrl-Break).
  virtual void Flush() {}
};

// Something told every time the program waits for a key, before it waits
// (the screen log).
class WaitObserver {
 public:
  virtual ~WaitObserver() = default;
  virtual void OnWait(const Cells& cells) = 0;
};

class Console {
 public:
  Console();

  void Attach(Display* display) { display_ = display; }
  void Attach(KeySource* keys) { keys_ = keys; }
  void Attach(WaitObserver* observer) { observer_ = observer; }
  // What the program says on stderr when the keys run out (exit code 3);
  // nothing until it is set.
  void SetEndMessage(std::string message) { end_message_ = std::move(message); }

  // The start-up state: whole screen as window, cursor at (1,1), current
  // attribute the start-up one. A host terminal has no attribute under its
  // cursor, so the start-up attribute is LightGray on Black.
  void Reset();

  // Text mode 3: the window becomes the whole screen and the current
  // attribute the start-up one. The cells are not touched.
  void TextMode3();
  void Window(int x1, int y1, int x2, int y2);
  void ClrScr();
  void ClrEol();
  void GotoXY(int x, int y);
  int WhereX() const { return cx_ - wx1_ + 1; }
  int WhereY() const { return cy_ - wy1_ + 1; }
  void TextColor(int c);
  void TextBackground(int c);
  uint8_t TextAttr() const { return attr_; }
  void SetTextAttr(uint8_t a) { attr_ = a; }

  void Write(uint8_t ch);
  void Write(std::string_view text);
  void WriteLn();
  void WriteLn(std::string_view text) {
    Write(text);
    WriteLn();
  }

  // One key: its character, or 0 now and the scan code at the next call.
  // Ctrl-Break ends the program with exit code 255; the end of the keys
  // (a used-up key script) ends it with exit code 3.
  uint8_t ReadKey();
  // True when a scan code of an extended key is waiting for the next ReadKey.
  bool ScanPending() const { return pending_scan_ >= 0; }

  // A drawing: from BeginDraw to its EndDraw no picture goes out, so none
  // shows half a name, a bar cut short or a box without its frame. Drawings
  // nest; at the end of the outermost one the picture goes out if it changed
  // and the last one is a frame old. Use a DrawingGuard.
  void BeginDraw();
  void EndDraw();

  // Sends the picture to the display now, drawing or not: before every key
  // wait, at Ctrl-Break and at the end of the program.
  void Flush();

  // What pictures and Ctrl-Break polls are timed by; tests give their own.
  // The times of the last picture and poll were read from the clock before
  // and start again.
  using Clock = std::chrono::steady_clock;
  void SetClock(std::function<Clock::time_point()> now) {
    now_ = std::move(now);
    last_present_ = last_poll_ = {};
  }

  const Cells& cells() const { return cells_; }
  Cell At(int x, int y) const { return cells_[(y - 1) * kColumns + (x - 1)]; }
  // The row y (absolute) as its 80 characters.
  std::string RowText(int y) const;
  int WindowX1() const { return wx1_; }
  int WindowY1() const { return wy1_; }
  int WindowX2() const { return wx2_; }
  int WindowY2() const { return wy2_; }
  int CursorX() const { return cx_; }  // absolute
  int CursorY() const { return cy_; }

 private:
  // One character at the cursor, as Write does it but without the look for
  // Ctrl-Break and the picture; false for the beep, which changes no cell.
  bool Put(uint8_t ch);
  void PutCell(uint8_t ch);
  void NewLine();
  void ScrollUp();
  void Changed();
  void Present();
  bool FrameDue() const;
  void CheckBreak();
  [[noreturn]] void CtrlBreak();

  Cells cells_{};
  int wx1_ = 1, wy1_ = 1, wx2_ = kColumns, wy2_ = kRows;
  int cx_ = 1, cy_ = 1;
  uint8_t attr_ = LightGray;
  uint8_t startup_attr_ = LightGray;
  int pending_scan_ = -1;
  Display* display_ = nullptr;
  KeySource* keys_ = nullptr;
  WaitObserver* observer_ = nullptr;
  std::string end_message_;
  std::function<Clock::time_point()> now_ = [] { return Clock::now(); };
  Clock::time_point last_present_{};
  int drawing_ = 0;      // drawings open
  bool unsent_ = false;  // changes the display has not seen
  Clock::time_point last_poll_{};
};

// The one console of the program.
Console& TheConsole();

// Holds a drawing open for its scope: what is drawn inside goes out whole.
class DrawingGuard {
 public:
  explicit DrawingGuard(Console& console = TheConsole()) : console_(console) {
    console_.BeginDraw();
  }
  ~DrawingGuard() { console_.EndDraw(); }
  DrawingGuard(const DrawingGuard&) = delete;
  DrawingGuard& operator=(const DrawingGuard&) = delete;

 private:
  Console& console_;
};

}  // namespace console
