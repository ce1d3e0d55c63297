// The copy list from a random FILES.LST: the installation's list stage
// (ReadCopyList) over a fixed distribution in D:\DIST, with C:\QUORVANE\ as
// the target. The distribution has mixed-case names, a directory of 120
// files, a link that loops back and one that leads off the drive.
//
// What must hold: no crash; at most 100 entries of at most 80 characters,
// each naming a file of the distribution that also lands inside the target;
// and the host is reached only inside the source and target directories
// (and on the way to them): every host call is checked as it is made, and
// after each input nothing outside the target has changed.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_bed.h"
#include "installer/globals.h"
#include "installer/install/install_impl.h"
#include "platform/dos/dos.h"
#include "platform/host/hostfs.h"

namespace {

namespace fs = qifuzz::fs;
using qifuzz::LexicallyInside;
using qifuzz::Require;

// Forwards to the host and checks each path before it gets there.
class GuardFs final : public host::ForwardingHostFs {
 public:
  using ForwardingHostFs::ForwardingHostFs;
  std::string source, target;     // the host directories that may be used
  std::vector<std::string> ways;  // the directories above them, for lookups

  int List(const std::string& dir, std::vector<host::HostEntry>& out) override {
    Look(dir);
    return inner_.List(dir, out);
  }
  int Stat(const std::string& path, host::HostStat& out) override {
    Look(path);
    return inner_.Stat(path, out);
  }
  int Lstat(const std::string& path, host::HostStat& out) override {
    Look(path);
    return inner_.Lstat(path, out);
  }
  int LstatIn(const std::string& dir, const std::vector<std::string>& names,
              std::vector<host::HostStat>& out, std::vector<int>& errs) override {
    for (const std::string& name : names) Look(dir + "/" + name);
    return inner_.LstatIn(dir, names, out, errs);
  }
  int RealPath(const std::string& path, std::string& out) override {
    Look(path);
    return inner_.RealPath(path, out);
  }
  int Open(const std::string& path, host::OpenMode mode, int& fd) override {
    if (mode == host::OpenMode::kRead)
      Require(InSource(path) || InTarget(path), "files are read in the source or target only");
    else
      Require(InTarget(path), "files are written in the target only");
    return inner_.Open(path, mode, fd);
  }
  int Mkdir(const std::string& path) override {
    Require(InTarget(path) && path != target, "directories are made in the target only");
    return inner_.Mkdir(path);
  }
  int Unlink(const std::string&) override {
    Require(false, "the list stage removes nothing");
    return 0;
  }
  int Rename(const std::string&, const std::string&, bool) override {
    Require(false, "the list stage renames nothing");
    return 0;
  }

 private:
  bool InSource(const std::string& p) const { return LexicallyInside(source, p); }
  bool InTarget(const std::string& p) const { return LexicallyInside(target, p); }
  void Look(const std::string& p) const {
    bool ok = InSource(p) || InTarget(p);
    for (const std::string& w : ways) ok = ok || p == w;
    Require(ok, "the host is looked at in the source or target only");
  }
};

struct Bed {
  host::PosixHostFs posix;
  GuardFs guard{posix};
  dos::System sys{guard};
  fs::path root, c, d, source, target;
  std::map<std::string, std::string> base;

  Bed() {
    root = qifuzz::TempRoot();
    c = root / "c";
    d = root / "d";
    source = d / "DIST";
    target = c / "QUORVANE";
    fs::create_directories(target);
    qifuzz::WriteHost(c / "CONFIG.SYS", "FILES=30\r\n");
    qifuzz::WriteHost(d / "OTHER.TXT", "not in the source");
    qifuzz::WriteHost(root / "outside" / "SECRET.TXT", "secret");
    for (const char* f :
         {"Q2.EXE", "q2.dat", "README.44", "Setup.Cfg", "Sound/DRV1.SYS", "Sound/drv2.Sys",
          "Sound/Deep/X.BIN", "Gfx/TITLE.PCX", "LONGDIR1/LONGDIR2/A.B"})
      qifuzz::WriteHost(source / f, f);
    for (int i = 0; i < 120; ++i) {
      char name[16];
      std::snprintf(name, sizeof name, "F%03d.DAT", i);
      qifuzz::WriteHost(source / "MANY" / name, name);
    }
    fs::create_directories(source / "Empty");
    fs::create_symlink("../../outside", source / "OUT");
    fs::create_symlink(".", source / "LOOP");
    base = qifuzz::Snapshot(root);

    guard.source = source.string();
    guard.target = target.string();
    guard.ways = {root.string(), c.string(), d.string()};
    if (!sys.Mount({'C', c.string(), -1, false}).empty()) std::abort();
    if (!sys.Mount({'D', d.string(), -1, false}).empty()) std::abort();
    dos::Install(&sys);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Bed bed;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(bed.target, ec)) fs::remove_all(e.path(), ec);
  qifuzz::WriteHost(bed.source / "FILES.LST",
                    std::string_view(reinterpret_cast<const char*>(data), size));
  bed.base["d/DIST/FILES.LST"] = "file:" + std::string(reinterpret_cast<const char*>(data), size);

  installer::ResetGlobals();
  installer::SourceDir = "D:\\DIST";
  installer::TargetDir = "C:\\QUORVANE\\";
  bed.sys.SetCurrentDrive('D');
  bed.sys.SetDriveDir('D', "DIST");
  bed.sys.SetDriveDir('C', "");

  static installer::install::CopyList list;
  Require(installer::install::ReadCopyList(list), "FILES.LST opens");
  bed.sys.IOResult();
  Require(list.count <= installer::install::kMaxFiles, "at most 100 entries");
  Require(list.total_size >= 0, "a size");
  for (int k = 1; k <= list.count; ++k) {
    const std::string& entry = list.entry[k].str();
    Require(!entry.empty() && entry.size() <= installer::install::kMaxEntry,
            "an entry of 1 to 80 characters");
    dos::Resolved from = bed.sys.Resolve(entry);
    Require(from.error == 0 && from.exists && !from.is_dir, "an entry names a file");
    Require(LexicallyInside(bed.source.string(), from.host_path), "an entry lies in the source");
    Require(LexicallyInside(bed.source.string(), fs::canonical(from.host_path).string()),
            "an entry leads into the source");
    dos::Resolved to = bed.sys.Resolve(installer::TargetDir + entry);
    if (to.error == 0)
      Require(LexicallyInside(bed.target.string(), to.host_path), "its copy lands in the target");
  }
  bed.sys.IOResult();

  // Only the target may have changed.
  auto now = qifuzz::Snapshot(bed.root);
  for (auto it = now.begin(); it != now.end();)
    it = it->first.rfind("c/QUORVANE/", 0) == 0 ? now.erase(it) : std::next(it);
  Require(now == bed.base, "nothing outside the target changes");
  return 0;
}
