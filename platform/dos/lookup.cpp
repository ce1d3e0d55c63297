// From a DOS path to a host entry: the path checked against the drive
// table and canonicalised, then looked up one directory listing per part,
// links seen through only while they stay on the drive.
#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/base/cp437.h"
#include "platform/dos/dos.h"
#include "platform/dos/dospath.h"
#include "platform/dos/impl.h"
#include "platform/host/hostfs.h"

namespace dos {

DosName System::Impl::Name(std::string_view path, bool allow_wild) {
  DosName n;
  PathSplit split = SplitPath(path);
  n.drive = split.drive != 0 ? split.drive : sys.current_drive_;
  if (uint16_t e = DriveError(n.drive, true)) {
    n.error = e;
    return n;
  }
  n.canon = Canonicalize(path, split, DriveOf(n.drive).cwd, allow_wild);
  n.error = n.canon.error;
  return n;
}

bool System::Impl::FollowLink(const Drive& d, const std::vector<std::string>& chain,
                              const std::string& link, std::string& real, HostStat& st) {
  if (sys.fs_.RealPath(link, real) != 0 || !PathInside(real, d.root)) return false;
  if (sys.fs_.Stat(real, st) != 0) return false;
  if (st.type == HostType::kDir) return std::find(chain.begin(), chain.end(), real) == chain.end();
  return st.type == HostType::kFile;
}

System::Impl::FoundEntry System::Impl::FindEntry(const Drive& d,
                                                 const std::vector<std::string>& chain,
                                                 const HostStat* dir_st, const std::string& upper,
                                                 const std::string& given, bool stat_dir,
                                                 std::shared_ptr<Listing> listing) {
  FoundEntry f;
  const std::string& dir = chain.back();
  int err = 0;
  std::shared_ptr<const Listing> entries = ListDir(dir, dir_st, err, std::move(listing));
  if (!entries) {
    f.error = err == 0 ? uint16_t{kPathNotFound} : HostSearchError(err);
    return f;
  }
  // The names that stand for this DOS name: the exact spelling first, then
  // the others in byte order, so that the choice never depends on the
  // host's listing order.
  std::vector<const ListedEntry*> candidates;
  const ListedEntry* exact = nullptr;
  entries->ForEachNamed(upper, [&](const ListedEntry& e) {
    if (e.cp437 == given)
      exact = &e;
    else
      candidates.push_back(&e);
  });
  f.only = candidates.size() + (exact != nullptr ? 1 : 0) == 1;
  std::sort(candidates.begin(), candidates.end(),
            [](const ListedEntry* a, const ListedEntry* b) { return a->name < b->name; });
  if (exact) candidates.insert(candidates.begin(), exact);
  for (const ListedEntry* e : candidates) {
    std::string path = JoinPath(dir, e->name);
    if (e->type == HostType::kSymlink) {
      // A link is seen through only when it stays on the drive; the walk
      // goes on from its real path, so no host path handed on holds a link.
      std::string real;
      if (!FollowLink(d, chain, path, real, f.st)) continue;
      f.host_path = std::move(real);
      f.entry_path = std::move(path);
      return f;
    }
    if (!stat_dir && e->type == HostType::kDir) {
      // The listing, checked against its directory's stamp in this call,
      // says what it is.
      f.st = HostStat{};
      f.st.type = HostType::kDir;
      f.stated = false;
      f.host_path = path;
      f.entry_path = std::move(path);
      return f;
    }
    if (sys.fs_.Lstat(path, f.st) != 0) continue;  // gone meanwhile
    if (f.st.type != HostType::kFile && f.st.type != HostType::kDir) continue;
    f.host_path = path;
    f.entry_path = std::move(path);
    return f;
  }
  f.error = kFileNotFound;
  return f;
}

namespace {

// Whether the host path `real` is the entry of DOS name `part` in the host
// directory `dir`: where a link leading to a sibling of the same name leads.
bool IsEntryOf(const std::string& dir, const std::string& real, const std::string& part) {
  size_t slash = real.rfind('/');
  if (slash == std::string::npos) return false;
  std::string_view parent(real.data(), slash == 0 ? 1 : slash);
  return parent == dir && HostNameToDos(std::string_view(real).substr(slash + 1)) == part;
}

}  // namespace

size_t System::Impl::KnownDepth(Drive& d, const CanonicalPath& canon, size_t count,
                                HostStat& here, std::shared_ptr<Listing>& listing) {
  // A part given in another case counts only where its entry had no rival
  // of the same DOS name: elsewhere the exact spelling might win on another
  // entry.
  KnownDirs& k = d.known;
  size_t m = 0;
  while (m < count && m < k.parts.size() && k.parts[m] == canon.parts[m] &&
         (k.any_case[m] || k.given[m] == canon.given[m]))
    ++m;
  if (m == 0) return 0;
  // The walk starts there only while that host path still holds the same
  // directory; otherwise (gone, replaced, the stat failing) from the root,
  // and none of the known directories is trusted any more.
  if (CheckDir(k.dirs[m], here, m < count ? &listing : nullptr) != 0 ||
      here.type != HostType::kDir) {
    KeepKnown(d, 0);
    return 0;
  }
  if (!k.stated[m - 1]) {
    // Known from its listing alone until now: this is its first check.
    k.devs[m - 1] = here.dev;
    k.inos[m - 1] = here.ino;
    k.stated[m - 1] = true;
    return m;
  }
  if (here.dev == k.devs[m - 1] && here.ino == k.inos[m - 1]) return m;
  KeepKnown(d, 0);
  listing.reset();  // of another directory than the one known: the walk starts at the root
  return 0;
}

void System::Impl::KeepKnown(Drive& d, size_t m) {
  KnownDirs& known = d.known;
  if (m == 0) known = KnownDirs{};
  known.parts.resize(m);
  known.given.resize(m);
  known.any_case.resize(m);
  known.devs.resize(m);
  known.inos.resize(m);
  known.stated.resize(m);
  if (m == 0)
    known.dirs.assign(1, d.root);
  else
    known.dirs.resize(m + 1);
}

void System::Impl::Walk(Drive& d, const CanonicalPath& canon, size_t from, size_t count,
                        HostStat here, bool stat_last, HostLookup& r,
                        std::shared_ptr<Listing> listing) {
  KnownDirs& known = d.known;
  bool have_here = from > 0;  // `here` is a stat of r.chain.back() made in this call
  bool plain = true;          // no link on the way yet
  for (size_t i = from; i < count; ++i) {
    bool last = i + 1 == count;
    FoundEntry f = FindEntry(d, r.chain, have_here ? &here : nullptr, canon.parts[i],
                             canon.given[i], stat_last || !last, std::move(listing));
    const uint16_t e = f.error;
    std::string& entry = f.entry_path;
    std::string& host = f.host_path;
    const HostStat& st = f.st;
    if (e == kFileNotFound && last) {
      // A new last part gets its upper-case DOS name on the host.
      const std::string& dir = r.chain.back();
      std::string name = cp437::EncodeUtf8(canon.parts[i]);
      r.host_path = JoinPath(dir, name);
      r.entry_path = r.host_path;
      break;
    }
    if (e != kOk || (!last && st.type != HostType::kDir)) {
      r.error = kPathNotFound;
      r.unreadable = e == kReadFault;
      break;
    }
    if (entry != host && !IsEntryOf(r.chain.back(), host, canon.parts[i])) r.linked = true;
    if (last) {
      r.st = st;
      r.host_path = host;
      r.exists = true;
    }
    if (st.type == HostType::kDir) {
      plain = plain && entry == host;
      if (plain) {
        // Known directories that lead elsewhere than this walk give way.
        if (known.parts.size() > i) KeepKnown(d, i);
        known.parts.push_back(canon.parts[i]);
        known.given.push_back(canon.given[i]);
        known.any_case.push_back(f.only);
        known.dirs.push_back(host);
        known.devs.push_back(st.dev);
        known.inos.push_back(st.ino);
        known.stated.push_back(f.stated);
      }
      r.chain.push_back(std::move(host));
      here = st;  // of the directory just entered (a link's: of where it leads)
      have_here = true;
    }
    if (last) r.entry_path = std::move(entry);
  }
}

HostLookup System::Impl::Lookup(char drive, const CanonicalPath& canon, size_t count,
                                bool stat_last) {
  HostLookup r;
  Drive& d = DriveOf(drive);
  if (count == 0) {
    r.chain.push_back(d.root);
    r.host_path = d.root;
    r.entry_path = d.root;
    r.exists = sys.fs_.Stat(d.root, r.st) == 0 && r.st.type == HostType::kDir;
    if (!r.exists) r.error = kPathNotFound;
    return r;
  }

  HostStat here;  // of the known directory the walk starts in
  std::shared_ptr<Listing> listing;  // its, when its check read it
  const size_t m = KnownDepth(d, canon, count, here, listing);
  if (m == count) {
    // The path is a known directory itself: nothing to list (".." costs
    // nothing). The known directories stay, deeper ones included.
    r.chain.assign(d.known.dirs.begin(), d.known.dirs.begin() + static_cast<std::ptrdiff_t>(m) + 1);
    r.host_path = r.chain.back();
    r.entry_path = r.host_path;
    r.st = here;
    r.exists = true;
    return r;
  }

  // The walk starts at the deepest known directory on its way; the plain
  // directories it enters replace the known ones below that as it goes. A
  // walk that enters none (a file beside a known directory, as a copy into
  // the directory that holds its source's) leaves them: the next lookup
  // below them checks the deepest one as any lookup does.
  if (d.known.dirs.empty()) KeepKnown(d, 0);
  r.chain.assign(d.known.dirs.begin(), d.known.dirs.begin() + static_cast<std::ptrdiff_t>(m) + 1);
  Walk(d, canon, m, count, here, stat_last, r, std::move(listing));
  return r;
}

}  // namespace dos
