// Option 1: the boot disk (being written).
#include "installer/startup/startup.h"

namespace installer {

bool MakeBootDisk() { return false; }

}  // namespace installer
