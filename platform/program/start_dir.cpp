// Where the drives are: the default drives' folder and the start directory
// seen through the drive map.
#include "platform/program/start_dir.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "platform/dos/dospath.h"
#include "platform/host/hostfs.h"
#include "platform/program/options.h"

namespace program {

DriveHome DefaultDriveHome() {
  DriveHome h;
  // A relative value would put the drives wherever qinstall happens to be
  // started; as with the XDG variables, only an absolute path counts.
  auto absolute = [&](const char* name) -> std::string {
    const char* v = std::getenv(name);
    if (!v || !*v) return "";
    if (v[0] != '/') {
      h.notices.push_back(std::string(name) + " is not an absolute path and is passed over: " + v);
      return "";
    }
    return v;
  };
  const std::string no_folder = "no folder for the default drives: ";
  const std::string advice = " (give --drive, or set QINSTALL_HOME)";
  std::string dir = absolute("QINSTALL_HOME");
  if (dir.empty()) {
    std::string data = absolute("XDG_DATA_HOME");
    if (data.empty()) {
      const char* home = std::getenv("HOME");
      if (!home || !*home) {
        h.error = no_folder + "HOME is not set" + advice;
        return h;
      }
      if (home[0] != '/') {
        h.error = no_folder + "HOME is not an absolute path: " + home + advice;
        return h;
      }
      data = host::JoinPath(home, ".local/share");
    }
    dir = host::JoinPath(data, "qinstall");
  }
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  h.dir = dir;
  return h;
}

std::string MountGivenOrFindHome(dos::System& sys, const DriveOptions& given, std::string& home) {
  if (std::string err = MountGiven(sys, given.drives, given.conf_lines); !err.empty()) return err;
  if (!given.drives.empty()) return "";
  DriveHome found = DefaultDriveHome();
  for (const std::string& notice : found.notices) Say(notice);
  if (!found.error.empty()) return found.error;
  home = found.dir;
  return "";
}

std::string MapStartDirectory(dos::System& sys, const std::string& host_cwd) {
  char buf[PATH_MAX];
  if (!::realpath(host_cwd.c_str(), buf))
    return "cannot resolve the current directory: " + std::string(std::strerror(errno));
  std::string cwd = buf;
  // The drive whose root holds the directory; the deepest root wins when
  // drives are nested.
  char best = 0;
  std::string best_root;
  for (const auto& [letter, root] : sys.MappedDrives()) {
    if (host::PathInside(cwd, root) && (best == 0 || root.size() > best_root.size())) {
      best = letter;
      best_root = root;
    }
  }
  if (!best) {
    // Started outside every drive with a CD image among them: as on a
    // CD-ROM, the run starts in the CD's root (the first, if several).
    for (const auto& [letter, root] : sys.MappedDrives()) {
      if (!sys.DriveIsCd(letter)) continue;
      sys.SetCurrentDrive(letter);
      sys.SetDriveDir(letter, "");
      return "";
    }
    for (char l = 'D'; l <= 'Z'; ++l) {
      if (sys.IsMapped(l)) continue;
      // It stands for the CD-ROM the game came on: nothing is written there,
      // and nothing on it is run.
      dos::DriveConfig d;
      d.letter = l;
      d.host_dir = cwd;
      d.readonly = true;
      d.implicit = true;
      std::string err = sys.Mount(d);
      if (!err.empty()) return err;
      sys.SetCurrentDrive(l);
      sys.SetDriveDir(l, "");
      return "";
    }
    return "no free drive letter for the current directory";
  }
  std::string below = best_root == "/" ? cwd.substr(1) : cwd.substr(best_root.size());
  if (!below.empty() && below[0] == '/') below.erase(0, 1);
  std::string dos_dir;
  std::stringstream parts(below);
  for (std::string part; std::getline(parts, part, '/');) {
    if (part.empty()) continue;
    std::string name = dos::HostNameToDos(part);
    if (name.empty())
      return "the current directory is not reachable from DOS: '" + part +
             "' is not a valid 8.3 name";
    if (!dos_dir.empty()) dos_dir += '\\';
    dos_dir += name;
  }
  if (dos_dir.size() > 63)
    return "the current directory is too deep for DOS (more than 63 characters)";
  sys.SetCurrentDrive(best);
  sys.SetDriveDir(best, dos_dir);
  return "";
}

}  // namespace program
