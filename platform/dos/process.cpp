// The DOS environment, program execution, the country query and the display
// page.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/dos/dos.h"
#include "platform/dos/dospath.h"
#include "platform/dos/impl.h"
#include "platform/host/hostfs.h"
#include "platform/host/spawn.h"

namespace dos {
namespace {

// What the country information block says for the countries the installer
// knows by name; everything else gets the European defaults.
struct CountryInfo {
  uint16_t code;
  uint16_t date_format;  // 0 month-day-year, 1 day-month-year, 2 year-month-day
  const char* currency;  // CP437
  char thousands, decimal, date_sep, time_sep;
  uint8_t time_format;  // bit 0: 24-hour clock
};
constexpr CountryInfo kCountries[] = {
    {1, 0, "$", ',', '.', '-', ':', 0},   {44, 1, "\x9c", ',', '.', '/', ':', 1},
    {49, 1, "DM", '.', ',', '.', '.', 1}, {33, 1, "F", ' ', ',', '.', ':', 1},
    {31, 1, "f", '.', ',', '-', ':', 1},  {81, 2, "\x9d", ',', '.', '-', ':', 1},
};

// Whether the program lies in a directory of the DOS PATH: some entry,
// joined with the program's name as the file search joins them, names the
// same file. Empty entries name no directory: a program that only the
// search of the name itself found in the current directory is not along it.
bool AlongPath(System& sys, const Resolved& program) {
  std::string name = program.dos_path.substr(program.dos_path.rfind('\\') + 1);
  std::string list = sys.GetEnv("PATH");
  for (size_t start = 0; start <= list.size();) {
    size_t end = std::min(list.find(';', start), list.size());
    std::string dir = list.substr(start, end - start);
    start = end + 1;
    if (dir.empty()) continue;
    if (dir.back() != '\\' && dir.back() != ':') dir += '\\';
    Resolved entry = sys.Resolve(dir + name);
    if (entry.error == kOk && entry.dos_path == program.dos_path) return true;
  }
  return false;
}

// Whether the file starts as a Linux program ("\x7fELF") or a script that
// names its interpreter ("#!"). Nothing else is handed to the host, which
// might pass it on to an interpreter registered for its kind (binfmt_misc).
// Read through the host file system like every other file.
bool RunnableHeader(HostFs& fs, const std::string& host_path) {
  int fd = -1;
  if (fs.Open(host_path, OpenMode::kRead, fd) != 0) return false;
  char head[4] = {};
  size_t got = 0;
  while (got < sizeof head) {
    size_t done = 0;
    if (fs.Read(fd, head + got, sizeof head - got, done) != 0 || done == 0) break;
    got += done;
  }
  fs.Close(fd);
  std::string_view h(head, got);
  return h == std::string_view(
                  "\x7f"
                  "ELF",
                  4) ||
         h.starts_with("#!");
}

// Why a host program cannot start here, with the DOS code of the refusal;
// null when it may. A host program runs only where the user pointed at it;
// anything else cannot start here, as a DOS program that finds too little
// memory.
const char* Refusal(System& sys, HostFs& fs, const Resolved& r, bool implicit, uint16_t& code) {
  code = kAccessDenied;
  if (implicit) return "on a drive not given with --drive";
  if (!AlongPath(sys, r)) return "in no directory of the DOS PATH";
  code = kInvalidFormat;
  HostStat st;
  if (fs.Stat(r.host_path, st) != 0 || st.type != HostType::kFile || !st.executable)
    return "not executable on the host";
  if (!RunnableHeader(fs, r.host_path)) return "neither a Linux program nor a #! script";
  code = kOk;
  return nullptr;
}

// The program's arguments: its host path, then the words of the tail.
std::vector<std::string> Arguments(const std::string& program, std::string_view tail) {
  std::vector<std::string> args{program};
  std::string word;
  for (char c : tail) {
    if (c == ' ' || c == '\t') {
      if (!word.empty()) args.push_back(word);
      word.clear();
    } else {
      word += c;
    }
  }
  if (!word.empty()) args.push_back(word);
  return args;
}

// The program's environment: this process's own, and the host directory of
// each mapped drive as QINSTALL_DRIVE_<letter>; for a drive on a disk image,
// the image file, and the volume's byte offset in it as
// QINSTALL_DRIVE_<letter>_OFFSET (what mtools takes as "FILE@@OFFSET").
std::vector<std::string> ChildEnvironment(const System& sys) {
  std::vector<std::string> env;
  for (std::string& e : host::Environment()) {
    if (e.compare(0, 15, "QINSTALL_DRIVE_") == 0) continue;
    env.push_back(std::move(e));
  }
  for (const auto& [letter, root] : sys.MappedDrives()) {
    const std::string name = std::string("QINSTALL_DRIVE_") + letter;
    std::string file;
    int64_t offset = 0;
    if (sys.DriveImage(letter, file, offset)) {
      env.push_back(name + "=" + file);
      env.push_back(name + "_OFFSET=" + std::to_string(offset));
    } else {
      env.push_back(name + "=" + root);
    }
  }
  return env;
}

struct ChildRun {
  bool piped = true;      // false: it could not even be tried
  uint16_t result = kOk;  // the DOS code of the start
  int exit_code = 0;      // of a program that started
};

// Runs a host program in `cwd` (none: where this process is) and waits for
// it to end; the DOS code of a start that failed.
ChildRun RunChild(std::vector<std::string> args, std::vector<std::string> env,
                  const std::string& cwd) {
  host::ProgramRun ran = host::RunProgram(std::move(args), std::move(env), cwd);
  ChildRun run;
  run.piped = ran.tried;
  run.exit_code = ran.exit_code;
  if (!ran.forked)
    run.result = kNotEnoughMemory;
  else if (ran.start_error != kOk)
    run.result = ran.start_error == ENOENT    ? kFileNotFound
                 : ran.start_error == ENOEXEC ? kInvalidFormat
                                              : kAccessDenied;
  return run;
}

}  // namespace

void System::SetEnv(std::string name, std::string value) {
  name = UpperAscii(name);
  for (auto& [n, v] : env_) {
    if (n == name) {
      v = std::move(value);
      return;
    }
  }
  env_.emplace_back(std::move(name), std::move(value));
}

std::string System::GetEnv(std::string_view name) const {
  std::string key = UpperAscii(name);
  for (const auto& [n, v] : env_)
    if (n == key) return v;
  return "";
}

std::optional<uint16_t> System::Country(uint8_t* info) const {
  if (!country_) return std::nullopt;
  if (info) {
    CountryInfo ci{*country_, 1, "", '.', ',', '.', ':', 1};
    for (const auto& c : kCountries)
      if (c.code == *country_) ci = c;
    std::memset(info, 0, 34);
    info[0] = static_cast<uint8_t>(ci.date_format);
    info[1] = static_cast<uint8_t>(ci.date_format >> 8);
    std::strncpy(reinterpret_cast<char*>(info + 2), ci.currency, 4);
    info[7] = static_cast<uint8_t>(ci.thousands);
    info[9] = static_cast<uint8_t>(ci.decimal);
    info[11] = static_cast<uint8_t>(ci.date_sep);
    info[13] = static_cast<uint8_t>(ci.time_sep);
    info[15] = 0;  // currency symbol before the amount
    info[16] = 2;  // digits after the decimal separator
    info[17] = ci.time_format;
    info[22] = ',';  // list separator
  }
  return country_;
}

void System::SetActivePage(uint8_t page) {
  if (page > 7 || page == active_page_) return;
  bool was_shown = active_page_ == 0;
  active_page_ = page;
  if (!page_hooks_) return;
  if (was_shown) {
    page_hooks_->Suspend();
  } else if (page == 0) {
    page_hooks_->Resume();
  }
}

void System::Exec(std::string_view path, std::string_view tail) {
  Resolved r = Resolve(path);
  if (r.error || !r.exists || r.is_dir) {
    last_exit_code_ = 0;
    SetResult(r.error ? r.error : uint16_t{kFileNotFound});
    return;
  }
  last_exit_code_ = 0;
  uint16_t refused = 0;
  if (const char* why = Refusal(*this, fs_, r, impl_->DriveOf(r.drive).implicit, refused)) {
    notes_.push_back("not run: " + r.dos_path + " (" + why + ")");
    SetResult(refused);
    return;
  }
  Resolved cwd = Resolve(GetDir());
  // A directory inside an image is no host directory: the program starts
  // where this process is.
  if (images_->OnImage(cwd.host_path)) cwd.host_path.clear();
  std::vector<std::string> args = Arguments(r.host_path, tail);
  std::vector<std::string> env = ChildEnvironment(*this);
  // The program may write the images (FORMAT on a floppy image): they are
  // written out and let go while it runs, and read afresh after it.
  if (std::string err = images_->Release(); !err.empty()) {
    notes_.push_back("not run: " + r.dos_path + " (" + err + ")");
    images_->Resume();
    SetResult(kAccessDenied);
    return;
  }

  // The child gets the terminal in its normal state; when the installer's
  // page is still the visible one, it is handed over for the run.
  bool hand_over = active_page_ == 0 && page_hooks_;
  if (hand_over) page_hooks_->Suspend();
  ChildRun run = RunChild(std::move(args), std::move(env), cwd.host_path);
  last_exit_code_ = run.exit_code;
  if (hand_over) page_hooks_->Resume();
  std::string resumed = images_->Resume();
  if (!resumed.empty()) notes_.push_back(resumed);
  if (!run.piped) {
    SetResult(kNotEnoughMemory);
    return;
  }
  // The program may have written to the drives behind the layer's back.
  RecountDrives();
  SetResult(run.result);
}

}  // namespace dos
