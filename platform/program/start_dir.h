// Where the drives are: the default drives' folder, and the start directory
// seen through the drive map.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/dos/dos.h"
#include "platform/program/drive_option.h"

namespace program {

// The host directory of the default drives: $QINSTALL_HOME, else
// ${XDG_DATA_HOME:-$HOME/.local/share}/qinstall. A variable is used only when
// it holds an absolute path; a relative one is passed over with a notice.
struct DriveHome {
  std::string dir;                   // empty when there is no usable one
  std::string error;                 // then: why not
  std::vector<std::string> notices;  // one line for each variable passed over
};
DriveHome DefaultDriveHome();

// Mounts the drives of --drive and --conf (MountGiven). Without any, `home`
// gets the folder of the default drives, for the caller to plan them in,
// and its notices are said on stderr. "" or the error; `home` stays "" when
// drives were given.
std::string MountGivenOrFindHome(dos::System& sys, const DriveOptions& given, std::string& home);

// Makes the host directory `host_cwd` the current DOS drive and directory:
// inside a mapped drive it is that drive plus the path below its root;
// otherwise, when a drive is a CD image, the run starts in the root of the
// first such drive, and else the directory is mounted, read-only, as the
// root of the first free letter from D: on.
// Returns an error message, or "" on success.
std::string MapStartDirectory(dos::System& sys, const std::string& host_cwd);

}  // namespace program
