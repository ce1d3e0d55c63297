// The startup configuration menu (being written).
#include "installer/startup/startup.h"

namespace installer {

void WriteRestoreBat() {}
// Until the menu exists, the run goes on as after key 9 (abort).
void ConfigureStartup() {}

}  // namespace installer
