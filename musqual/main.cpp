// musqual ON|OFF: chooses the game's set of MSD files. The host's current
// directory is drive C:'s root and the current directory, so the set
// directories and the files written are the ones below it, and no DOS path
// can lead out of it.
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstdio>
#include <string>
#include <vector>

#include "musqual/selector.h"
#include "platform/dos.h"
#include "platform/hostfs.h"
#include "platform/printable.h"
#include "platform/terminal.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  const std::string set = musqual::SetName(args);
  if (set.empty()) {
    std::fwrite(musqual::kUsage.data(), 1, musqual::kUsage.size(), stdout);
    std::fflush(stdout);
    return musqual::kExitUsage;
  }
  // A reader that goes away must not kill the program between the write of
  // a temporary file and its rename; the dots are then lost, not the files.
  std::signal(SIGPIPE, SIG_IGN);
  // Ended by a signal, it leaves no temporary file behind.
  term::InstallSignalHandlers();

  std::string cwd;
  if (char* p = ::getcwd(nullptr, 0)) {
    cwd = p;
    std::free(p);
  } else {
    std::perror("musqual: current directory");
    return musqual::kExitFailed;
  }
  dos::PosixHostFs posix;
  dos::FaultyHostFs faulty(posix);
  std::string fault_error;
  dos::HostFs& fs = dos::TestFaultsFromEnvironment(faulty, posix, fault_error);
  if (!fault_error.empty()) {
    std::fprintf(stderr, "musqual: %s\n", host::Printable(fault_error).c_str());
    return musqual::kExitFailed;
  }
  dos::System sys(fs);
  if (std::string e = sys.Mount({'C', cwd, -1, false}); !e.empty()) {
    std::fprintf(stderr, "musqual: %s\n", host::Printable(e).c_str());
    return musqual::kExitFailed;
  }
  sys.SetCurrentDrive('C');
  dos::Install(&sys);
  int code = musqual::CopySet(set, stdout, stderr);
  dos::Install(nullptr);
  dos::ReportTestFaults(faulty, "musqual");
  return code;
}
