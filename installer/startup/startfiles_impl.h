// Helpers shared by the boot disk (option 1) and the startup file rewriting
// (options 2 and 3).
#pragma once

#include <string>
#include <string_view>

#include "installer/messages.h"
#include "platform/dos/dos.h"

namespace installer {

// Reads and clears the result of the last DOS operation; true when it failed.
inline bool IOFailed() { return dos::IOResult() != 0; }

// The directory part of an installation directory, as a "cd" line wants it:
// "C:\QUORVANE\" gives "\QUORVANE", "C:\" gives "" (the drive's root, for
// which "cd " alone is written).
std::string GameDirOf(std::string_view target_dir);

// The red box of a failed option, rows 13 to 18: two lines, an empty line and
// the prompt; waits for a key and repaints rows 12 to 17.
void ShowOptionFailed(Msg line1, Msg line2);

}  // namespace installer
