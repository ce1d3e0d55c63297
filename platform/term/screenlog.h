// The screen log: a snapshot of the 80x25 screen each time the program waits
// for a key, and one at the end.
//
//   === wait N ===         (or === exit CODE === for the last one)
//   25 lines of 80 characters, CP437 shown as UTF-8 (0x00 as a blank)
//   25 lines of 160 lower-case hex digits, the attribute bytes
#pragma once

#include <cstdio>
#include <string>

#include "platform/console/console.h"

namespace term {

class ScreenLog : public console::WaitObserver {
 public:
  ScreenLog() = default;
  ~ScreenLog() override;
  ScreenLog(const ScreenLog&) = delete;
  ScreenLog& operator=(const ScreenLog&) = delete;

  // Opens FILE for appending (created when missing). False with errno set
  // when it cannot be opened.
  bool Open(const std::string& path);
  bool IsOpen() const { return file_ != nullptr; }

  void OnWait(const console::Cells& cells) override;
  void WriteExit(int code, const console::Cells& cells);
  void Close();

  // A snapshot that could not be written (a full disk): the log stops there,
  // and Error() is the errno of the first failure.
  bool Failed() const { return error_ != 0; }
  int Error() const { return error_; }

  // One snapshot as text, with its heading line.
  static std::string Format(const std::string& heading, const console::Cells& cells);

 private:
  void Append(const std::string& text);
  std::FILE* file_ = nullptr;
  int waits_ = 0;
  int error_ = 0;
};

}  // namespace term
