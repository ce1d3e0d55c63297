// Running qinstall: everything the DOS program takes for granted is set up
// here, and every way out of it goes back through here.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/cp437.h"
#include "platform/base/printable.h"
#include "platform/console/console.h"
#include "platform/dos/dos.h"
#include "platform/host/hostfs.h"
#include "platform/program/entry.h"
#include "platform/program/hosted_system.h"
#include "platform/program/locale.h"
#include "platform/program/options.h"
#include "platform/program/run_restore.h"
#include "platform/program/start_dir.h"
#include "platform/term/keyscript.h"
#include "platform/term/keysource.h"
#include "platform/term/screenlog.h"
#include "platform/term/terminal.h"

namespace program {
namespace {

int Fail(const std::string& message, bool usage) {
  Say(message);
  if (usage) std::fputs(Usage().c_str(), stderr);
  return kExitBadOptions;
}

bool MakeDirs(const std::string& path) {
  std::string so_far;
  for (size_t i = 0; i <= path.size(); ++i) {
    if (i == path.size() || (path[i] == '/' && i > 0)) {
      so_far = path.substr(0, i);
      if (::mkdir(so_far.c_str(), 0755) != 0 && errno != EEXIST) return false;
    }
  }
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// What the command line asks for, once it has proved good.
struct Request {
  Options opt;
  std::unique_ptr<term::QueueKeySource> script;
};

// The options, the key script and the terminal check; a run that ends here
// (help, version, a bad option) gets its exit code.
std::optional<int> ReadRequest(int argc, char** argv, Request& req) {
  std::vector<std::string> args(argv + 1, argv + argc);
  Parsed parsed = ParseOptions(args);
  if (!parsed.error.empty()) return Fail(parsed.error, parsed.usage);
  req.opt = std::move(parsed.options);
  const Options& opt = req.opt;
  if (opt.help) {
    std::fputs(Usage().c_str(), stdout);
    return 0;
  }
  if (opt.version) {
    std::puts("qinstall " QI_VERSION " (Quorvane II Installer V1.00ML4 for Linux terminals)");
    return 0;
  }
  if (opt.restore) return std::nullopt;  // no keys and no terminal
  if (opt.keys) {
    term::Script s = term::ParseScript(*opt.keys);
    if (!s.error.empty()) return Fail("bad key script: " + s.error, false);
    req.script = std::make_unique<term::QueueKeySource>(std::move(s.keys));
  }
  if (std::string why = term::CheckTerminal(STDIN_FILENO, STDOUT_FILENO); !why.empty())
    return Fail(why, false);
  return std::nullopt;
}

// The drives of --drive are mounted at once. Without any, C: and A: are
// folders of the user's data directory, planned here and made on first use
// once the log is open.
std::string MountDrives(dos::System& sys, const Options& opt,
                        std::vector<dos::DriveConfig>& defaults) {
  std::string home;
  if (std::string err = MountGivenOrFindHome(sys, opt, home); !err.empty() || home.empty())
    return err;
  for (char letter : {'C', 'A'}) {
    dos::DriveConfig d;
    d.letter = letter;
    d.host_dir = host::JoinPath(home, std::string(1, static_cast<char>(letter - 'A' + 'a')));
    d.implicit = true;
    defaults.push_back(d);
  }
  return "";
}

// The log is the first thing made on disk, once every option has proved good.
std::string OpenScreenLog(term::ScreenLog& log, const Options& opt) {
  if (!opt.screen_log.empty() && !log.Open(opt.screen_log))
    return "--screen-log: cannot open " + opt.screen_log + ": " + std::strerror(errno);
  return "";
}

std::string MountDefaultDrives(dos::System& sys, const std::vector<dos::DriveConfig>& defaults) {
  for (const auto& d : defaults) {
    struct stat st {};
    if (::stat(d.host_dir.c_str(), &st) != 0) {
      if (!MakeDirs(d.host_dir))
        return "cannot make the drive folder " + d.host_dir + ": " + std::strerror(errno);
      Say("made " + d.host_dir + " for drive " + d.letter + ":");
    }
    std::string err = sys.Mount(d);
    if (!err.empty()) return err;
  }
  return "";
}

// The start directory, the environment and the country the program finds.
std::string SetUpStart(dos::System& sys, const Options& opt) {
  char cwd[4096];
  if (!::getcwd(cwd, sizeof cwd)) return "cannot read the current directory";
  if (std::string err = MapStartDirectory(sys, cwd); !err.empty()) return err;
  for (const auto& [name, value] : opt.env) sys.SetEnv(name, value);
  sys.SetCountry(opt.country ? opt.country : CountryFromEnvironment());
  return "";
}

// The guards of a run. Each undoes in its destructor what it set up, and
// they are declared in the order they were set up, so every way out of the
// body releases them the same way: the console's attachments, the page
// hooks, the terminal, the DOS layer.
struct NoCopy {
  NoCopy() = default;
  NoCopy(const NoCopy&) = delete;
  NoCopy& operator=(const NoCopy&) = delete;
};

struct InstalledSystem : NoCopy {
  explicit InstalledSystem(dos::System& sys) { dos::Install(&sys); }
  ~InstalledSystem() { dos::Install(nullptr); }
};

// The terminal, taken only with the signal handlers already in place; there
// is none when standard input and output are no terminal.
struct TakenTerminal : NoCopy {
  TakenTerminal() {
    term::InstallSignalHandlers();
    terminal = term::Terminal::Open(STDIN_FILENO, STDOUT_FILENO, "qinstall");
  }
  ~TakenTerminal() {
    if (terminal) terminal->Restore();
  }
  std::unique_ptr<term::Terminal> terminal;
};

// The visible display page leaves page 0 and comes back: the terminal is
// handed over and taken back.
struct PageHooksSet : NoCopy, dos::System::PageHooks {
  PageHooksSet(dos::System& sys, term::Terminal* terminal) : sys_(sys), terminal_(terminal) {
    if (terminal_) sys_.SetPageHooks(this);
  }
  ~PageHooksSet() override { sys_.SetPageHooks(nullptr); }
  void Suspend() override { terminal_->Suspend(); }
  void Resume() override { terminal_->Resume(); }
  dos::System& sys_;
  term::Terminal* terminal_;
};

// The keys, the terminal as the display and the log as the observer of key
// waits; released display first and keys last.
struct ConsoleAttached : NoCopy {
  ConsoleAttached(console::Console& console, console::KeySource* keys, term::Terminal* terminal,
                  term::ScreenLog& log)
      : console_(console) {
    console_.Attach(keys);
    if (terminal) console_.Attach(static_cast<console::Display*>(terminal));
    if (log.IsOpen()) console_.Attach(static_cast<console::WaitObserver*>(&log));
  }
  ~ConsoleAttached() {
    console_.Attach(static_cast<console::Display*>(nullptr));
    console_.Attach(static_cast<console::WaitObserver*>(nullptr));
    console_.Attach(static_cast<console::KeySource*>(nullptr));
  }
  console::Console& console_;
};

// The keys come from the script of --keys, else from standard input: the
// terminal's keys when it is the terminal, else its bytes as they are, also
// while the screen is drawn on a terminal. Without a script, the end of
// standard input is what ends the run.
console::KeySource* ChooseKeys(term::QueueKeySource* script, term::Terminal* terminal,
                               std::unique_ptr<term::FdKeySource>& stdin_keys,
                               console::Console& console) {
  if (script) {
    console.SetEndMessage("qinstall: key script ended");
    return script;
  }
  console.SetEndMessage("qinstall: standard input ended");
  if (terminal && terminal->Keys()) return terminal->Keys();
  stdin_keys = std::make_unique<term::FdKeySource>(STDIN_FILENO);
  return stdin_keys.get();
}

struct Outcome {
  int code = 0;
  std::string message;
  std::vector<std::string> notes;  // the program's own lines, CP437
};

Outcome RunBody(void (*body)()) {
  Outcome out;
  try {
    body();
  } catch (const base::ProgramExit& e) {
    out.code = e.code;
    out.message = e.message;
    out.notes = e.notes;
  } catch (const std::exception& e) {
    out.code = kExitInternalError;
    out.message = std::string("qinstall: internal error: ") + e.what();
  }
  return out;
}

// The program's files closed and its last screen in the log, while the
// console is still attached.
void EndRun(dos::System& sys, console::Console& console, term::ScreenLog& log, Outcome& outcome) {
  const int code = outcome.code;
  sys.CloseAll();
  if (std::string err = sys.FlushImages(); !err.empty()) outcome.notes.push_back(err);
  console.Flush();
  if (log.IsOpen()) log.WriteExit(code, console.cells());
  log.Close();
}

// Named once the terminal is back, where it stays readable; the run keeps
// its own exit code.
void ReportRun(const term::ScreenLog& log, const Options& opt, const HostedSystem& hosted,
               const Outcome& outcome) {
  const dos::System& sys = hosted.sys();
  if (log.Failed())
    Say("--screen-log: cannot write " + opt.screen_log + ": " + std::strerror(log.Error()));
  for (const std::string& note : sys.Notes()) Say(cp437::EncodeUtf8(note));
  for (const std::string& note : outcome.notes) Say(cp437::EncodeUtf8(note));
  if (!outcome.message.empty())
    std::fprintf(stderr, "%s\n", base::Printable(outcome.message).c_str());
  hosted.ReportFaults("qinstall");
}

}  // namespace

int RunQinstall(int argc, char** argv, void (*body)(), int (*restore)()) {
  Request req;
  if (std::optional<int> code = ReadRequest(argc, argv, req)) return *code;
  const Options& opt = req.opt;
  if (opt.restore)
    return restore ? RunRestore(opt, restore)
                   : Fail("--restore is not part of this program", false);

  HostedSystem hosted;
  if (!hosted.error().empty()) return Fail(hosted.error(), false);
  dos::System& sys = hosted.sys();
  std::vector<dos::DriveConfig> defaults;
  if (std::string err = MountDrives(sys, opt, defaults); !err.empty()) return Fail(err, false);
  term::ScreenLog log;
  if (std::string err = OpenScreenLog(log, opt); !err.empty()) return Fail(err, false);
  if (std::string err = MountDefaultDrives(sys, defaults); !err.empty()) return Fail(err, false);
  if (std::string err = SetUpStart(sys, opt); !err.empty()) return Fail(err, false);
  for (const std::string& note : opt.notes) Say(note);  // what --conf passed over

  Outcome outcome;
  std::unique_ptr<term::FdKeySource> stdin_keys;
  {
    InstalledSystem installed(sys);
    console::Console& console = console::TheConsole();
    console.Reset();
    TakenTerminal taken;
    term::Terminal* terminal = taken.terminal.get();
    PageHooksSet hooks(sys, terminal);
    ConsoleAttached attached(console, ChooseKeys(req.script.get(), terminal, stdin_keys, console),
                             terminal, log);
    outcome = RunBody(body);
    EndRun(sys, console, log, outcome);
  }
  ReportRun(log, opt, hosted, outcome);
  return outcome.code;
}

}  // namespace program
