// The key sources: a list of keys, and a file descriptor read through the
// decoder.
#include "platform/term/keysource.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace term {

using console::Key;

Key QueueKeySource::Next() {
  if (keys_.empty()) return Key{Key::End, 0};
  Key k = keys_.front();
  keys_.pop_front();
  return k;
}

namespace {
constexpr size_t kReadSize = 4096;
// A bound on the reads of one PollBreak or Flush, so that endless input
// (`yes |` in front of the program) cannot keep them from returning.
constexpr int kMaxDrainReads = 16;
}  // namespace

bool FdKeySource::ReadSome(int timeout_ms) {
  pollfd fds[2] = {{fd_, POLLIN, 0}, {wake_fd_, POLLIN, 0}};
  nfds_t count = wake_fd_ >= 0 ? 2 : 1;
  int n = poll(fds, count, timeout_ms);
  if (n < 0) return errno == EINTR || errno == EAGAIN;
  if (n == 0) return true;
  if (count == 2 && fds[1].revents != 0) {
    if (fds[1].revents & POLLIN) {
      if (on_wake_) on_wake_();
    } else {
      wake_fd_ = -1;  // hung up or invalid: it will not wake us again
    }
  }
  if (fds[0].revents == 0) return true;
  if (fds[0].revents & POLLNVAL) return false;
  char buf[kReadSize];
  ssize_t got = read(fd_, buf, sizeof buf);
  if (got < 0) return errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK;
  if (got == 0) return false;
  last_byte_ = Clock::now();
  std::vector<Key> keys;
  decoder_.Feed(std::string_view(buf, static_cast<size_t>(got)), keys);
  ready_.insert(ready_.end(), keys.begin(), keys.end());
  return true;
}

void FdKeySource::EndOfInput() {
  std::vector<Key> keys;
  decoder_.Finish(keys);
  ready_.insert(ready_.end(), keys.begin(), keys.end());
  at_end_ = true;
}

Key FdKeySource::Next() {
  for (;;) {
    if (!ready_.empty()) {
      auto it = ready_.begin();
      if (!at_end_ && hold_ && hold_())
        it = std::find_if(ready_.begin(), ready_.end(),
                          [](const Key& k) { return k.kind == Key::Break; });
      if (it != ready_.end()) {
        Key k = *it;
        ready_.erase(it);
        return k;
      }
    }
    if (at_end_) return Key{Key::End, 0};
    int timeout_ms = -1;
    if (decoder_.Pending()) {
      // Measured from the last byte, so wake-ups and signals meanwhile do
      // not make the wait longer.
      auto left =
          std::chrono::ceil<std::chrono::milliseconds>(last_byte_ + kEscWait - Clock::now());
      if (left.count() <= 0) {
        std::vector<Key> keys;
        decoder_.Timeout(keys);
        ready_.insert(ready_.end(), keys.begin(), keys.end());
        continue;
      }
      timeout_ms = static_cast<int>(left.count());
    }
    if (!ReadSome(timeout_ms)) EndOfInput();
  }
}

// Reads what is there now, without waiting; false at the end of the input.
bool FdKeySource::ReadAvailable() {
  int saved_wake = wake_fd_;
  wake_fd_ = -1;  // wake notices are for the waits of Next
  bool more = true;
  for (int reads = 0; more && reads < kMaxDrainReads; ++reads) {
    pollfd p{fd_, POLLIN, 0};
    int n = poll(&p, 1, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    more = ReadSome(0);
  }
  wake_fd_ = saved_wake;
  return more;
}

bool FdKeySource::PollBreak() {
  if (!at_end_ && !ReadAvailable()) EndOfInput();
  for (auto it = ready_.begin(); it != ready_.end(); ++it) {
    if (it->kind == Key::Break) {
      ready_.erase(it);
      return true;
    }
  }
  return false;
}

void FdKeySource::Flush() {
  if (!at_end_ && !ReadAvailable()) at_end_ = true;
  ready_.clear();
  decoder_ = Decoder{};
}

}  // namespace term
