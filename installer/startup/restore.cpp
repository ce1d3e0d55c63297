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

}  // namespace

int RestoreStartupFiles(std::FILE* out, std::FILE* err) {
  StartupFile pair[2] = {Named("CONFIG.SYS"), Named("AUTOEXEC.BAT")};
  const std::string from = std::string(kSettingsDir) + "\\";
  const std::string kept = "; the backups stay in " + from;
  auto fail = [&](const std::string& why) {
    Say(err, "qinstall: " + why);
    return kRestoreFailed;
  };

  int count = 0;
  for (StartupFile& f : pair) {
    uint16_t code = LookFor(f.backup);
    if (code != 0 && code != dos::kFileNotFound)
      return fail("cannot look for " + f.backup + ": " + dos::ErrorText(code));
    f.there = code == 0;
    count += f.there;
  }
  if (count == 0) {
    Say(err,
        "qinstall: nothing to restore: there is no " + pair[0].backup + " or " + pair[1].backup);
    return kRestoreNothing;
  }

  // Each copy is on the disk under its name before the next one starts.
  StartupFile* failed = nullptr;
  uint16_t code = 0;
  for (StartupFile& f : pair) {
    if (!f.there) continue;
    code = CopyFileCode(f.backup, f.file, true);
    if (code != 0) {
      failed = &f;
      break;
    }
  }
  if (failed) {
    if (failed != &pair[0] && pair[0].there) Say(out, "restored " + pair[0].file + " from " + from);
    return fail("cannot copy " + failed->backup + " over " + failed->file + ": " +
                dos::ErrorText(code) + kept);
  }

  // Both startup files are back; the backups go only now, and their removal
  // is made durable, so that a later option 2 or 3 finds none.
  int result = kRestoreDone;
  for (const StartupFile& f : pair) {
    if (!f.there) continue;
    dos::Erase(f.backup);
    if (uint16_t e = dos::IOResult())
      result = fail("cannot remove " + f.backup + ": " + dos::ErrorText(e));
  }
  if (result == kRestoreDone) {
    dos::SyncDir(kSettingsDir);
    if (uint16_t e = dos::IOResult())
      result = fail("the removal of the backups in " + from +
                    " could not be committed to the disk: " + dos::ErrorText(e));
  }

  std::string line = "restored " + FilesThere(pair) + " from " + from;
  if (result == kRestoreDone)
    line += count == 2 ? ", and removed the backups" : ", and removed the backup";
  Say(out, line);
  for (const StartupFile& f : pair)
    if (!f.there) Say(out, "no backup of " + f.file + " in " + from + ": left as it is");
  if (std::fflush(out) != 0)
    Say(err, std::string("qinstall: cannot write standard output: ") + std::strerror(errno));
  return result;
}

}  // namespace installer
