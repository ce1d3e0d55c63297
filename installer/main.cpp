// qinstall: the program entry. The host layer reads the options, sets up the
// drives, the terminal and the keys, and runs the installer, or, with
// --restore, puts the startup files back.
#include <cstdio>

#include "installer/qinstall.h"
#include "installer/startup/restore.h"
#include "platform/program/entry.h"

int main(int argc, char** argv) {
  return program::RunQinstall(argc, argv, &installer::Run,
                              [] { return installer::RestoreStartupFiles(stdout, stderr); });
}
