// The System on the host's file system, and the steps of a run without a
// screen around its body.
#include "platform/program/hosted_system.h"

#include <csignal>
#include <cstdio>
#include <string>

#include "platform/base/cp437.h"
#include "platform/base/printable.h"
#include "platform/host/signals.h"

namespace program {

HostedSystem::HostedSystem() {
  host::HostFs& fs = host::TestFaultsFromEnvironment(faulty_, posix_, error_);
  if (error_.empty()) sys_.emplace(fs);
}

int RunWithoutScreen(const NoScreenRun& run) {
  auto say = [&run](const std::string& line) {
    std::fprintf(stderr, "%s: %s\n", run.program, base::Printable(line).c_str());
  };
  // A reader that goes away must not kill the program between the write of
  // a temporary file and its rename; the output is then lost, not the files.
  std::signal(SIGPIPE, SIG_IGN);
  // Ended by a signal, it leaves no temporary file behind.
  host::InstallSignalHandlers();

  HostedSystem hosted;
  if (!hosted.error().empty()) {
    say(hosted.error());
    return run.failed;
  }
  dos::System& sys = hosted.sys();
  if (std::string err = run.mount(sys); !err.empty()) {
    say(err);
    return run.failed;
  }
  for (const std::string& note : run.notes) say(note);
  dos::Install(&sys);
  int code = run.body();
  sys.CloseAll();
  if (std::string err = sys.FlushImages(); !err.empty()) {
    say(err);
    code = run.unwritten(code);
  }
  dos::Install(nullptr);
  if (run.dos_notes)
    for (const std::string& note : sys.Notes()) say(cp437::EncodeUtf8(note));
  hosted.ReportFaults(run.program);
  return code;
}

}  // namespace program
