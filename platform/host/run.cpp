// Running qinstall: everything the DOS program takes for granted is set up
// here, and every way out of it goes back through here.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>

#include "platform/console/console.h"
#include "platform/console/cp437.h"
#include "platform/dos/dos.h"
#include "platform/host/entry.h"
#include "platform/host/setup.h"
#include "platform/host/hostfs.h"
#include "platform/term/keyscript.h"
#include "platform/term/keysource.h"
#include "platform/host/printable.h"
#include "platform/console/screenlog.h"
#include "platform/term/terminal.h"

namespace host {
namespace {

constexpr int kExitBadOptions = 2;
constexpr int kExitInternalError = 70;

// One line on stderr, its host names and option values made safe to show.
void Say(const std::string& message) {
  std::fprintf(stderr, "qinstall: %s\n", Printable(message).c_str());
}

// Returns the exit code so that a refusal is a single return statement in RunQinstall. The usage
// text follows the message only when asked for.
int Fail(const std::string& message, bool usage) {
  Say(message);
  if (usage) std::fputs(Usage().c_str(), stderr);
  return kExitBadOptions;
}

// Makes each leading part of the path in turn: "/a/b" gives "/a", then "/a/b". The slash at index
// 0 is skipped, since the part before it is empty and mkdir would fail on it.
bool MakeDirs(const std::string& path) {
  std::string so_far;
  for (size_t i = 0; i <= path.size(); ++i) {
    if (i == path.size() || (path[i] == '/' && i > 0)) {
      so_far = path.substr(0, i);
      if (::mkdir(so_far.c_str(), 0755) != 0 && errno != EEXIST) return false;
    }
  }
  // EEXIST also comes back for a plain file of that name, so only this check proves that the path
  // ended up a directory.
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

int RunQinstall(int argc, char** argv, void (*body)()) {
  std::vector<std::string> args(argv + 1, argv + argc);
  Parsed parsed = ParseOptions(args);
  if (!parsed.error.empty()) return Fail(parsed.error, parsed.usage);
  Options& opt = parsed.options;
  if (opt.help) {
    std::fputs(Usage().c_str(), stdout);
    return 0;
  }
  if (opt.version) {
    std::puts("qinstall " QI_VERSION " (Quorvane II Installer V1.00ML4 for Linux terminals)");
    return 0;
  }

  // Stays empty without a key script, and line for line below a null script means that the keys
  // come from elsewhere.
  std::unique_ptr<keys::QueueKeySource> script;
  if (opt.keys) {
    keys::Script s = keys::ParseScript(*opt.keys);
    if (!s.error.empty()) return Fail("bad key script: " + s.error, false);
    script = std::make_unique<keys::QueueKeySource>(std::move(s.keys));
  }
  if (std::string why = term::CheckTerminal(STDIN_FILENO, STDOUT_FILENO); !why.empty())
    return Fail(why, false);

  // Both file systems are declared before sys, which works through one of them, so they are
  // destroyed after it.
  dos::PosixHostFs posix;
  dos::FaultyHostFs faulty(posix);
  std::string fault_error;
  dos::HostFs& fs = dos::TestFaultsFromEnvironment(faulty, posix, fault_error);
  if (!fault_error.empty()) return Fail(fault_error, false);
  dos::System sys(fs);
  for (const auto& d : opt.drives) {
    std::string err = sys.Mount(d);
    if (!err.empty()) return Fail(err, false);
  }
  // Without --drive, C: and A: are folders of the user's data directory,
  // made on first use.
  std::vector<dos::DriveConfig> defaults;
  // The default drives are only collected here. Their folders are made and mounted after the log
  // has opened, so a bad log path leaves no new folders behind.
  if (opt.drives.empty()) {
    DriveHome home = DefaultDriveHome();
    for (const std::string& notice : home.notices) Say(notice);
    if (!home.error.empty()) return Fail(home.error, false);
    for (char letter : {'C', 'A'}) {
      dos::DriveConfig d;
      d.letter = letter;
      // 'C' becomes "c" and 'A' becomes "a". A home of "/" gets no second slash, giving "/c"
      // rather than "//c".
      d.host_dir = home.dir + (home.dir == "/" ? "" : "/") + static_cast<char>(letter - 'A' + 'a');
      d.implicit = true;
      defaults.push_back(d);
    }
  } else {
    sys.SetFloppiesNotReady(true);
  }
  // The log is the first thing made on disk, once every option has proved good.
  ScreenLog log;
  if (!opt.screen_log.empty() && !log.Open(opt.screen_log))
    return Fail("--screen-log: cannot open " + opt.screen_log + ": " + std::strerror(errno),
                false);
  for (const auto& d : defaults) {
    struct stat st{};
    // Only a missing folder is made and announced; one that is already there is mounted without a
    // word.
    if (::stat(d.host_dir.c_str(), &st) != 0) {
      if (!MakeDirs(d.host_dir))
        return Fail("cannot make the drive folder " + d.host_dir + ": " +
                        std::strerror(errno), false);
      Say("made " + d.host_dir + " for drive " + d.letter + ":");
    }
    std::string err = sys.Mount(d);
    if (!err.empty()) return Fail(err, false);
  }
  char cwd[4096];
  if (!::getcwd(cwd, sizeof cwd)) return Fail("cannot read the current directory", false);
  if (std::string err = MapStartDirectory(sys, cwd); !err.empty()) return Fail(err, false);

  for (const auto& [name, value] : opt.env) sys.SetEnv(name, value);
  sys.SetCountry(opt.country ? opt.country : CountryFromEnvironment());
  dos::Install(&sys);

  con::Console& console = con::TheConsole();
  console.Reset();
  // The handlers first, so the terminal is never taken without them.
  term::InstallSignalHandlers();
  std::unique_ptr<term::Terminal> terminal = term::Terminal::Open(STDIN_FILENO, STDOUT_FILENO);
  std::unique_ptr<keys::FdKeySource> stdin_keys;
  // A key script wins over the terminal, and plain standard input is read only when there is
  // neither. The raw pointer owns nothing: script, terminal or stdin_keys keeps the source alive
  // until the end of the function.
  con::KeySource* keys = script.get();
  if (!keys && terminal) keys = terminal->Keys();
  if (!keys) {
    stdin_keys = std::make_unique<keys::FdKeySource>(STDIN_FILENO);
    keys = stdin_keys.get();
    console.SetEndMessage("qinstall: standard input ended");
  }
  console.Attach(keys);
  if (terminal) {
    // The cast picks the overload of Attach, which takes displays, key sources and wait observers
    // alike.
    console.Attach(static_cast<con::Display*>(terminal.get()));
    sys.SetPageHooks(terminal.get());
  }
  if (log.IsOpen()) console.Attach(static_cast<con::WaitObserver*>(&log));

  int code = 0;
  std::string message;
  // A body that simply returns leaves code at 0 and message empty. Both handlers only record the
  // outcome, so the shutdown below runs in the same order for all three endings.
  try {
    body();
  } catch (const dos::ProgramExit& e) {
    code = e.code;
    message = e.message;
  } catch (const std::exception& e) {
    code = kExitInternalError;
    message = std::string("qinstall: internal error: ") + e.what();
  }
  // The order matters from here: the screen is flushed and its final cells logged while the
  // display and the log are still attached.
  sys.CloseAll();
  console.Flush();
  if (log.IsOpen()) log.WriteExit(code, console.cells());
  log.Close();
  // The terminal, the log and the key sources are locals here, while the console is reached by
  // reference and not owned. Its pointers to them are cleared before they are destroyed, and so
  // are the page hooks in sys.
  console.Attach(static_cast<con::Display*>(nullptr));
  console.Attach(static_cast<con::WaitObserver*>(nullptr));
  console.Attach(static_cast<con::KeySource*>(nullptr));
  sys.SetPageHooks(nullptr);
  if (terminal) terminal->Restore();
  terminal.reset();
  // sys is a local too, so it is uninstalled before it goes; its notes can still be read below.
  dos::Install(nullptr);
  // Named once the terminal is back, where it stays readable; the run keeps
  // its own exit code.
  if (log.Failed())
    Say("--screen-log: cannot write " + opt.screen_log + ": " + std::strerror(log.Error()));
  for (const std::string& note : sys.Notes()) Say(cp437::EncodeUtf8(note));
  // Printed without Say, which would put "qinstall: " in front a second time for an internal
  // error.
  if (!message.empty()) std::fprintf(stderr, "%s\n", Printable(message).c_str());
  dos::ReportTestFaults(faulty, "qinstall");
  return code;
}

}  // namespace host
