// C:\CONFIG.SYS and C:\AUTOEXEC.BAT changed as one: however a run of option
// 2 or 3 ends, the two are both the user's files as they were, or both the
// new ones, the new AUTOEXEC.BAT ending with the line that runs RESTORE.BAT.
//
// The new files are written into scratch files while the option runs; the
// backups this run makes are held, so that every way out before the pair is
// in place (a failure, Ctrl-Break, a signal) removes them again and the
// option can be tried once more. Once both new files are written, the pair
// takes their place, signals waiting meanwhile:
//   1. the backups stay (RESTORE.BAT needs them);
//   2. the new AUTOEXEC.BAT takes its name, durably;
//   3. the new CONFIG.SYS takes its name, durably.
// A power cut or SIGKILL between 2 and 3 leaves the new AUTOEXEC.BAT beside
// the user's CONFIG.SYS, with both backups and RESTORE.BAT on the disk: the
// next boot runs the game and then RESTORE.BAT, which puts both back. A step
// that fails puts back what the pair had already replaced and removes the
// backups.
#pragma once

#include <cstdint>
#include <string>

#include "platform/dos/replace.h"

namespace installer {

// The pair and its backups.
inline constexpr char kConfigSys[] = "C:\\CONFIG.SYS";
inline constexpr char kAutoexecBat[] = "C:\\AUTOEXEC.BAT";
inline constexpr char kConfigBackup[] = "C:\\QUORVANE.CFG\\CONFIG.SYS";
inline constexpr char kAutoexecBackup[] = "C:\\QUORVANE.CFG\\AUTOEXEC.BAT";

struct StartupPair {
  dos::Replacement config_backup, autoexec_backup;  // made by this run
  dos::Replacement config, autoexec;                // the new files
};

// Saves C:\CONFIG.SYS and C:\AUTOEXEC.BAT into C:\QUORVANE.CFG; an existing
// backup is never replaced. False when either copy failed; the backup this
// call made is removed again then.
bool BackUpStartupFiles(StartupPair& pair);

// Puts the new pair in place (above). 0, or the DOS code of the step that
// failed, `failed` (when given) receiving the file it concerned: then the
// user's two files are in place again and the backups are gone (left only
// where putting a file back failed, for RESTORE.BAT). RESTORE.BAT must be
// there: without it the new files are not put in place (2).
uint16_t CommitStartupPair(StartupPair& pair, std::string* failed = nullptr);

// Before the commit: the scratch files and the backups of this run removed;
// the user's files were never touched.
void DropStartupPair(StartupPair& pair);

}  // namespace installer
