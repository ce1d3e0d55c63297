// qinstall's options: parsing them and the usage text.
#include "platform/program/options.h"

#include <cstdio>
#include <string>
#include <utility>

#include "platform/base/printable.h"
#include "platform/dos/dospath.h"
#include "platform/host/hostfs.h"
#include "platform/program/drive_option.h"
#include "platform/program/option_file.h"

namespace program {

// The text repeats rules that are coded elsewhere, such as the 1 MiB of kOptionFileCap, the
// suffixes of ParseSize and the options that ParseOptions lets go with --restore, so a change
// there needs one here.
std::string Usage() {
  return "Usage: qinstall [OPTION]...\n"
         "Installs Quorvane II from the current directory, as the DOS installer does.\n"
         "\n"
         "  --drive L=DIR[,size=N][,readonly]\n"
         "                       map DOS drive L: to the host directory DIR (repeatable,\n"
         "                       each letter once); size=N caps its contents at N bytes\n"
         "                       (K, M suffixes), readonly refuses every change\n"
         "  --drive L=IMAGE[,partition=N][,readonly]\n"
         "                       map it to the FAT volume of a raw disk or floppy image\n"
         "                       (partition 1-4 primary, 5.. logical; default the first)\n"
         "  --conf FILE          take the drives from the mount and imgmount lines of\n"
         "                       the [autoexec] section of FILE, a configuration of\n"
         "                       DOSBox, DOSBox-X or DOSBox Staging (no line is run;\n"
         "                       what is passed over is named on stderr); a --drive\n"
         "                       overrides the file's drive of its letter\n"
         "  --country N          the DOS country code (default: from the locale)\n"
         "  --env NAME=VALUE     set a variable of the DOS environment (repeatable; a\n"
         "                       name given again takes the later value, as SET does)\n"
         "  --keys SCRIPT        take the keys from SCRIPT instead of the terminal\n"
         "  --keys-file FILE     the same, the script read from FILE (a regular file or\n"
         "                       a pipe, at most 1 MiB)\n"
         "  --screen-log FILE    append a snapshot of the screen at every key wait\n"
         "  --restore            put C:\\CONFIG.SYS and C:\\AUTOEXEC.BAT back from their\n"
         "                       backups in C:\\QUORVANE.CFG, as RESTORE.BAT does, and\n"
         "                       remove the backups; no screen (only --drive and --conf\n"
         "                       go with it)\n"
         "  --help, --version    show this help or the version and exit\n"
         "\n"
         "--country, --keys or --keys-file, and --screen-log are taken once each.\n"
         "Without --drive, C: and A: are the folders c and a of $QINSTALL_HOME, else of\n"
         "${XDG_DATA_HOME:-$HOME/.local/share}/qinstall (absolute paths only).\n"
         "Key scripts: every character is its key;\n"
         "\\r Enter, \\b Backspace, \\e Esc, \\t Tab, \\\\ \\, \\< <, \\xHH a code,\n"
         "<Left> <Right> <Up> <Down> <Home> <End> <PgUp> <PgDn> <Ins> <Del> <F1>..<F12>,\n"
         "<Break> Ctrl-Break.\n"
         "\n"
         "The current directory, when it lies outside every --drive, is the first free\n"
         "letter from D:, read-only like a CD-ROM; a --drive that holds it is writable.\n"
         "Menu option 1 runs FORMAT only from a directory of the DOS PATH (--env\n"
         "PATH=...) on a drive given with --drive, and only an ELF program or a #!\n"
         "script with an execute bit; any other is not run, and named on stderr.\n"
         "\n"
         "Exit codes: 0 done, 1 the settings directory could not be made, 2 bad\n"
         "options, 3 the key script (or standard input) ran out, 4 an installation\n"
         "or the startup files did not finish (stderr says why), 255 Ctrl-Break,\n"
         "70 an internal error. --restore: 0 done, 1 nothing to restore, 5 a backup\n"
         "could not be copied back or removed (the backups are kept).\n";
}

namespace {

// A mistake in the options themselves: the usage follows the message.
void Wrong(Parsed& p, std::string message) {
  // A set error ends the loop of ParseOptions, so the first mistake is the one reported.
  p.error = std::move(message);
  p.usage = true;
}

void TakeCountry(const std::string& value, Parsed& p) {
  if (p.options.country) return Wrong(p, "--country given twice");
  // Five digits at most keep std::stol from throwing for a number out of range, and `ok` is tested
  // first below because stol also throws on text without a number. 65535 passes; 65536 and 99999
  // fail on their value.
  bool ok = !value.empty() && value.size() <= 5;
  for (char c : value) ok = ok && c >= '0' && c <= '9';
  if (!ok || std::stol(value) > 65535)
    return Wrong(p, "--country needs a number from 0 to 65535, got '" + value + "'");
  p.options.country = static_cast<uint16_t>(std::stol(value));
}

// The same name again replaces its value, as SET does.
void TakeEnv(const std::string& value, Parsed& p) {
  // Only the first = separates: A=B=C gives A and B=C, and A= gives an empty value. An = at
  // position 0 leaves no name and is refused.
  auto eq = value.find('=');
  if (eq == 0 || eq == std::string::npos)
    return Wrong(p, "--env needs NAME=VALUE, got '" + value + "'");
  // Pairs are appended in the order given, without a search for an earlier one of the name, so the
  // list may hold a name twice, the later value last.
  p.options.env.emplace_back(value.substr(0, eq), value.substr(eq + 1));
}

void TakeKeys(const std::string& arg, const std::string& value, bool& keys_given, Parsed& p) {
  // A flag of its own records that either option came, so an empty script counts as given too.
  // ParseOptions asks the flag again for --restore.
  if (keys_given) return Wrong(p, "only one of --keys and --keys-file may be given, once");
  keys_given = true;
  if (arg == "--keys") {
    p.options.keys = value;
    return;
  }
  std::string text;
  // A file that cannot be read is no mistake in how the option is written, so p.usage is left
  // alone here.
  p.error = ReadOptionFile("--keys-file: ", value, text);
  if (!p.error.empty()) return;
  // Line ends in the file are only there to keep it readable.
  std::string script;
  // Real line breaks are dropped, so the lines a and b give the script ab. An Enter written as a
  // backslash and an r is two ordinary characters and stays.
  for (char c : text)
    if (c != '\n' && c != '\r') script += c;
  p.options.keys = script;
}

void TakeScreenLog(const std::string& value, Parsed& p) {
  // An empty string stands for no screen log, here and in the --restore test, so an empty name has
  // to be refused below.
  if (!p.options.screen_log.empty()) return Wrong(p, "--screen-log given twice");
  if (value.empty()) return Wrong(p, "--screen-log needs a file name");
  p.options.screen_log = value;
}

}  // namespace

void Say(const std::string& message) {
  // The message is an argument and not the format, so a % in a file name is not read as a
  // conversion.
  std::fprintf(stderr, "qinstall: %s\n", base::Printable(message).c_str());
}

// Walks the arguments once and stops at the first error; only then are the drives of --conf added
// and the options checked against --restore. --help and --version merely set a flag, so a wrong
// option after them is still an error.
Parsed ParseOptions(const std::vector<std::string>& args) {
  Parsed p;
  Options& o = p.options;
  bool keys_given = false;
  for (size_t i = 0; i < args.size() && p.error.empty(); ++i) {
    std::string arg = args[i];
    std::string value;
    // Cuts `arg` down to the bare name for the comparisons below; args[i] keeps the whole argument
    // for the message about an unknown option.
    const bool has_value = SplitJoinedValue(arg, value);
    auto need_value = [&]() -> bool {
      if (has_value) return true;
      if (i + 1 >= args.size()) {
        Wrong(p, "option " + arg + " needs a value");
        return false;
      }
      // The next argument is taken whatever it looks like, so --keys --restore makes --restore the
      // script. Moving i on keeps the loop from reading the value as an option.
      value = args[++i];
      return true;
    };
    // --help and --version may be repeated; --drive and --env are repeatable
    // by nature; every other option is taken once.
    if (arg == "--help" && !has_value) {
      o.help = true;
    } else if (arg == "--version" && !has_value) {
      o.version = true;
    } else if (arg == "--drive" || arg == "--conf") {
      // Take may write p.usage on success as well, which does no harm: an earlier mistake would
      // have ended the loop before this call.
      if (need_value()) p.error = o.Take(arg, value, p.usage);
    } else if (arg == "--country") {
      if (need_value()) TakeCountry(value, p);
    } else if (arg == "--env") {
      if (need_value()) TakeEnv(value, p);
    } else if (arg == "--keys" || arg == "--keys-file") {
      if (need_value()) TakeKeys(arg, value, keys_given, p);
    } else if (arg == "--screen-log") {
      if (need_value()) TakeScreenLog(value, p);
    } else if (arg == "--restore" && !has_value) {
      if (o.restore) Wrong(p, "--restore given twice");
      o.restore = true;
    } else {
      // Options without a value end here too when one is joined to them, as in --help=1.
      Wrong(p, "unknown option: " + args[i]);
    }
  }
  // A --drive overrides the file's drive of its letter, wherever it stands.
  if (p.error.empty()) p.error = o.Finish();
  // The restore has no screen, no keys and no DOS program: the options of a
  // run would do nothing with it.
  if (p.error.empty() && o.restore &&
      (o.country || !o.env.empty() || keys_given || !o.screen_log.empty()))
    Wrong(p, "--restore takes no --country, --env, --keys, --keys-file or --screen-log");
  return p;
}

}  // namespace program
