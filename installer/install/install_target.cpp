// The target directory: the editor, the drive test and the same-directory
// test, repeated until a target is accepted.
#include <algorithm>
#include <string>
#include <string_view>

#include "installer/globals.h"
#include "installer/install/install_impl.h"
#include "installer/messages.h"
#include "installer/screen.h"
#include "platform/console/console.h"
#include "platform/dos/dos.h"
#include "platform/dos/dospath.h"

namespace installer::install {
namespace {

void ShowEntry() {
  auto& c = console::TheConsole();
  DrawBox(12, 7, 67, 9, 1);
  c.Write(MsgText(MsgInstallTo));
  c.Write(TargetDir);
  c.ClrEol();
}

void DriveNotFoundBox() {
  auto& c = console::TheConsole();
  const uint16_t half = static_cast<uint16_t>(MsgText(MsgDriveNotFound).size() / 2);
  // Centred on column 40; a text too long for the screen could not be
  // centred, so its box stays inside it.
  const uint16_t x1 = static_cast<uint16_t>(std::max(1, 38 - half));
  const uint16_t x2 = static_cast<uint16_t>(std::min(80, 42 + half));
  DrawBox(x1, 11, x2, 13, 4);
  c.Write(7);
  c.Write(MsgText(MsgDriveNotFound));
  c.ReadKey();
  RestoreBackdrop(11, 13);
}

void SameDirBox() {
  auto& c = console::TheConsole();
  DrawBox(13, 11, 66, 14, 4);
  c.Write(7);
  c.Write(MsgText(MsgSameDir));
  c.WriteLn();
  c.Write(MsgText(MsgSameDirHint));
  c.ReadKey();
  RestoreBackdrop(11, 14);
}

// A drive letter, a colon and "\": a path that names one directory from
// wherever it is used.
bool IsFullPath(std::string_view path) {
  return path.size() >= 3 && path[0] >= 'A' && path[0] <= 'Z' && path[1] == ':' && path[2] == '\\';
}

}  // namespace

void EditTarget() {
  auto& c = console::TheConsole();
  for (;;) {
    uint8_t key = static_cast<uint8_t>(dos::UpperAscii(static_cast<char>(c.ReadKey())));
    if (key == 13) return;
    if (key == 8) {
      if (TargetDir.empty()) continue;
      TargetDir.pop_back();
      c.GotoXY(c.WhereX() - 1, c.WhereY());
      c.ClrEol();
    } else if (key >= 32 && TargetDir.size() < kMaxTyped) {
      // The scan code after a 0 arrives here like a typed key: the left
      // arrow is the letter K.
      TargetDir += static_cast<char>(key);
      c.Write(key);
    }
  }
}

std::string ChooseTarget() {
  std::string source = SourceDir.str();
  if (source.empty() || source.back() != '\\') source += '\\';
  // Under Windows 95 the default is taken without a question. Once it has
  // been rejected, taking it again would only reject it again, so from then
  // on the user edits the target like everyone else.
  bool edit = !Win95Detected;
  for (;;) {
    TargetDir = kDefaultTarget;
    ShowEntry();
    if (edit) EditTarget();
    edit = true;
    if (TargetDir.empty() || TargetDir.back() != '\\') TargetDir += '\\';

    // One full path from here on, whatever directory each later step (the
    // levels, the copies, the record) happens to start in. An entry typed as
    // one ("C:\GAMES\..\Q2") is one already and stays as typed: its levels
    // are walked as DOS walks them (C:\GAMES made, C:\GAMES\.. entered,
    // C:\GAMES\..\Q2 made) and it is recorded so. A relative entry is taken
    // from the source directory, a drive-relative one from that drive's
    // current directory, and made a full path once.
    dos::ChDir(SourceDir);
    dos::IOResult();
    std::string full = dos::FExpand(TargetDir);
    if (full.back() != '\\') full += '\\';
    if (!IsFullPath(TargetDir) && full != TargetDir.str()) {
      TargetDir = full;
      console::DrawingGuard box;
      ShowEntry();
    }

    std::string path_so_far = TargetDir.str().substr(0, TargetDir.str().find('\\') + 1);
    dos::ChDir(path_so_far);
    if (dos::IOResult() != 0) {
      DriveNotFoundBox();
      TargetDir.clear();
    }
    // The text first, also as DOS resolves it; then the host, where another
    // drive letter, another case or a link may reach the very same folder.
    // Copying into the source would empty every file it copies.
    if (!TargetDir.empty() &&
        (TargetDir == source || full == source || dos::SameEntry(TargetDir.str(), source))) {
      SameDirBox();
      TargetDir.clear();
    }
    if (!TargetDir.empty()) return path_so_far;
  }
}

}  // namespace installer::install
