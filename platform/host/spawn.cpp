/*
 * Runs a host program with fork and execve and waits for it to end. The child sends an errno
 * through a pipe only when it could not start the program, which keeps a failed start apart from a
 * program that itself exits with 127. The interrupt and quit actions are saved before the fork and
 * put back on both paths after it.
 */
#include "platform/host/spawn.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

extern char** environ;

namespace host {

// The vectors are taken by value because execve wants writable char pointers. argv and envp point
// into these strings, which must not change before the call.
ProgramRun RunProgram(std::vector<std::string> args, std::vector<std::string> env,
                      const std::string& cwd) {
  ProgramRun run;
  std::vector<char*> argv, envp;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  // A pipe that closes on exec tells the parent whether the program started.
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) {
    run.tried = false;
    return run;
  }
  // Like system(): the installer ignores Ctrl-C and Ctrl-\ while the child
  // runs, so they reach the child only.
  struct sigaction ignore {
  }, old_int{}, old_quit{};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  ::sigaction(SIGINT, &ignore, &old_int);
  ::sigaction(SIGQUIT, &ignore, &old_quit);
  pid_t pid = ::fork();
  if (pid == 0) {
    ::close(report[0]);
    ::signal(SIGINT, SIG_DFL);
    ::signal(SIGQUIT, SIG_DFL);
    int err = 0;
    if (!cwd.empty() && ::chdir(cwd.c_str()) != 0) err = errno;
    if (!err) {
      ::execve(argv[0], argv.data(), envp.data());
      err = errno;
    }
    ssize_t n = ::write(report[1], &err, sizeof err);
    (void)n;
    ::_exit(127);
  }
  ::close(report[1]);
  if (pid < 0) {
    run.forked = false;
  } else {
    int err = 0;
    ssize_t n;
    // End of file comes only once no write end is open, so the parent closes its own first. The
    // read then lasts until execve succeeds or the child exits.
    do {
      n = ::read(report[0], &err, sizeof err);
    } while (n < 0 && errno == EINTR);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A full int means a failed start, such as 2 for ENOENT. Nothing read means that the program
    // ran: exit status 3 gives 3, and death by signal 9 gives 137.
    if (n == static_cast<ssize_t>(sizeof err))
      run.start_error = err;
    else
      run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  ::close(report[0]);
  ::sigaction(SIGINT, &old_int, nullptr);
  ::sigaction(SIGQUIT, &old_quit, nullptr);
  return run;
}

std::vector<std::string> Environment() {
  std::vector<std::string> env;
  for (char** e = environ; e && *e; ++e) env.emplace_back(*e);
  return env;
}

int ProcessId() { return static_cast<int>(::getpid()); }

}  // namespace host
