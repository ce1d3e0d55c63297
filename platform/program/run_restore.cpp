// Running qinstall --restore: the drives as a run of the installer has them,
// no terminal, no keys and no screen; the restore writes its lines to
// standard output and standard error itself.
#include <sys/stat.h>

#include <csignal>
#include <cstdio>
#include <exception>
#include <string>

#include "platform/base/printable.h"
#include "platform/dos/dos.h"
#include "platform/host/hostfs.h"
#include "platform/host/signals.h"
#include "platform/program/drive_option.h"
#include "platform/program/options.h"
#include "platform/program/run_restore.h"
#include "platform/program/start_dir.h"

namespace program {
namespace {

// The code of a restore whose files could not be written (as the restore
// itself gives for a backup it could not put back).
constexpr int kExitFailedWrite = 5;

// The drives of --drive, or else the default C: when its folder is there:
// nothing is made for a restore, and without a C: there is nothing to
// restore.
std::string MountForRestore(dos::System& sys, const Options& opt) {
  if (std::string err = MountGiven(sys, opt.drives, opt.conf_lines); !err.empty()) return err;
  if (!opt.drives.empty()) return "";
  DriveHome home = DefaultDriveHome();
  for (const std::string& notice : home.notices) Say(notice);
  if (!home.error.empty()) return home.error;
  dos::DriveConfig c;
  c.letter = 'C';
  c.host_dir = home.dir + "/c";
  c.implicit = true;
  struct stat st {};
  if (::stat(c.host_dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return "";
  return sys.Mount(c);
}

}  // namespace

int RunRestore(const Options& opt, int (*body)()) {
  // A reader of standard output that goes away must not end the run between
  // a scratch file and its rename; a signal that ends it removes the file.
  std::signal(SIGPIPE, SIG_IGN);
  host::InstallSignalHandlers();

  host::PosixHostFs posix;
  host::FaultyHostFs faulty(posix);
  std::string fault_error;
  host::HostFs& fs = host::TestFaultsFromEnvironment(faulty, posix, fault_error);
  if (!fault_error.empty()) {
    Say(fault_error);
    return kExitBadOptions;
  }
  dos::System sys(fs);
  if (std::string err = MountForRestore(sys, opt); !err.empty()) {
    Say(err);
    return kExitBadOptions;
  }
  for (const std::string& note : opt.notes) Say(note);
  sys.SetCurrentDrive('C');
  dos::Install(&sys);
  int code = kExitInternalError;
  try {
    code = body();
  } catch (const std::exception& e) {
    Say(std::string("internal error: ") + e.what());
  }
  sys.CloseAll();
  // What a restore put back on an image is there once the image is
  // written out.
  if (std::string err = sys.FlushImages(); !err.empty()) {
    Say(err);
    if (code == 0) code = kExitFailedWrite;
  }
  dos::Install(nullptr);
  host::ReportTestFaults(faulty, "qinstall");
  return code;
}

}  // namespace program
