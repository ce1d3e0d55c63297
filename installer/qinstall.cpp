// The installer's main flow. Until the installer's stages exist, the program
// shows that the platform works: a cleared screen, one line and a key wait.
#include "installer/qinstall.h"

#include "platform/console.h"
#include "platform/dos.h"

namespace installer {

void Run() {
  auto& c = con::TheConsole();
  c.ClrScr();
  c.WriteLn(" QUORVANE II Installer: platform layer ready.");
  c.Write(" Current directory: ");
  c.WriteLn(dos::GetDir());
  c.Write(" Press any key.");
  c.ReadKey();
  c.ClrScr();
}

}  // namespace installer
