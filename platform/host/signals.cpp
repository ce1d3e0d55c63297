// The handlers of the signals that end a program, and of std::terminate.
#include "platform/host/signals.h"

#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <exception>

#include "platform/host/pending_table.h"

namespace host {
namespace {

std::atomic<RestoreHook> g_restore_hook{nullptr};
static_assert(std::atomic<RestoreHook>::is_always_lock_free);

void RunRestoreHook() {
  if (RestoreHook hook = g_restore_hook.load()) hook();
}

// Ends the process by `sig` after the host is given back: the default action
// is put back and the signal raised again, unblocked, so the parent sees the
// process end by that signal (a shell prints "Terminated", a core is dumped).
void OnFatalSignal(int sig) {
  int saved_errno = errno;
  RunRestoreHook();
  RemovePendingFiles();
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  ::sigaction(sig, &dfl, nullptr);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  ::raise(sig);
  errno = saved_errno;
}

std::terminate_handler g_previous_terminate = nullptr;

void OnTerminate() {
  {
    // The hook runs as it does in a handler: no signal comes in between.
    sigset_t all, old;
    sigfillset(&all);
    ::pthread_sigmask(SIG_BLOCK, &all, &old);
    RunRestoreHook();
    ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
  }
  RemovePendingFiles();
  // The previous handler (the runtime's) says which exception it was, now on
  // the normal screen where it can be read.
  if (g_previous_terminate) g_previous_terminate();
  std::abort();
}

// A stack of its own for the handlers, so a stack overflow is handled too.
alignas(16) char g_signal_stack[64 * 1024];

// Signals whose default action ends the process, crashes aside.
constexpr int kEndSignals[] = {
    SIGHUP,    SIGINT,    SIGQUIT, SIGTERM, SIGUSR1, SIGUSR2, SIGPIPE,
    SIGALRM,   SIGVTALRM, SIGPROF, SIGXCPU, SIGXFSZ, SIGIO,
#ifdef SIGPWR
    SIGPWR,
#endif
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
};
constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGSYS, SIGTRAP};

}  // namespace

void SetRestoreHook(RestoreHook hook) noexcept { g_restore_hook.store(hook); }

namespace {
int g_holds = 0;
sigset_t g_unheld_mask;
}  // namespace

void HoldSignals() noexcept {
  if (g_holds++ > 0) return;
  sigset_t all;
  sigfillset(&all);
  ::pthread_sigmask(SIG_BLOCK, &all, &g_unheld_mask);
}

void ReleaseSignals() noexcept {
  if (g_holds == 0 || --g_holds > 0) return;
  ::pthread_sigmask(SIG_SETMASK, &g_unheld_mask, nullptr);
}

bool SignalsWaiting() noexcept {
  sigset_t waiting;
  if (g_holds == 0 || ::sigpending(&waiting) != 0) return false;
  for (int sig = 1; sig < NSIG; ++sig)
    if (sigismember(&waiting, sig) == 1 && sigismember(&g_unheld_mask, sig) != 1) return true;
  return false;
}

bool InstallUnlessIgnored(int sig, const struct sigaction& sa) {
  struct sigaction old {};
  if (::sigaction(sig, nullptr, &old) != 0 || old.sa_handler == SIG_IGN) return false;
  return ::sigaction(sig, &sa, nullptr) == 0;
}

void InstallSignalHandlers() {
  static bool installed = false;
  if (installed) return;
  installed = true;

  stack_t current{};
  if (::sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE)) {
    stack_t ss{};
    ss.ss_sp = g_signal_stack;
    ss.ss_size = sizeof g_signal_stack;
    ::sigaltstack(&ss, nullptr);
  }

  struct sigaction end {};
  end.sa_handler = OnFatalSignal;
  sigfillset(&end.sa_mask);  // one handler at a time
  end.sa_flags = SA_ONSTACK;
  // Requests to end, timers, limits, a reader gone. One that was ignored
  // when the program started (nohup, a caller that ignores SIGPIPE) stays
  // ignored.
  for (int sig : kEndSignals) InstallUnlessIgnored(sig, end);
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) InstallUnlessIgnored(sig, end);
  for (int sig : kCrashSignals) ::sigaction(sig, &end, nullptr);

  g_previous_terminate = std::set_terminate(OnTerminate);
}

}  // namespace host
