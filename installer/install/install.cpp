// The installation to hard disk (being written).
#include "installer/install/install.h"

namespace installer {

void InstallGame(bool) {}

}  // namespace installer
