// The installation to hard disk: the installed check, the question, and the
// order of the stages.
#include "installer/install/install.h"

#include <string>

#include "installer/globals.h"
#include "installer/install/install_impl.h"
#include "installer/messages.h"
#include "installer/readme.h"
#include "installer/screen.h"
#include "platform/console/console.h"
#include "platform/dos/dos.h"
#include "platform/dos/dospath.h"
#include "platform/dos/replace.h"

namespace installer {
namespace install {

bool FoundInstalled() {
  auto& c = console::TheConsole();
  RestoreBackdrop(2, 20);

  dos::Text set;
  dos::Reset(set, kSetFile);
  if (dos::IOResult() != 0) return false;
  std::string recorded = dos::ReadLn(set, 255);
  dos::IOResult();
  dos::Close(set);
  dos::IOResult();

  // The record names the directory with its final "\": the game's program
  // follows it directly.
  dos::File game;
  dos::SetFileMode(0);
  dos::Reset(game, recorded + "Q2.EXE");
  if (dos::IOResult() != 0) return false;
  dos::Close(game);
  dos::IOResult();

  ShowReadme();
  c.Window(1, 1, 80, 25);
  c.TextBackground(console::Black);
  c.TextColor(console::LightGray);
  c.ClrScr();
  TargetDir = recorded;
  if (Win95Detected) base::Halt(0);
  return true;
}

bool ConfirmInstall() {
  auto& c = console::TheConsole();
  DrawBox(8, 3, 71, 5, 1);
  c.Write(MsgText(MsgInstallPrompt));
  for (;;) {
    // A cursor or function key gives 0 and then its scan code, each read as
    // a key of its own, as DOS hands them over: End (79) reads as "O".
    uint8_t key = static_cast<uint8_t>(dos::UpperAscii(static_cast<char>(c.ReadKey())));
    if (key == 'Y' || key == 'N' || key == 'J' || key == 'O') {
      c.Write(key);
      return key != 'N';
    }
  }
}

// The line that tells the user, once the screen is gone, why this
// installation did not finish; the screen itself never says so.
void Unfinished(const std::string& why) {
  NoteUnfinished("the installation into " + TargetDir.str() + " did not finish: " + why);
}

// Why a list that was read did not all arrive, said once: the first cause
// in the order of the stages, a level that could not be made before the
// files that then could not be created in it.
std::string WhyShort(const std::string& levels, const CopyList& list,
                     const CopyShortfall& shortfall, int64_t total_copied) {
  if (!levels.empty()) return levels;
  if (!list.whole) return list.why;
  if (shortfall.first.empty())
    return "copied " + std::to_string(total_copied) + " of " + std::to_string(list.total_size) +
           " bytes";
  if (shortfall.others == 0) return shortfall.first;
  return shortfall.first + " (and " + std::to_string(shortfall.others) + " more file" +
         (shortfall.others == 1 ? ")" : "s)");
}

}  // namespace install

void InstallGame(bool Forced) {
  using namespace install;
  if (FoundInstalled()) return;
  if (!Forced && !ConfirmInstall()) return;
  std::string path_so_far = ChooseTarget();
  std::string levels;
  const bool in_source = MakeLevels(path_so_far, levels);
  dos::RemoveLeftScratch(TargetDir.str());  // what a killed run (musqual's) left there
  PaintProgressBox();
  // Without the source directory, FILES.LST would be looked for in whatever
  // directory is current instead.
  if (!in_source) return Unfinished(levels);

  // The list lives for this call only: 100 entries of up to 80 characters.
  CopyList list;
  if (!ReadCopyList(list)) return Unfinished(list.why);
  int64_t total_copied = 0;
  CopyShortfall shortfall;
  bool every_entry = CopyEntries(list, total_copied, shortfall);
  // Only an installation that put every byte of every listed file in place
  // is recorded; anything less leaves the progress box as it stands.
  if (!list.whole || !every_entry || total_copied != list.total_size)
    return Unfinished(WhyShort(levels, list, shortfall, total_copied));
  // A list that names no file installs nothing: the completion box comes as
  // ever, but no game is recorded where there is none.
  if (list.count == 0) {
    FinishInstall(false);
    if (list.missing.empty()) return Unfinished("FILES.LST names no file");
    return Unfinished("FILES.LST names no file that is there: " + list.missing + " not found in " +
                      SourceDir.str());
  }
  // Complete means on the disk: the game's files and directories reach it
  // before QUORVANE.SET says so. One sync of the target's file system costs
  // less than a commit of every file, which would also leave the entries of
  // the directories to commit. When the disk cannot confirm them, the
  // installation is not complete.
  dos::SyncDrive(dos::DirectoryOf(TargetDir.str()));
  if (uint16_t err = dos::IOResult())
    return Unfinished("the disk did not confirm the game's files: " + dos::ErrorText(err));
  if (!FinishInstall(true)) Unfinished(std::string(kSetFile) + " could not be written");
}

}  // namespace installer
