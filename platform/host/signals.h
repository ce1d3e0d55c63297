// The signals that end a program: whatever a program has taken of the host
// is given back, and the files still being written are removed, before the
// signal ends the process as it would have.
#pragma once

#include <signal.h>

namespace host {

// Runs first on every way out by a signal or std::terminate, with every
// signal blocked: the terminal puts itself back here. It must be
// async-signal-safe, and safe to run when there is nothing to give back.
// One hook at a time; nullptr for none.
using RestoreHook = void (*)();
void SetRestoreHook(RestoreHook hook) noexcept;

// On every signal whose default action ends the process (SIGINT, SIGTERM,
// SIGHUP, SIGQUIT, SIGPIPE, SIGUSR1, the timers and limits, crashes ...) and
// on std::terminate: runs the restore hook, removes the files still being
// written (dos::PendingFile), then lets the signal end the process as it
// would have, so the parent sees it end by that signal. A signal that was
// ignored when the program started stays ignored; crashes are always
// handled. Once per process: later calls change nothing.
void InstallSignalHandlers();

// While held, every signal that can wait does (SIGKILL and SIGSTOP cannot):
// for a few host steps that must all happen once the first has, such as a
// group of files renamed into place together. Released as often as held,
// the signals that came meanwhile are delivered. Not async-signal-safe.
void HoldSignals() noexcept;
void ReleaseSignals() noexcept;
// While held: whether a signal came and waits for the release.
bool SignalsWaiting() noexcept;

// Installs `sa` for `sig` unless the signal was ignored when the program
// started. True when installed.
bool InstallUnlessIgnored(int sig, const struct sigaction& sa);

}  // namespace host
