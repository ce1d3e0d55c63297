// Options 2 and 3: the startup files (being written).
#include "installer/startup/startup.h"

namespace installer {

bool PatchStartupFiles() { return false; }
bool WriteMinimalStartupFiles() { return false; }

}  // namespace installer
