// Host programs and the process itself: running a program and waiting for
// it, the environment, the process id.
#pragma once

#include <string>
#include <vector>

namespace host {

// What running a host program gave.
struct ProgramRun {
  bool tried = true;    // false: not even tried (no pipe for its report)
  bool forked = true;   // false: no process could be made
  int start_error = 0;  // the errno of a program that did not start
  int exit_code = 0;    // of one that did: its exit status, or 128 + its signal
};

// Runs args[0] with `args` and `env` in `cwd` (empty: where this process
// is) and waits for it to end. Like system(), Ctrl-C and Ctrl-\ reach the
// program only while it runs.
ProgramRun RunProgram(std::vector<std::string> args, std::vector<std::string> env,
                      const std::string& cwd);

// This process's environment, NAME=VALUE each.
std::vector<std::string> Environment();

// This process's id.
int ProcessId();

}  // namespace host
