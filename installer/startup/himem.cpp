// The HIMEM.SYS search and copy: a depth-first walk over drive C: in
// directory order, and the copy of the first HIMEM.SYS it meets into
// HimemDestDir.
//
// The walk must stay finite and end where it began, whatever the host tree
// looks like:
// - a subdirectory that cannot be entered (gone meanwhile, or deeper than the
//   63 characters a DOS current directory can hold) is passed over, and the
//   walk changes back up only from a directory it did enter;
// - a host symbolic link to a directory is not followed at all. The DOS layer
//   already hides links that lead back up the path, but a link to anywhere
//   else on the drive would make the walk see a subtree twice, or many times
//   over through a chain of links. An entry counts as a real subdirectory when
//   its resolved host path is the current directory's host path plus an entry
//   of the same DOS name: a link resolves to where it leads instead.
#include <string>
#include <string_view>

#include "installer/globals.h"
#include "installer/messages.h"
#include "installer/screen.h"
#include "installer/startup/startup.h"
#include "platform/console.h"
#include "platform/dos.h"
#include "platform/dospath.h"
#include "platform/hostfs.h"
#include "platform/replace.h"

namespace installer {
namespace {

// The copy goes through the whole of CopyBuffer at a time.
constexpr uint16_t kChunk = static_cast<uint16_t>(kCopyBufferSize);

// HIMEM.SYS as the walk opened it; open only until CopyFoundHimem closes it.
dos::File HimemSourceFile;

// The host path of the directory the next activation of SearchHimem walks,
// as the activation above it checked it; empty when the walk starts there
// (the activation then resolves its directory itself).
std::string EnteredHostDir;

std::string HostDirOfCurrent() {
  dos::Resolved r = dos::Sys().Resolve(".");
  return r.error == 0 && r.is_dir ? r.host_path : std::string();
}

// Whether `name`, found in the directory whose host path is `here`, is a
// subdirectory of it on the host and not a symbolic link leading elsewhere.
// Fills `host` with its host path.
bool IsRealSubdir(const std::string& name, const std::string& here, std::string& host) {
  if (here.empty()) return false;
  dos::Resolved r = dos::Sys().Resolve(name);
  if (r.error != 0 || !r.is_dir) return false;
  size_t slash = r.host_path.rfind('/');
  if (slash == std::string::npos) return false;
  std::string_view parent(r.host_path.data(), slash == 0 ? 1 : slash);
  if (parent != here) return false;
  if (dos::HostNameToDos(std::string_view(r.host_path).substr(slash + 1)) != name) return false;
  host = std::move(r.host_path);
  return true;
}

// Whether two DOS paths name one host file (same device and inode).
bool SameHostFile(std::string_view a, std::string_view b) {
  dos::Resolved ra = dos::Sys().Resolve(a), rb = dos::Sys().Resolve(b);
  if (ra.error != 0 || rb.error != 0 || !ra.exists || !rb.exists) return false;
  dos::HostStat sa, sb;
  auto& fs = dos::Sys().fs();
  return fs.Stat(ra.host_path, sa) == 0 && fs.Stat(rb.host_path, sb) == 0 && sa.dev == sb.dev &&
         sa.ino == sb.ino;
}

}  // namespace

void FetchHimem() {
  con::TheConsole().Window(1, 1, 80, 25);
  ShowStatus(Text(MsgLookingForHimem));
  dos::ChDir("C:\\");
  dos::IOResult();
  HimemFound = false;
  EnteredHostDir.clear();
  SearchHimem();
  // The walk ends in C:\ by itself; this also holds when the tree changed
  // under it and it had to stop short.
  dos::ChDir("C:\\");
  dos::IOResult();
  dos::ChDir(SourceDir);
  dos::IOResult();
}

void SearchHimem() {
  const Str255 dir = dos::GetDir(0);
  dos::IOResult();
  ShowStatus(dir, 2);

  dos::SetFileMode(0);
  dos::Reset(HimemSourceFile, "HIMEM.SYS");
  if (dos::IOResult() == 0) {
    CopyFoundHimem();
    HimemFound = true;
    return;
  }

  std::string here = std::move(EnteredHostDir);
  EnteredHostDir.clear();
  bool here_known = !here.empty();

  dos::SearchRec rec;
  uint16_t found = dos::FindFirst("*.*", dos::kAnyFile, rec);
  while (found == 0 && !HimemFound) {
    if ((rec.attr & dos::kDirectory) != 0 && !rec.name.empty() && rec.name[0] != '.') {
      if (!here_known) {
        here = HostDirOfCurrent();
        here_known = true;
      }
      std::string sub;
      if (IsRealSubdir(rec.name, here, sub)) {
        dos::ChDir(rec.name);
        if (dos::IOResult() == 0) {
          EnteredHostDir = std::move(sub);
          SearchHimem();
          EnteredHostDir.clear();
          dos::ChDir("..");
          dos::IOResult();
          // Back where this level began, or the tree changed under the walk
          // (a directory removed on the host): then this level ends, and so
          // does every level above it, instead of walking the wrong place.
          if (!(dos::GetDir(0) == dir.str())) return;
        }
      }
    }
    found = dos::FindNext(rec);
  }
}

void CopyFoundHimem() {
  ShowStatus(Text(MsgCopyHimemTo) + HimemDestDir);
  const std::string dest = HimemDestDir + "\\HIMEM.SYS";

  dos::SetFileMode(2);
  // A HIMEM.SYS that an earlier run left in the destination is met first by
  // a later walk; cutting it to copy it onto itself would lose it.
  // The copy goes to a scratch file beside it and takes the place of the
  // destination only once whole and on the disk, so a failed read, a full
  // disk or a power cut neither leaves half a driver behind nor cuts one
  // that an earlier run left there.
  dos::Replacement out;
  if (!SameHostFile("HIMEM.SYS", dest) && out.Begin(dest) == 0) {
    bool good = true;
    uint16_t got = 0;
    do {
      got = dos::BlockRead(HimemSourceFile, CopyBuffer, kChunk);
      // A failed read would fail again at the same place for ever.
      if (dos::IOResult() != 0) {
        good = false;
        break;
      }
      uint16_t put = dos::BlockWrite(out.file(), CopyBuffer, got);
      if (dos::IOResult() != 0 || put != got) {
        good = false;
        break;
      }
      // A read that brings nothing before the end would repeat as well.
    } while (got > 0 && !dos::Eof(HimemSourceFile));
    dos::IOResult();
    if (good)
      out.Commit();
    else
      out.Abandon();  // in place, or gone
  }
  dos::Close(HimemSourceFile);
  dos::IOResult();

  ShowStatus("");
}

}  // namespace installer
