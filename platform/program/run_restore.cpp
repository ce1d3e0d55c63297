// Running qinstall --restore: the drives as a run of the installer has them,
// no terminal, no keys and no screen; the restore writes its lines to
// standard output and standard error itself.
#include <sys/stat.h>

#include <cstdio>
#include <exception>
#include <string>

#include "platform/base/printable.h"
#include "platform/dos/dos.h"
#include "platform/program/hosted_system.h"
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
  std::string home;
  if (std::string err = MountGivenOrFindHome(sys, opt, home); !err.empty() || home.empty())
    return err;
  dos::DriveConfig c;
  c.letter = 'C';
  c.host_dir = home + "/c";
  c.implicit = true;
  struct stat st {};
  if (::stat(c.host_dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return "";
  return sys.Mount(c);
}

}  // namespace

int RunRestore(const Options& opt, int (*body)()) {
  return RunWithoutScreen({
      .program = "qinstall",
      .failed = kExitBadOptions,
      .mount =
          [&opt](dos::System& sys) {
            std::string err = MountForRestore(sys, opt);
            if (err.empty()) sys.SetCurrentDrive('C');
            return err;
          },
      .notes = opt.notes,
      .body =
          [body] {
            int code = kExitInternalError;
            try {
              code = body();
            } catch (const std::exception& e) {
              Say(std::string("internal error: ") + e.what());
            }
            return code;
          },
      // What a restore put back on an image is there once the image is
      // written out.
      .unwritten = [](int code) { return code == 0 ? kExitFailedWrite : code; },
      .dos_notes = false,
  });
}

}  // namespace program
