// The startup configuration menu.
#include "installer/startup/startup.h"

namespace installer {

// Not built yet: the run goes on as after key 9 (abort).
void ConfigureStartup() {}

}  // namespace installer
