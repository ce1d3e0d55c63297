// The README viewer: pages README.44, .49, .33 or .31 in a framed box.
#include "installer/readme.h"

namespace installer {

// The pager comes with the installation to hard disk; until then the run
// goes from start-up straight to the exit.
void ShowReadme() {}

}  // namespace installer
