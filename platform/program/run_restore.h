// qinstall --restore: the startup files put back, no screen.
#pragma once

#include "platform/program/options.h"

namespace program {

// Runs the restore `body` of --restore on the drives of `opt` (else the
// default C:, when its folder is there; nothing is made): no terminal, no
// keys, no screen. Returns its exit code, or 2 when the drives cannot be
// set up.
int RunRestore(const Options& opt, int (*body)());

}  // namespace program
