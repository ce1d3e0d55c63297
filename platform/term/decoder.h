// The key decoder: the bytes a terminal sends for its keys, as DOS keys.
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "platform/console/console.h"

namespace term {

// How long a lone Esc waits for the rest of a sequence.
constexpr std::chrono::milliseconds kEscWait{25};

// Turns terminal bytes into DOS keys. Pure: bytes in, keys out; the caller
// owns the clock and calls Timeout when no byte came for kEscWait while
// Pending() is true. Besides an Esc or an unfinished sequence, a CR is held
// that way: an LF right after it belongs to the same Enter.
class Decoder {
 public:
  void Feed(std::string_view bytes, std::vector<console::Key>& out);
  void Timeout(std::vector<console::Key>& out);
  bool Pending() const { return !held_.empty(); }
  // Ends the input: what is held is resolved as after a timeout.
  void Finish(std::vector<console::Key>& out) { Timeout(out); }

 private:
  void Step(std::vector<console::Key>& out);
  std::string held_;
};

}  // namespace term
