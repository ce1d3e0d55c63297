// Feeds arbitrary bytes to the key decoder, split at pseudo-random points
// chosen from the input itself, and checks what must hold for any input:
// no crash, the same keys however the bytes are split, nothing held after
// Finish, and only keys a terminal key can give. Script text gets the same
// bytes, for crashes only.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "platform/term/decoder.h"
#include "platform/term/keyscript.h"

namespace {

// Split points from a small generator seeded by the input, so that a crash
// found once comes back with the same input.
struct Splitter {
  uint64_t state;
  size_t Next(size_t max) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return max == 0 ? 0 : static_cast<size_t>(state % (max + 1));
  }
};

uint64_t Seed(std::string_view bytes) {
  uint64_t h = 1469598103934665603ull;  // FNV-1a
  for (unsigned char b : bytes) h = (h ^ b) * 1099511628211ull;
  return h | 1;
}

void Require(bool ok) {
  if (!ok) std::abort();
}

bool KnownKey(const console::Key& k) {
  switch (k.kind) {
    case console::Key::Char:
    case console::Key::Break: return true;
    case console::Key::Extended:
      return k.code == 3 || k.code == 15 || (k.code >= 59 && k.code <= 68) ||
             (k.code >= 71 && k.code <= 83 && k.code != 74 && k.code != 76 && k.code != 78) ||
             k.code == 133 || k.code == 134;
    case console::Key::End: return false;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);

  std::vector<console::Key> whole;
  term::Decoder d1;
  d1.Feed(bytes, whole);
  d1.Finish(whole);
  Require(!d1.Pending());
  for (const console::Key& k : whole) Require(KnownKey(k));

  Splitter split{Seed(bytes)};
  std::vector<console::Key> pieces;
  term::Decoder d2;
  for (size_t pos = 0; pos < size;) {
    size_t n = split.Next(size - pos > 16 ? 16 : size - pos);
    d2.Feed(bytes.substr(pos, n), pieces);
    pos += n;
  }
  d2.Finish(pieces);
  Require(!d2.Pending());
  Require(pieces == whole);

  // Timeouts anywhere: the keys differ, but nothing may break.
  std::vector<console::Key> timed;
  term::Decoder d3;
  for (size_t pos = 0; pos < size;) {
    size_t n = split.Next(size - pos > 8 ? 8 : size - pos);
    d3.Feed(bytes.substr(pos, n), timed);
    pos += n;
    if (d3.Pending() && split.Next(1) == 1) {
      d3.Timeout(timed);
      Require(!d3.Pending());
    }
  }
  d3.Finish(timed);
  Require(!d3.Pending());
  for (const console::Key& k : timed) Require(KnownKey(k));

  term::Script script = term::ParseScript(bytes);
  Require(script.error.empty() || script.keys.empty());
  Require(script.error.find('\n') == std::string::npos);
  return 0;
}
