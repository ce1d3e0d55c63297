// A small DOS program for the end-to-end tests of the host layer: it shows
// where it started and what it was given, then obeys keys.
//   q  return (exit 0)        h  end with exit code 1
//   f  write PROBE.TXT here   x  find FORMAT.EXE along PATH and run it "A: /S"
// Every other key is shown as its code.
#include <string>

#include "platform/console/console.h"
#include "platform/dos/dos.h"
#include "platform/program/entry.h"

namespace {

void Probe() {
  auto& c = console::TheConsole();
  c.ClrScr();
  c.WriteLn("DIR=" + dos::GetDir());
  auto country = dos::Sys().Country();
  c.WriteLn("COUNTRY=" + (country ? std::to_string(*country) : std::string("none")));
  c.WriteLn("PATH=" + dos::GetEnv("PATH"));
  for (;;) {
    uint8_t k = c.ReadKey();
    if (k == 'q') return;
    if (k == 'h') base::Halt(1);
    if (k == 'f') {
      dos::Text t;
      dos::Rewrite(t, "PROBE.TXT");
      if (uint16_t e = dos::IOResult()) {  // not made: the code of the create
        c.WriteLn("FILE=" + std::to_string(e));
        continue;
      }
      dos::WriteLn(t, "written by hostprobe");
      dos::Close(t);
      c.WriteLn("FILE=" + std::to_string(dos::IOResult()));
      continue;
    }
    if (k == 'x') {
      std::string found = dos::FSearch("FORMAT.EXE", dos::GetEnv("PATH"));
      dos::SetActivePage(2);
      dos::Exec(dos::FExpand(found), "A: /S");
      int rc = dos::IOResult();
      dos::SetActivePage(0);
      c.WriteLn("EXEC=" + found + " " + std::to_string(rc) + " " +
                std::to_string(dos::Sys().DosExitCode()));
      continue;
    }
    c.Write('[' + std::to_string(k) + "]");
  }
}

}  // namespace

int main(int argc, char** argv) { return program::RunQinstall(argc, argv, &Probe); }
