// DOS path resolution over a fixed tree: mixed-case names, two host names for
// one DOS name, links that stay on the drive, one that leads out of it, one
// that loops back, one that dangles. The input is a list of lines: a path to
// resolve, or ">path" to change directory, or "+path" to make a directory.
// The first byte chooses the current drive and directory.
//
// What must hold: every host path handed back lies inside its drive's
// directory, by its text and where it really leads; the same operations from
// the same start give the same results again (so a second resolution of a
// path gives the same host path); a directory just made resolves as one; and
// nothing outside the drives changes; and when the host changes back behind
// the layer's back, the results are those of a fresh start again.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_bed.h"
#include "platform/dos/dos.h"
#include "platform/host/hostfs.h"

namespace {

namespace fs = qifuzz::fs;
using qifuzz::Require;

struct Bed {
  fs::path c, d, outside;
  std::string c_real, d_real;
  std::map<std::string, std::string> c_base, d_base, outside_base;

  Bed() {
    const fs::path& root = qifuzz::TempRoot();
    c = root / "c";
    d = root / "d";
    outside = root / "outside";
    qifuzz::WriteHost(c / "Games" / "Q2" / "Q2.EXE", "game");
    qifuzz::WriteHost(c / "Games" / "q2" / "OTHER.EXE", "other");  // Q2 twice on the host
    qifuzz::WriteHost(c / "Games" / "Save.Dat", "save");
    qifuzz::WriteHost(c / "DOS" / "HIMEM.SYS", "xms");
    qifuzz::WriteHost(c / "MiXeD.Txt", "mixed");
    qifuzz::WriteHost(c / "config.sys", "FILES=30\r\n");
    qifuzz::WriteHost(c / "a long host name.txt", "invisible");
    fs::create_directories(c / "EMPTY");
    qifuzz::WriteHost(outside / "SECRET.TXT", "secret");
    fs::create_directories(outside / "SUB");
    fs::create_symlink("../outside", c / "OUT");
    fs::create_symlink("../outside/SECRET.TXT", c / "SECRET.TXT");
    fs::create_symlink(outside, c / "ABSOUT");
    fs::create_symlink(".", c / "LOOP");
    fs::create_symlink("..", c / "Games" / "UP");
    fs::create_symlink("Q2/Q2.EXE", c / "Games" / "GAME.LNK");
    fs::create_symlink("nowhere", c / "DANGLE");
    fs::create_directories(d);
    fs::create_symlink("../c/DOS", d / "CDOS");  // another drive's directory
    qifuzz::WriteHost(d / "FILES.LST", "Q2.EXE\r\n");
    fs::create_directories(d / "Dist" / "Disk1");
    c_real = fs::canonical(c).string();
    d_real = fs::canonical(d).string();
    c_base = qifuzz::Snapshot(c);
    d_base = qifuzz::Snapshot(d);
    outside_base = qifuzz::Snapshot(outside);
  }

  const std::string& RealRoot(char drive) const { return drive == 'C' ? c_real : d_real; }

  // Removes what the last input made, so every input starts from the tree.
  void Restore(const fs::path& dir, const std::map<std::string, std::string>& base) {
    std::vector<fs::path> extra;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::end(it);
         it.increment(ec)) {
      if (it->is_symlink()) it.disable_recursion_pending();
      if (!base.count(fs::relative(it->path(), dir).string())) {
        extra.push_back(it->path());
        it.disable_recursion_pending();
      }
    }
    for (const fs::path& p : extra) fs::remove_all(p, ec);
  }
};

struct Op {
  char kind;  // 'r' resolve, '>' change directory, '+' make a directory
  std::string path;
};

std::vector<Op> Ops(std::string_view in) {
  std::vector<Op> ops;
  for (size_t from = 0; from <= in.size() && ops.size() < 16;) {
    size_t end = in.find('\n', from);
    std::string_view line = in.substr(from, end == std::string_view::npos ? end : end - from);
    if (!line.empty() && (line[0] == '>' || line[0] == '+'))
      ops.push_back({line[0], std::string(line.substr(1))});
    else
      ops.push_back({'r', std::string(line)});
    if (end == std::string_view::npos) break;
    from = end + 1;
  }
  return ops;
}

bool Same(const dos::Resolved& a, const dos::Resolved& b) {
  return a.error == b.error && a.drive == b.drive && a.dos_path == b.dos_path &&
         a.host_path == b.host_path && a.exists == b.exists && a.is_dir == b.is_dir &&
         a.read_only == b.read_only;
}

// What every resolution must give.
void Check(const Bed& bed, dos::System& sys, const dos::Resolved& r) {
  if (r.error != 0) return;
  Require(r.drive == 'C' || r.drive == 'D', "a mapped drive");
  Require(
      r.dos_path.size() >= 3 && r.dos_path[0] == r.drive && r.dos_path.compare(1, 2, ":\\") == 0,
      "a DOS path from its drive's root");
  const std::string root = sys.DriveHostRoot(r.drive);
  Require(qifuzz::LexicallyInside(root, r.host_path), "the host path lies inside the drive");
  std::error_code ec;
  fs::path real = r.exists ? fs::canonical(r.host_path, ec)
                           : fs::canonical(fs::path(r.host_path).parent_path(), ec);
  if (ec) return;  // changed meanwhile: nothing to compare
  Require(qifuzz::LexicallyInside(bed.RealRoot(r.drive), real.string()),
          "the host path leads inside the drive");
  if (r.exists) {
    Require(fs::is_directory(real) == r.is_dir, "a directory is one on the host");
  }
}

struct Run {
  std::vector<dos::Resolved> results;
  std::vector<std::string> dirs;
};

Run Play(const Bed& bed, dos::System& sys, const std::vector<Op>& ops, uint8_t start, bool make) {
  sys.SetDriveDir('C', "");
  sys.SetDriveDir('D', "");
  sys.SetCurrentDrive((start & 1) ? 'D' : 'C');
  static const char* const kDirs[] = {"", "GAMES", "GAMES\\Q2", "DOS"};
  sys.SetDriveDir('C', kDirs[(start >> 1) & 3]);
  Run run;
  for (const Op& op : ops) {
    if (op.kind == '>') {
      sys.ChDir(op.path);
      sys.IOResult();
      run.dirs.push_back(sys.GetDir(0));
      dos::Resolved here = sys.Resolve(run.dirs.back());
      Check(bed, sys, here);
      Require(here.error == 0 && here.exists && here.is_dir, "the current directory exists");
      continue;
    }
    if (op.kind == '+') {
      if (!make) continue;
      sys.MkDir(op.path);
      const bool made = sys.IOResult() == 0;
      dos::Resolved r = sys.Resolve(op.path);
      Check(bed, sys, r);
      if (made) Require(r.error == 0 && r.exists && r.is_dir, "a directory made is there");
      continue;
    }
    dos::Resolved r = sys.Resolve(op.path);
    sys.IOResult();
    Check(bed, sys, r);
    dos::Resolved again = sys.Resolve(op.path);
    Require(Same(r, again), "the same path resolves the same twice");
    sys.FExpand(op.path);
    run.results.push_back(std::move(r));
  }
  return run;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Bed bed;
  if (size == 0) return 0;
  const uint8_t start = data[0];
  const std::vector<Op> ops =
      Ops(std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1));

  {
    host::PosixHostFs host;
    dos::System sys(host);
    if (!sys.Mount({'C', bed.c.string(), -1, false}).empty()) std::abort();
    if (!sys.Mount({'D', bed.d.string(), -1, false}).empty()) std::abort();
    // Without changes to the tree: the second run gives the same as the first.
    Run first = Play(bed, sys, ops, start, false);
    Run second = Play(bed, sys, ops, start, false);
    Require(first.dirs == second.dirs, "the same directories again");
    Require(first.results.size() == second.results.size(), "as many results");
    for (size_t i = 0; i < first.results.size(); ++i)
      Require(Same(first.results[i], second.results[i]), "the same results again");
    {
      // With directories made: each one resolves, and only the drives
      // change. Once they are gone again behind the layer's back, the same
      // system gives what a fresh one gave: nothing it remembers is stale.
      host::PosixHostFs host2;
      dos::System sys2(host2);
      if (!sys2.Mount({'C', bed.c.string(), -1, false}).empty()) std::abort();
      if (!sys2.Mount({'D', bed.d.string(), -1, false}).empty()) std::abort();
      Play(bed, sys2, ops, start, true);
      Require(qifuzz::Snapshot(bed.outside) == bed.outside_base,
              "nothing outside the drives changes");
      bed.Restore(bed.c, bed.c_base);
      bed.Restore(bed.d, bed.d_base);
      Run third = Play(bed, sys2, ops, start, false);
      Require(first.dirs == third.dirs, "the same directories after the host changed back");
      Require(first.results.size() == third.results.size(), "as many results");
      for (size_t i = 0; i < first.results.size(); ++i)
        Require(Same(first.results[i], third.results[i]),
                "the same results after the host changed back");
    }
  }
  return 0;
}
