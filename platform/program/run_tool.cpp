// Running a program of the command line without a screen: on the host's
// current directory, or on the drives of its --drive options.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/base/cp437.h"
#include "platform/base/printable.h"
#include "platform/dos/dos.h"
#include "platform/program/drive_option.h"
#include "platform/program/entry.h"
#include "platform/program/hosted_system.h"

namespace program {
namespace {

// The command line: the leading --drive, --conf and --cd options, as
// name and value, then the program's own arguments.
struct ToolArgs {
  std::vector<std::pair<std::string, std::string>> options;
  std::vector<std::string> rest;
};

// The first argument that is none of those options and everything after it
// are the program's own. Nothing is looked at but the arguments themselves.
// "" or what is wrong.
std::string SplitToolArgs(const std::vector<std::string>& args, ToolArgs& out) {
  size_t i = 0;
  for (; i < args.size(); ++i) {
    std::string name = args[i], value;
    const bool joined = SplitJoinedValue(name, value);
    if (name != "--drive" && name != "--conf" && name != "--cd") break;
    if (!joined) {
      if (i + 1 == args.size()) return name + " needs a value";
      value = args[++i];
    }
    out.options.emplace_back(name, value);
  }
  out.rest.assign(args.begin() + static_cast<std::ptrdiff_t>(i), args.end());
  return "";
}

// With the drives of --drive and --conf.
struct ToolOptions : DriveOptions {
  std::string cd;  // a DOS directory, "" for none
};

// Takes the options in order, then the drives of --conf. "" or what is
// wrong.
std::string TakeToolOptions(const ToolArgs& args, ToolOptions& out) {
  for (const auto& [name, value] : args.options) {
    if (name == "--cd") {
      if (!out.cd.empty()) return "--cd given twice";
      if (value.empty()) return "--cd needs a DOS directory";
      out.cd = value;
      continue;
    }
    bool usage = false;
    if (std::string err = out.Take(name, value, usage); !err.empty()) return err;
  }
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
            const std::function<std::optional<int>(const std::vector<std::string>&)>& refuse,
            const std::function<int(const std::vector<std::string>&)>& body) {
  auto fail = [&](const std::string& err) {
    std::fprintf(stderr, "%s: %s\n", program, base::Printable(err).c_str());
    return failed;
  };
  ToolArgs split;
  if (std::string err = SplitToolArgs(args, split); !err.empty()) return fail(err);
  // Arguments the program refuses touch nothing: no option's folder or file
  // is looked at.
  if (std::optional<int> code = refuse(split.rest)) return *code;
  ToolOptions opt;
  if (std::string err = TakeToolOptions(split, opt); !err.empty()) return fail(err);
  return RunWithoutScreen({
      .program = program,
      .failed = failed,
      .mount = [&opt](dos::System& sys) { return SetUpDrives(sys, opt); },
      .notes = opt.notes,
      .body = [&] { return body(split.rest); },
      .unwritten = [failed](int) { return failed; },
      .dos_notes = true,
  });
}

}  // namespace program
