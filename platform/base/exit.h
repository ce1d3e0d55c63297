// Ending the program from anywhere, however deep inside a procedure.
//
// Halt unwinds to the program's entry (RunProgram), which closes every open
// file, writes the last screen-log snapshot, restores the terminal, prints
// the program's notes and the message (if any) on stderr and returns the
// exit code.
#pragma once

#include <string>
#include <vector>

namespace base {

struct ProgramExit {
  int code = 0;
  std::string message;  // printed on stderr after the terminal is restored
  // Lines of the program for the user (CP437), printed before the message,
  // each as "qinstall: " and the line.
  std::vector<std::string> notes;
};

[[noreturn]] inline void Halt(int code, std::string message = {}) {
  throw ProgramExit{code, std::move(message), {}};
}

}  // namespace base
