// The program layer, platform/program/: the top, the only part that knows
// the programs by name. It reads the options and the locale, finds the
// start directory, maps the drives, and joins the layers below (host, dos,
// console, term) around a program body.
//
// The program entries: where a program's main hands over to the platform.
// Each sets up the host around a DOS program body (options, drives, the
// terminal, the signals, the testing aid that makes host calls fail), runs
// the body and gives back the exit code. The body itself reaches only the
// console and the DOS services; nothing of the host passes through here.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace program {

// Runs qinstall: options, drives, terminal, keys, screen log, then `body`;
// with --restore, `restore` on the drives alone instead. Returns the exit
// code.
int RunQinstall(int argc, char** argv, void (*body)(), int (*restore)() = nullptr);

// Runs a program of the command line, without a screen. Its leading
// options --drive L=DIR|IMAGE[,...] (repeatable, as qinstall's), --conf
// FILE and --cd DOSDIR choose the drives and the current directory; without
// --drive the host's current directory is drive C:'s root and the current
// directory, so no DOS path can lead out of it. The arguments after those
// options go to `refuse` first, before any option's folder or file is
// looked at: for arguments the program refuses it says why and gives the
// exit code, else nothing. Then they go to `body`. Standard output and
// standard error stay as they are. A reader of standard output that goes
// away does not end the program, and one ended by a signal leaves no
// scratch file behind. The DOS layer's notes (the scratch files it removed)
// follow on stderr, "PROGRAM: ...". Returns what `body` returns, or
// `failed` when an option is wrong, the drives cannot be set up or the
// images not written out (said on stderr as "PROGRAM: ...").
int RunTool(const char* program, const std::vector<std::string>& args, int failed,
            const std::function<std::optional<int>(const std::vector<std::string>&)>& refuse,
            const std::function<int(const std::vector<std::string>&)>& body);

}  // namespace program
