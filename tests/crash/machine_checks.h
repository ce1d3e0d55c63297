// What a crash may leave of a machine that qinstall or musqual ran on:
// the rules every state of the crash models must keep.
#pragma once

#include <string>
#include <vector>

#include "tests/crash/crash_model.h"

namespace crash {

// "" or the first rule that `t`, a state between `before` and `after`
// (trees of the drives: "c/CONFIG.SYS"), breaks:
//   - C:\CONFIG.SYS and C:\AUTOEXEC.BAT are both the user's, or both new
//     with both backups and RESTORE.BAT whole, or the new AUTOEXEC.BAT
//     beside the user's CONFIG.SYS with the backups and RESTORE.BAT (the
//     next boot puts both back); never a new CONFIG.SYS with an old
//     AUTOEXEC.BAT;
//   - C:\CONFIG.SYS and C:\AUTOEXEC.BAT as they were before the run exist
//     whole, in C:\ or as their backups in C:\QUORVANE.CFG;
//   - QUORVANE.SET exists only when every file of `game_dir` is whole;
//   - each of `set_files` is its old or its new file, whole;
//   - no file that was there before, outside the game's directory, is
//     shorter than both its old and its new self, or gone.
std::string CheckMachine(const Tree& before, const Tree& after, const Tree& t,
                         const std::string& game_dir, const std::vector<std::string>& set_files);

}  // namespace crash
