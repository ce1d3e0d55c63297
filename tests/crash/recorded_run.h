// A run of qinstall's or musqual's procedures in process, for the crash
// tests: a new DOS system over a crash::Recorder of the host below a root,
// a queue of keys for the console, nothing drawn.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/base/exit.h"
#include "platform/console/console.h"
#include "platform/dos/dos.h"
#include "platform/dos/replace_group.h"
#include "platform/host/hostfs.h"
#include "platform/term/keysource.h"
#include "tests/crash/crash_model.h"

namespace crash {

class RecordedRun {
 public:
  ~RecordedRun() { End(); }

  // Runs `body` on the new system, `keys` queued; a program end stops it as
  // it stops the program. The system is closed and gone after (the images
  // written out), and the log of the host calls kept.
  template <class F>
  void Go(const std::string& root, const std::string& keys, F&& body) {
    End();
    recorder_ = std::make_unique<Recorder>(posix_, root);
    sys_ = std::make_unique<dos::System>(*recorder_);
    dos::Install(sys_.get());
    auto& c = console::TheConsole();
    c.Reset();
    c.Attach(static_cast<console::KeySource*>(&keys_));
    c.Attach(static_cast<console::Display*>(nullptr));
    c.Attach(static_cast<console::WaitObserver*>(nullptr));
    keys_.PushText(keys);
    try {
      body(*sys_);
    } catch (const base::ProgramExit&) {
    }
    End();
  }

  const std::vector<Op>& ops() const { return recorder_->ops(); }

 private:
  void End() {
    if (!sys_) return;
    sys_->CloseAll();
    sys_.reset();
    dos::Install(nullptr);
    console::TheConsole().Attach(static_cast<console::KeySource*>(nullptr));
  }

  host::PosixHostFs posix_;
  std::unique_ptr<Recorder> recorder_;
  std::unique_ptr<dos::System> sys_;
  term::QueueKeySource keys_;
};

// musqual's groups of copies, two files each (and never cut by their age)
// while one lives.
struct SmallGroups {
  SmallGroups() { dos::ReplacementGroup::SetLimits({2, int64_t{1} << 30, std::chrono::hours(1)}); }
  ~SmallGroups() { dos::ReplacementGroup::SetLimits({}); }
};

}  // namespace crash
