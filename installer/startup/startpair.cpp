// The pair of startup files as one change: the backups, the commit of the
// two new files and the undo of a commit that failed halfway.
#include "installer/startup/startpair.h"

#include "installer/install/copyfile.h"
#include "platform/dos/dos.h"

namespace installer {
namespace {

constexpr char kRestoreBat[] = "C:\\QUORVANE.CFG\\RESTORE.BAT";

void Sync(const char* dir) {
  dos::SyncDir(dir);
  dos::IOResult();
}

// A file the pair replaced gets the user's file back: its backup is moved
// into place, which needs no room on the disk and removes the backup in the
// same step. When that fails the backup stays where RESTORE.BAT finds it.
bool PutBack(const char* backup, const char* file) {
  dos::Rename(backup, file, true);
  return dos::IOResult() == 0;
}

void EraseBackup(const char* backup) {
  dos::Erase(backup);
  dos::IOResult();
}

// The end of a commit that failed. CONFIG.SYS goes back first, so that a
// power cut in between leaves the new AUTOEXEC.BAT, which still runs
// RESTORE.BAT, never the new CONFIG.SYS with nothing to undo it; for the
// same reason a new CONFIG.SYS that cannot be put back keeps the new
// AUTOEXEC.BAT and both backups beside it.
void Undo(StartupPair& pair) {
  if (pair.config.Replaced()) {
    bool back = PutBack(kConfigBackup, kConfigSys);
    Sync("C:\\");
    if (!back) return;
  } else {
    pair.config.Abandon();
    EraseBackup(kConfigBackup);
  }
  if (pair.autoexec.Replaced()) {
    PutBack(kAutoexecBackup, kAutoexecBat);
    Sync("C:\\");
  } else {
    pair.autoexec.Abandon();
    EraseBackup(kAutoexecBackup);
  }
  Sync("C:\\QUORVANE.CFG");
}

}  // namespace

bool BackUpStartupFiles(StartupPair& pair) {
  return CopyFileHeld(kConfigSys, kConfigBackup, pair.config_backup) &&
         CopyFileHeld(kAutoexecBat, kAutoexecBackup, pair.autoexec_backup);
}

void DropStartupPair(StartupPair& pair) {
  pair.config.Abandon();
  pair.autoexec.Abandon();
  bool made = pair.config_backup.Replaced() || pair.autoexec_backup.Replaced();
  pair.autoexec_backup.Abandon();
  pair.config_backup.Abandon();
  if (made) Sync("C:\\QUORVANE.CFG");
}

uint16_t CommitStartupPair(StartupPair& pair, std::string* failed) {
  std::string ignored;
  std::string& what = failed != nullptr ? *failed : ignored;
  what = kRestoreBat;
  dos::Resolved restore = dos::Sys().Resolve(kRestoreBat);
  if (restore.error != 0 || !restore.exists || restore.is_dir) {
    DropStartupPair(pair);
    return restore.error != 0 ? restore.error : uint16_t{dos::kFileNotFound};
  }
  dos::Uninterrupted hold;
  pair.config_backup.Keep();
  pair.autoexec_backup.Keep();
  what = kAutoexecBat;
  uint16_t code = pair.autoexec.Commit();
  if (code == 0) {
    what = kConfigSys;
    code = pair.config.Commit();
  }
  if (code != 0) Undo(pair);
  return code;
}

}  // namespace installer
