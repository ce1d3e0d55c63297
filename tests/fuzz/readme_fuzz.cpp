// The README pager over random file content with a long list of keys. The
// first byte chooses the keys: plain characters, a mix with extended keys
// and Ctrl-Break, or too few of them. What must hold: no crash; the pager
// ends, by returning or by ending the program when the keys run out or
// Ctrl-Break comes; and with plain keys it waits once per 17 lines of the
// file and once at the end.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_bed.h"
#include "installer/globals.h"
#include "installer/messages.h"
#include "installer/readme.h"
#include "platform/base/exit.h"
#include "platform/console/console.h"
#include "platform/dos/dos.h"
#include "platform/host/hostfs.h"
#include "platform/term/keysource.h"

namespace {

namespace fs = qifuzz::fs;
using qifuzz::Require;

struct Waits : console::WaitObserver {
  size_t count = 0;
  void OnWait(const console::Cells&) override { ++count; }
};

struct Bed {
  host::PosixHostFs host;
  dos::System sys{host};
  fs::path d = qifuzz::TempRoot() / "dist";
  Waits waits;
  Bed() {
    fs::create_directories(d);
    if (!sys.Mount({'D', d.string(), -1, false}).empty()) std::abort();
    sys.SetCurrentDrive('D');
    dos::Install(&sys);
    installer::InitMessages();
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Bed bed;
  if (size == 0) return 0;
  const uint8_t mode = data[0] % 3;
  std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  qifuzz::WriteHost(bed.d / "README.44", text);

  installer::ResetGlobals();
  installer::LangIndex = 1;
  Require(installer::LangCode[1] == 44, "English reads README.44");
  qifuzz::Rng rng(text);
  term::QueueKeySource keys;
  const size_t lines = qifuzz::DosLines(text, 255).size();
  const size_t expected_waits = lines / 17 + 1;
  const size_t n = mode == 2 ? rng.Below(expected_waits + 1) : 5000;
  for (size_t i = 0; i < n; ++i) {
    if (mode != 1) {
      keys.Push(console::Key::Chr(static_cast<uint8_t>(' ' + rng.Below(95))));
      continue;
    }
    switch (rng.Below(16)) {
      case 0:
        keys.Push(console::Key{console::Key::Extended, static_cast<uint8_t>(59 + rng.Below(25))});
        break;
      case 1:
        if (rng.Below(8) == 0) keys.Push(console::Key{console::Key::Break, 0});
        break;
      default: keys.Push(console::Key::Chr(static_cast<uint8_t>(rng.Below(256)))); break;
    }
  }
  auto& c = console::TheConsole();
  c.Reset();
  c.Attach(static_cast<console::KeySource*>(&keys));
  c.Attach(static_cast<console::Display*>(nullptr));
  bed.waits.count = 0;
  c.Attach(static_cast<console::WaitObserver*>(&bed.waits));
  c.TextColor(console::Yellow);
  c.TextBackground(console::Blue);

  bool ended = false;
  try {
    installer::ShowReadme();
  } catch (const base::ProgramExit&) {
    ended = true;
  }
  bed.sys.CloseAll();
  c.Attach(static_cast<console::KeySource*>(nullptr));
  c.Attach(static_cast<console::WaitObserver*>(nullptr));
  Require(bed.waits.count <= expected_waits, "no more waits than pages");
  if (mode == 0) {
    Require(!ended, "enough keys: the pager returns");
    Require(bed.waits.count == expected_waits, "one wait per 17 lines and one at the end");
  }
  if (mode == 2 && n < expected_waits) Require(ended, "too few keys end the program");
  return 0;
}
