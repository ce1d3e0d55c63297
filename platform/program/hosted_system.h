// The DOS System of a run on the host's file system, and a run without a
// screen (musqual, qinstall --restore) around a DOS program body.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/dos/dos.h"
#include "platform/host/hostfs.h"

namespace program {

// The host's file system behind the testing aid that makes host calls fail
// or traces them (QINSTALL_FAULT), and the System on it.
class HostedSystem {
 public:
  HostedSystem();
  HostedSystem(const HostedSystem&) = delete;
  HostedSystem& operator=(const HostedSystem&) = delete;

  // What is wrong with the testing aid's setting, or "": then there is no
  // System.
  const std::string& error() const { return error_; }
  dos::System& sys() { return *sys_; }
  const dos::System& sys() const { return *sys_; }
  // The injected faults and the traced calls on stderr, "PROGRAM: ...".
  void ReportFaults(const char* program) const { host::ReportTestFaults(faulty_, program); }

 private:
  host::PosixHostFs posix_;
  host::FaultyHostFs faulty_{posix_};
  std::string error_;
  std::optional<dos::System> sys_;
};

// What a run without a screen does, apart from what they all do.
struct NoScreenRun {
  const char* program;  // every line on stderr is "PROGRAM: ..."
  int failed;           // the exit code when the testing aid's setting is
                        // wrong or the drives cannot be set up
  // Maps the drives and chooses the current one: "" or what is wrong.
  std::function<std::string(dos::System&)> mount;
  std::vector<std::string> notes;  // said once the drives are mapped (what --conf passed over)
  std::function<int()> body;       // runs with the System installed; the exit code
  // The exit code when the images cannot be written out, from the body's.
  std::function<int(int)> unwritten;
  bool dos_notes;  // the DOS layer's notes (the scratch files it removed) follow at the end
};

// Runs `run` on a HostedSystem: a reader of standard output that goes away
// does not end it, and a signal that ends it removes its scratch file. The
// program's files are closed and its images written out after the body.
// Returns the body's exit code, or as `run` says on a failure.
int RunWithoutScreen(const NoScreenRun& run);

}  // namespace program
