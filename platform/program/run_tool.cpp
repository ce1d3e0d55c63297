// Running a program of the command line without a screen: on the host's
// current directory, or on the drives of its --drive options.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/base/cp437.h"
#include "platform/base/printable.h"
#include "platform/dos/dos.h"
#include "platform/program/drive_option.h"
#include "platform/program/entry.h"
#include "platform/program/hosted_system.h"

namespace program {
namespace {

// With the drives of --drive and --conf.
struct ToolOptions : DriveOptions {
  std::string cd;  // a DOS directory, "" for none
  std::vector<std::string> rest;
};

// Takes the leading --drive, --conf and --cd options; the first other
// argument and everything after it are the program's own. "" or what is
// wrong.
std::string TakeToolOptions(const std::vector<std::string>& args, ToolOptions& out) {
  size_t i = 0;
  for (; i < args.size(); ++i) {
    std::string name = args[i], value;
    const bool joined = SplitJoinedValue(name, value);
    if (name != "--drive" && name != "--conf" && name != "--cd") break;
    if (!joined) {
      if (i + 1 == args.size()) return name + " needs a value";
      value = args[++i];
    }
    if (name == "--cd") {
      if (!out.cd.empty()) return "--cd given twice";
      if (value.empty()) return "--cd needs a DOS directory";
      out.cd = value;
      continue;
    }
    bool usage = false;
    if (std::string err = out.Take(name, value, usage); !err.empty()) return err;
  }
  out.rest.assign(args.begin() + static_cast<std::ptrdiff_t>(i), args.end());
  return out.Finish();
}

// Maps the drives and chooses the current directory: the host's current
// directory as C: without --drive; else the drives given, C: (or the first
// given) current. --cd then changes to its directory and makes its drive
// the current one.
std::string SetUpDrives(dos::System& sys, const ToolOptions& opt) {
  if (opt.drives.empty()) {
    std::string cwd;
    if (char* p = ::getcwd(nullptr, 0)) {
      cwd = p;
      std::free(p);
    } else {
      return "current directory: cannot be read";
    }
    if (std::string e = sys.Mount({'C', cwd, -1, false}); !e.empty()) return e;
    sys.SetCurrentDrive('C');
  } else {
    if (std::string e = MountGiven(sys, opt.drives, opt.conf_lines); !e.empty()) return e;
    sys.SetCurrentDrive(sys.IsMapped('C') ? 'C' : opt.drives.front().letter);
  }
  if (opt.cd.empty()) return "";
  const std::string dir = cp437::DecodeUtf8(opt.cd);
  dos::Resolved r = sys.Resolve(dir);
  if (r.error || !r.exists || !r.is_dir) return "--cd " + opt.cd + ": no such directory";
  sys.SetCurrentDrive(r.drive);
  sys.ChDir(r.dos_path);
  if (sys.IOResult() != 0) return "--cd " + opt.cd + ": cannot change into it";
  return "";
}

}  // namespace

int RunTool(const char* program, const std::vector<std::string>& args, int failed,
            const std::function<int(const std::vector<std::string>&)>& body) {
  ToolOptions opt;
  if (std::string err = TakeToolOptions(args, opt); !err.empty()) {
    std::fprintf(stderr, "%s: %s\n", program, base::Printable(err).c_str());
    return failed;
  }
  return RunWithoutScreen({
      .program = program,
      .failed = failed,
      .mount = [&opt](dos::System& sys) { return SetUpDrives(sys, opt); },
      .notes = opt.notes,
      .body = [&] { return body(opt.rest); },
      .unwritten = [failed](int) { return failed; },
      .dos_notes = true,
  });
}

}  // namespace program
