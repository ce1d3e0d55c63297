// installprobe: qinstall's start (language, start screen, settings
// directory) followed by the installation to hard disk and the end of the
// run, for the end-to-end tests of the installation on its own, without the
// menu that calls it. After the installation it waits for one key, where the
// real flow pages the README, so the screen log records what the
// installation left on the screen.
#include "installer/install/install.h"
#include "installer/messages.h"
#include "installer/qinstall.h"
#include "platform/console/console.h"
#include "platform/program/entry.h"

namespace {

void Body() {
  installer::InitMessages();
  installer::ChooseLanguage();
  installer::StartUp();
  installer::InstallGame(false);
  console::TheConsole().ReadKey();
  installer::EndRun();
}

}  // namespace

int main(int argc, char** argv) { return program::RunQinstall(argc, argv, &Body); }
