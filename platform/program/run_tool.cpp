// Running a program of the command line on the host's current directory.
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/base/cp437.h"
#include "platform/base/printable.h"
#include "platform/dos/dos.h"
#include "platform/host/hostfs.h"
#include "platform/host/signals.h"
#include "platform/program/entry.h"

namespace program {

int RunInCurrentDirectory(const char* program, int failed, const std::function<int()>& body) {
  // A reader that goes away must not kill the program between the write of
  // a temporary file and its rename; the output is then lost, not the files.
  std::signal(SIGPIPE, SIG_IGN);
  // Ended by a signal, it leaves no temporary file behind.
  host::InstallSignalHandlers();

  std::string cwd;
  if (char* p = ::getcwd(nullptr, 0)) {
    cwd = p;
    std::free(p);
  } else {
    std::perror((std::string(program) + ": current directory").c_str());
    return failed;
  }
  host::PosixHostFs posix;
  host::FaultyHostFs faulty(posix);
  std::string fault_error;
  host::HostFs& fs = host::TestFaultsFromEnvironment(faulty, posix, fault_error);
  if (!fault_error.empty()) {
    std::fprintf(stderr, "%s: %s\n", program, base::Printable(fault_error).c_str());
    return failed;
  }
  dos::System sys(fs);
  if (std::string e = sys.Mount({'C', cwd, -1, false}); !e.empty()) {
    std::fprintf(stderr, "%s: %s\n", program, base::Printable(e).c_str());
    return failed;
  }
  sys.SetCurrentDrive('C');
  dos::Install(&sys);
  int code = body();
  dos::Install(nullptr);
  for (const std::string& note : sys.Notes())
    std::fprintf(stderr, "%s: %s\n", program, base::Printable(cp437::EncodeUtf8(note)).c_str());
  host::ReportTestFaults(faulty, program);
  return code;
}

}  // namespace program
