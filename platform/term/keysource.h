// Key sources: keys from a list, and keys from a file descriptor (the
// terminal, or standard input).
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <string_view>
#include <vector>

#include "platform/console/console.h"
#include "platform/term/decoder.h"

namespace term {

// Keys from a list (a key script, a test). Key::End when used up.
class QueueKeySource : public console::KeySource {
 public:
  QueueKeySource() = default;
  explicit QueueKeySource(std::vector<console::Key> keys) : keys_(keys.begin(), keys.end()) {}
  void Push(console::Key k) { keys_.push_back(k); }
  void PushText(std::string_view text) {
    for (char c : text) keys_.push_back(console::Key::Chr(static_cast<uint8_t>(c)));
  }
  console::Key Next() override;
  void Flush() override {}  // a script's keys are typed as they are read
  size_t Remaining() const { return keys_.size(); }

 private:
  std::deque<console::Key> keys_;
};

// Keys from a file descriptor: the terminal in raw mode, or standard input
// when it is not a terminal. Key::End at the end of the input.
class FdKeySource : public console::KeySource {
 public:
  explicit FdKeySource(int fd) : fd_(fd) {}
  console::Key Next() override;
  void Flush() override;
  // Reads what is there without waiting; true when Ctrl-Break was among it.
  // Other keys are kept for Next.
  bool PollBreak();
  // While Next waits, `fd` is watched too; when it is readable, `on_wake`
  // runs (resize and signal notices of the terminal). `on_wake` must read
  // what made `fd` readable, or Next would call it again at once.
  void SetWake(int fd, std::function<void()> on_wake) {
    wake_fd_ = fd;
    on_wake_ = std::move(on_wake);
  }
  // While `hold` returns true, Next keeps the keys that come instead of
  // giving them out (the terminal is too small to show what they would act
  // on); Ctrl-Break still comes through. The wake fd must tell when it
  // changes. At the end of the input nothing is held any more.
  void SetHold(std::function<bool()> hold) { hold_ = std::move(hold); }

 private:
  using Clock = std::chrono::steady_clock;
  bool ReadSome(int timeout_ms);  // false at the end of the input
  bool ReadAvailable();           // the same, without waiting
  void EndOfInput();
  int fd_;
  int wake_fd_ = -1;
  std::function<void()> on_wake_;
  std::function<bool()> hold_;
  Decoder decoder_;
  std::deque<console::Key> ready_;
  bool at_end_ = false;
  Clock::time_point last_byte_{};  // when the decoder was last fed
};

}  // namespace term
