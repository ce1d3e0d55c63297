// The Windows 95 check.
#include "installer/globals.h"
#include "installer/startup/startup.h"

namespace installer {

// Not built yet: the machine counts as one without Windows 95.
void DetectWindows95() {}

}  // namespace installer
