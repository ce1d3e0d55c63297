// Putting the startup files back from the host: what RESTORE.BAT does at the
// next boot, done at once by `qinstall --restore`.
#pragma once

#include <cstdio>

namespace installer {

// The restore's exit codes.
inline constexpr int kRestoreDone = 0;
inline constexpr int kRestoreNothing = 1;  // neither backup is in C:\QUORVANE.CFG
inline constexpr int kRestoreFailed = 5;   // a backup not copied back, or not removed

// Copies C:\QUORVANE.CFG\CONFIG.SYS over C:\CONFIG.SYS, then
// C:\QUORVANE.CFG\AUTOEXEC.BAT over C:\AUTOEXEC.BAT, each a whole-file
// replacement committed to the disk, and only then removes both backups and
// commits their removal. A backup that is not there is passed over (its
// startup file stays as it is); a copy that fails keeps both backups and
// copies nothing more. Says what it did on `out`, failures on `err`, one
// line each, and returns one of the codes above.
int RestoreStartupFiles(std::FILE* out, std::FILE* err);

}  // namespace installer
