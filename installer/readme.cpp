// The README viewer: pages README.44, .49, .33 or .31 of the distribution in
// a framed box, 17 lines of the file to a page.
#include "installer/readme.h"

#include <cstdint>
#include <string>

#include "installer/globals.h"
#include "installer/messages.h"
#include "installer/screen.h"
#include "platform/console/console.h"
#include "platform/dos/dos.h"

namespace installer {
namespace {

constexpr int kLinesPerPage = 17;

void DrawPage() { DrawBox(3, 3, 78, 23, console::Blue); }

// Every tab becomes six blanks, wherever it stands; what the blanks push past
// the 255th character is lost, a tab among it too.
void ExpandTabs(std::string& line) {
  for (size_t tab; (tab = line.find('\t')) != std::string::npos;) {
    line.insert(tab, 6, ' ');
    if (line.size() > Str255::kCapacity) line.resize(Str255::kCapacity);
    tab = line.find('\t');
    if (tab == std::string::npos) break;
    line.erase(tab, 1);
  }
}

}  // namespace

void ShowReadme() {
  auto& c = console::TheConsole();
  dos::SetFileMode(0);
  int on_page = 0;
  std::string name = "README." + std::to_string(LangCode[LangIndex]);
  dos::Text t;
  dos::Reset(t, name);
  if (dos::IOResult() != 0) return;

  DrawPage();
  while (!dos::Eof(t)) {
    std::string line = dos::ReadLn(t, Str255::kCapacity);
    dos::IOResult();
    ExpandTabs(line);
    c.WriteLn(line);
    if (++on_page == kLinesPerPage) {
      c.WriteLn();
      c.Write(" *** ");
      c.Write(MsgText(MsgPressKey));
      c.Write(" ***");
      c.ReadKey();
      on_page = 0;
      DrawPage();
    }
  }
  dos::Close(t);
  dos::IOResult();
  c.ReadKey();
}

}  // namespace installer
