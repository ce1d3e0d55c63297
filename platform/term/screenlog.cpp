// The screen log.
#include "platform/term/screenlog.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/base/cp437.h"

namespace term {

// Turns screens into text snapshots and appends them to a file. OnWait and WriteExit both pass
// through Format to Append, which writes nothing before Open succeeds, after Close or once an
// error is recorded.
ScreenLog::~ScreenLog() { Close(); }

bool ScreenLog::Open(const std::string& path) {
  // Earlier contents stay, and the descriptor is not inherited across an exec.
  int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  file_ = ::fdopen(fd, "a");
  if (!file_) {
    ::close(fd);
    return false;
  }
  return true;
}

void ScreenLog::Close() {
  // fclose can fail on its last flush, but an earlier error is kept. The stream is gone either
  // way, so the pointer is dropped and a second Close does nothing.
  if (file_ && std::fclose(file_) != 0 && error_ == 0) error_ = errno;
  file_ = nullptr;
}

std::string ScreenLog::Format(const std::string& heading, const console::Cells& cells) {
  static const char kHex[] = "0123456789abcdef";
  std::string out = heading + "\n";
  for (int y = 0; y < console::kRows; ++y) {
    for (int x = 0; x < console::kColumns; ++x)
      cp437::AppendUtf8(out, cp437::ToUnicode(cells[y * console::kColumns + x].ch));
    out += '\n';
  }
  for (int y = 0; y < console::kRows; ++y) {
    for (int x = 0; x < console::kColumns; ++x) {
      // High digit first: 0x1F becomes "1f".
      uint8_t a = cells[y * console::kColumns + x].attr;
      out += kHex[a >> 4];
      out += kHex[a & 15];
    }
    out += '\n';
  }
  return out;
}

void ScreenLog::Append(const std::string& text) {
  if (!file_ || error_ != 0) return;
  // Each snapshot is complete on disk before the program waits, so a reader
  // (a test, a user with tail -f) sees it at once.
  errno = 0;
  // EIO stands in when errno stays 0, since error_ must be nonzero to stop later snapshots.
  if (std::fwrite(text.data(), 1, text.size(), file_) != text.size() || std::fflush(file_) != 0)
    error_ = errno != 0 ? errno : EIO;
}

void ScreenLog::OnWait(const console::Cells& cells) {
  // The count starts at 1 and advances even when Append writes nothing.
  Append(Format("=== wait " + std::to_string(++waits_) + " ===", cells));
}

void ScreenLog::WriteExit(int code, const console::Cells& cells) {
  Append(Format("=== exit " + std::to_string(code) + " ===", cells));
}

}  // namespace term
