// The restore of the startup files that options 2 and 3 changed. CONFIG.SYS
// goes back first: a power cut before AUTOEXEC.BAT is back leaves the new
// AUTOEXEC.BAT, which still runs RESTORE.BAT at the next boot, and both
// backups, so that run finishes the job. Names are DOS names: a host file
// `config.sys` is the one replaced, and no second CONFIG.SYS appears.
#include "installer/startup/restore.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>

#include "installer/install/copyfile.h"
#include "platform/dos/dos.h"

namespace installer {
namespace {

constexpr char kSettingsDir[] = "C:\\QUORVANE.CFG";
const std::string kFrom = std::string(kSettingsDir) + "\\";  // where the backups are

struct StartupFile {
  const char* name;    // "CONFIG.SYS"
  std::string file;    // "C:\CONFIG.SYS"
  std::string backup;  // "C:\QUORVANE.CFG\CONFIG.SYS"
  bool there = false;
};

StartupFile Named(const char* name) {
  return {name, std::string("C:\\") + name, std::string(kSettingsDir) + "\\" + name};
}

// 0 when the backup is there, 2 when it is not (nor the settings directory,
// nor drive C:), else the code of a search that cannot tell.
uint16_t LookFor(const std::string& backup) {
  dos::SearchRec rec;
  switch (uint16_t code = dos::FindFirst(backup, 0, rec, dos::SearchFields::kNamesAndKinds)) {
    case dos::kFileNotFound:
    case dos::kPathNotFound:
    case dos::kNoMoreFiles:
    case dos::kInvalidDrive:
    case dos::kDriveNotReady: return dos::kFileNotFound;
    default: return code;
  }
}

void Say(std::FILE* to, const std::string& line) {
  std::fputs(line.c_str(), to);
  std::fputc('\n', to);
}

// "C:\CONFIG.SYS and C:\AUTOEXEC.BAT", or the one of them that was there.
std::string FilesThere(const StartupFile (&pair)[2]) {
  std::string files;
  for (const StartupFile& f : pair) {
    if (!f.there) continue;
    if (!files.empty()) files += " and ";
    files += f.file;
  }
  return files;
}

// Says on `err` why the restore failed.
int Fail(std::FILE* err, const std::string& why) {
  Say(err, "qinstall: " + why);
  return kRestoreFailed;
}

// Marks the backups that are there: kRestoreDone when there is one at least,
// else the code the restore ends with, said on `err`.
int FindBackups(StartupFile (&pair)[2], std::FILE* err) {
  for (StartupFile& f : pair) {
    uint16_t code = LookFor(f.backup);
    if (code != 0 && code != dos::kFileNotFound)
      return Fail(err, "cannot look for " + f.backup + ": " + dos::ErrorText(code));
    f.there = code == 0;
  }
  if (!pair[0].there && !pair[1].there) {
    Say(err,
        "qinstall: nothing to restore: there is no " + pair[0].backup + " or " + pair[1].backup);
    return kRestoreNothing;
  }
  return kRestoreDone;
}

// Copies each backup there over its startup file; each copy is on the disk
// under its name before the next one starts. False after a failed copy, said
// on `err`, with the copy made before it on `out`.
bool CopyBackups(const StartupFile (&pair)[2], std::FILE* out, std::FILE* err) {
  for (const StartupFile& f : pair) {
    if (!f.there) continue;
    if (const uint16_t code = CopyFileCode(f.backup, f.file, true)) {
      if (&f != &pair[0] && pair[0].there) Say(out, "restored " + pair[0].file + " from " + kFrom);
      Fail(err, "cannot copy " + f.backup + " over " + f.file + ": " + dos::ErrorText(code) +
                    "; the backups stay in " + kFrom);
      return false;
    }
  }
  return true;
}

// Once both startup files are back, the backups go, and their removal is
// made durable, so that a later option 2 or 3 finds none.
int RemoveBackups(const StartupFile (&pair)[2], std::FILE* err) {
  int result = kRestoreDone;
  for (const StartupFile& f : pair) {
    if (!f.there) continue;
    dos::Erase(f.backup);
    if (uint16_t e = dos::IOResult())
      result = Fail(err, "cannot remove " + f.backup + ": " + dos::ErrorText(e));
  }
  if (result == kRestoreDone) {
    dos::SyncDir(kSettingsDir);
    if (uint16_t e = dos::IOResult())
      result = Fail(err, "the removal of the backups in " + kFrom +
                             " could not be committed to the disk: " + dos::ErrorText(e));
  }
  return result;
}

// What was restored, whether the backups went, and what was left as it is.
void Report(const StartupFile (&pair)[2], int result, std::FILE* out, std::FILE* err) {
  std::string line = "restored " + FilesThere(pair) + " from " + kFrom;
  if (result == kRestoreDone)
    line +=
        pair[0].there && pair[1].there ? ", and removed the backups" : ", and removed the backup";
  Say(out, line);
  for (const StartupFile& f : pair)
    if (!f.there) Say(out, "no backup of " + f.file + " in " + kFrom + ": left as it is");
  if (std::fflush(out) != 0)
    Say(err, std::string("qinstall: cannot write standard output: ") + std::strerror(errno));
}

}  // namespace

int RestoreStartupFiles(std::FILE* out, std::FILE* err) {
  StartupFile pair[2] = {Named("CONFIG.SYS"), Named("AUTOEXEC.BAT")};
  if (const int found = FindBackups(pair, err); found != kRestoreDone) return found;
  if (!CopyBackups(pair, out, err)) return kRestoreFailed;
  const int result = RemoveBackups(pair, err);
  Report(pair, result, out, err);
  return result;
}

}  // namespace installer
