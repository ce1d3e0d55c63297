// The drives of a DOS emulator's configuration file (the .conf of DOSBox,
// DOSBox-X and DOSBox Staging): the mount and imgmount lines of its
// [autoexec] section, read as those emulators run them, and nothing run.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/dos/dos.h"

namespace program {

// One drive that a mount or imgmount line gives.
struct ConfDrive {
  dos::DriveConfig drive;  // the letter, the host path (~ expanded), -ro
  bool image = false;      // imgmount: an image file; mount: a folder
  int line = 0;            // the line's number in the file, from 1
  std::string text;        // the line as written, without its blanks around it
  // Set when the line names a drive that cannot be given as the emulator
  // gives it (an overlay over another drive): an error unless --drive gives
  // that letter instead.
  std::string refusal;
};

// What a line passed over, said as "line 7 passed over: cd \GAME".
struct ConfNote {
  int line = 0;
  std::string what;  // "passed over: cd \GAME"
};

struct ConfDrives {
  std::vector<ConfDrive> drives;  // in the order of their lines
  std::vector<ConfNote> notes;    // in the order of their lines
  std::string error;              // "no [autoexec] section", "line 3: ..."
};

// Reads the configuration `text`. A path that is "~" or starts with "~/"
// begins with `home` instead; a path relative to nothing else is left
// relative, to the current directory, where the emulator takes it from.
//
// As the emulators do: section names are any case, a later [autoexec]
// goes on with the first; lines of # or % and REM lines are comments; a
// command may start with @; options may stand anywhere on the line; a
// letter that is mounted already keeps its first drive (the later line is
// passed over) until mount -u or imgmount -u unmounts it.
ConfDrives ParseConf(std::string_view text, const std::string& home);

}  // namespace program
