// The test bed of the installation to hard disk: the start screen painted,
// "C:\QUORVANE.CFG" made, English chosen, and a small distribution on D:.
#pragma once

#include <string>
#include <string_view>

#include "fixture.h"
#include "installer/globals.h"
#include "installer/install/install.h"
#include "installer/messages.h"
#include "installer/qinstall.h"
#include "installer/screen.h"

namespace qitest {

// Content that differs from block to block.
inline std::string Bytes(size_t n, unsigned seed = 1) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>(i * 7 + i / 251 + seed);
  return s;
}

// The keys for the installation's entry box: Enter alone takes the offered
// "C:\QUORVANE\"; any other target is typed over it.
inline std::string TargetKeys(std::string_view target = "") {
  constexpr std::string_view kOffered = "C:\\QUORVANE\\";
  if (target.empty()) return "\r";
  return std::string(kOffered.size(), '\b') + std::string(target) + "\r";
}

class InstallTest : public InstallerTest {
 protected:
  void SetUp() override {
    InstallerTest::SetUp();
    installer::InitMessages();
    installer::LangIndex = 1;
    installer::StartUp();
  }

  // FILES.LST from lines, each ended in CR LF.
  void List(std::initializer_list<const char*> lines) {
    std::string text;
    for (const char* l : lines) text += std::string(l) + "\r\n";
    Put("dist/FILES.LST", text);
  }
  // Runs InstallGame; the exit code when it ended the program, else -1.
  int Install(bool forced = false) {
    return Run([&] { installer::InstallGame(forced); });
  }
  std::string Target() const { return installer::TargetDir.str(); }
  std::string Recorded() const { return Get("c/QUORVANE.CFG/QUORVANE.SET"); }
  bool RecordWritten() const { return Exists("c/QUORVANE.CFG/QUORVANE.SET"); }

  // Columns x..x+n-1 of screen row y.
  std::string Cells(int x, int y, int n) { return Row(y).substr(x - 1, n); }
  // Cells of the entry bar (screen row 15) and the total bar (row 18), both
  // from column 14 on, up to the first cell that is no bar cell.
  int Bar(int y) {
    int n = 0;
    while (n < 54 && console().At(14 + n, y).ch == 0xB1) ++n;
    return n;
  }
  int EntryBar() { return Bar(15); }
  int TotalBar() { return Bar(18); }
  // The entry shown after the "File" label.
  std::string ShownEntry() {
    std::string s = Cells(22, 14, 45);
    return s.substr(0, s.find_last_not_of(' ') + 1);
  }
  const std::string& Msg(installer::Msg m) { return installer::MsgText(m); }
};

}  // namespace qitest
