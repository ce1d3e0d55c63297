// qinstall: the program entry. The host layer reads the options, sets up the
// drives, the terminal and the keys, and runs the installer.
#include "installer/qinstall.h"
#include "platform/host/entry.h"

int main(int argc, char** argv) { return host::RunQinstall(argc, argv, &installer::Run); }
