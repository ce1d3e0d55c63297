// The DOS drive layer: drives, result codes, path lookup, directories, and
// the full-path and file-search helpers. Files are in dos_files.cpp, the
// directory search in dos_find.cpp.
#include "platform/dos/dos.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "platform/console/cp437.h"
#include "platform/dos/impl.h"

namespace dos {

// --- host errors ------------------------------------------------------------

uint16_t HostLookupError(int err) {
  switch (err) {
    case 0: return kOk;
    case ENOENT: return kFileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG: return kPathNotFound;
    case EMFILE:
    case ENFILE: return kTooManyOpenFiles;
    case EROFS: return kWriteProtected;
    default: return kAccessDenied;  // EACCES, EPERM, EEXIST, EISDIR, ELOOP, ...
  }
}

uint16_t HostReadError(int err) {
  if (err == 0) return kOk;
  return kDiskReadError;
}

uint16_t HostSearchError(int err) {
  switch (err) {
    case 0: return kOk;
    case ENOENT:
    case ENOTDIR: return kPathNotFound;
    default: return kReadFault;  // EACCES, EIO, ...
  }
}

uint16_t HostWriteError(int err) {
  switch (err) {
    case 0: return kOk;
    case EROFS: return kWriteProtected;
    default: return kDiskWriteError;
  }
}

// --- drive table and lookup -----------------------------------------------

uint16_t System::Impl::DriveError(char letter, bool path_function) const {
  if (letter >= 'A' && letter <= 'Z' && drives[static_cast<size_t>(letter - 'A')].mapped)
    return kOk;
  if (sys.floppies_not_ready_ && (letter == 'A' || letter == 'B')) return kDriveNotReady;
  return path_function ? kPathNotFound : kInvalidDrive;
}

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

bool System::Impl::Inside(const Drive& d, const std::string& real) {
  if (d.root == "/") return !real.empty() && real[0] == '/';
  return real == d.root ||
         (real.size() > d.root.size() && real.compare(0, d.root.size(), d.root) == 0 &&
          real[d.root.size()] == '/');
}

bool System::Impl::FollowLink(const Drive& d, const std::vector<std::string>& chain,
                              const std::string& link, std::string& real, HostStat& st) {
  if (sys.fs_.RealPath(link, real) != 0 || !Inside(d, real)) return false;
  if (sys.fs_.Stat(real, st) != 0) return false;
  if (st.type == HostType::kDir) return std::find(chain.begin(), chain.end(), real) == chain.end();
  return st.type == HostType::kFile;
}

uint16_t System::Impl::FindEntry(const Drive& d, const std::vector<std::string>& chain,
                                 const HostStat* dir_st, const std::string& upper,
                                 const std::string& given, std::string& entry_path,
                                 std::string& host_path, HostStat& st, bool& only) {
  const std::string& dir = chain.back();
  int err = 0;
  std::shared_ptr<const Listing> entries = ListDir(dir, dir_st, err);
  if (!entries) return err == 0 ? uint16_t{kPathNotFound} : HostSearchError(err);
  // The names that stand for this DOS name: the exact spelling first, then
  // the others in byte order, so that the choice never depends on the
  // host's listing order.
  std::vector<const ListedEntry*> candidates;
  const ListedEntry* exact = nullptr;
  for (const ListedEntry& e : *entries) {
    if (e.dos != upper) continue;
    if (e.cp437 == given) exact = &e;
    else candidates.push_back(&e);
  }
  only = candidates.size() + (exact != nullptr ? 1 : 0) == 1;
  std::sort(candidates.begin(), candidates.end(),
            [](const ListedEntry* a, const ListedEntry* b) { return a->name < b->name; });
  if (exact) candidates.insert(candidates.begin(), exact);
  for (const ListedEntry* e : candidates) {
    std::string path = dir == "/" ? "/" + e->name : dir + "/" + e->name;
    if (e->type == HostType::kSymlink) {
      // A link is seen through only when it stays on the drive; the walk
      // goes on from its real path, so no host path handed on holds a link.
      std::string real;
      if (!FollowLink(d, chain, path, real, st)) continue;
      host_path = std::move(real);
      entry_path = std::move(path);
      return kOk;
    }
    if (sys.fs_.Lstat(path, st) != 0) continue;  // gone meanwhile
    if (st.type != HostType::kFile && st.type != HostType::kDir) continue;
    host_path = path;
    entry_path = std::move(path);
    return kOk;
  }
  return kFileNotFound;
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

HostLookup System::Impl::Lookup(char drive, const CanonicalPath& canon, size_t count) {
  HostLookup r;
  Drive& d = DriveOf(drive);
  r.chain.push_back(d.root);
  if (count == 0) {
    r.host_path = d.root;
    r.entry_path = d.root;
    r.exists = sys.fs_.Stat(d.root, r.st) == 0 && r.st.type == HostType::kDir;
    if (!r.exists) r.error = kPathNotFound;
    return r;
  }

  // How far the drive's known directories go along this path. A part given
  // in another case counts only where its entry had no rival of the same
  // DOS name: elsewhere the exact spelling might win on another entry.
  const KnownDirs& k = d.known;
  size_t m = 0;
  while (m < count && m < k.parts.size() && k.parts[m] == canon.parts[m] &&
         (k.any_case[m] || k.given[m] == canon.given[m]))
    ++m;
  HostStat here;  // a stat of r.chain.back() made in this call
  bool have_here = false;
  if (m > 0) {
    // The walk starts there only while that host path still holds the same
    // directory; otherwise (gone, replaced, the stat failing) from the root.
    if (sys.fs_.Lstat(k.dirs[m], here) == 0 && here.type == HostType::kDir &&
        here.dev == k.devs[m - 1] && here.ino == k.inos[m - 1]) {
      have_here = true;
    } else {
      m = 0;
    }
  }
  if (m == count) {
    // The path is a known directory itself: nothing to list (".." costs
    // nothing). The known directories stay, deeper ones included.
    r.chain.assign(k.dirs.begin(), k.dirs.begin() + static_cast<std::ptrdiff_t>(m) + 1);
    r.host_path = r.chain.back();
    r.entry_path = r.host_path;
    r.st = here;
    r.exists = true;
    return r;
  }

  // The known directories now end where this walk starts; the plain
  // directories it enters are added to them as it goes.
  KnownDirs& known = d.known;
  if (m == 0) known = KnownDirs{};
  known.parts.resize(m);
  known.given.resize(m);
  known.any_case.resize(m);
  known.devs.resize(m);
  known.inos.resize(m);
  if (m == 0) known.dirs.assign(1, d.root);
  else known.dirs.resize(m + 1);
  r.chain = known.dirs;
  bool plain = true;  // no link on the way yet

  for (size_t i = m; i < count; ++i) {
    bool last = i + 1 == count;
    std::string entry, host;
    HostStat st;
    bool only = false;
    uint16_t e = FindEntry(d, r.chain, have_here ? &here : nullptr, canon.parts[i],
                           canon.given[i], entry, host, st, only);
    if (e == kFileNotFound && last) {
      // A new last part gets its upper-case DOS name on the host.
      const std::string& dir = r.chain.back();
      std::string name = cp437::EncodeUtf8(canon.parts[i]);
      r.host_path = dir == "/" ? "/" + name : dir + "/" + name;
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
        known.parts.push_back(canon.parts[i]);
        known.given.push_back(canon.given[i]);
        known.any_case.push_back(only);
        known.dirs.push_back(host);
        known.devs.push_back(st.dev);
        known.inos.push_back(st.ino);
      }
      r.chain.push_back(std::move(host));
      here = st;  // of the directory just entered (a link's: of where it leads)
      have_here = true;
    }
    if (last) r.entry_path = std::move(entry);
  }
  return r;
}

// --- recent directory listings ----------------------------------------------
//
// The HIMEM.SYS walk asks for each directory's entries several times (the
// open of HIMEM.SYS, the search, each subdirectory's name), and listing a
// directory and working out the DOS names of its entries is most of what a
// lookup costs. A few listings are kept, each with the stamp of the stat of
// its directory made just before it was listed; a kept listing is used only
// while a new stat shows the same stamp, so a change made outside the
// program is seen by the next call that looks there. The layer's own
// changes drop the listing explicitly, whatever the times say.

namespace {

// Listings kept besides those of the directories a drive's last lookup went
// through, which the walk comes back to after each subdirectory.
constexpr size_t kKeptListings = 8;
// Listings kept at most, those directories included.
constexpr size_t kMaxKeptListings = 64;

bool StampOf(const HostStat& st, DirStamp& out) {
  if (st.type != HostType::kDir) return false;
  out.dev = st.dev;
  out.ino = st.ino;
  out.mtime = st.mtime;
  out.mtime_nsec = st.mtime_nsec;
  out.ctime = st.ctime;
  out.ctime_nsec = st.ctime_nsec;
  return true;
}

// Whether a listing made now may be used again while its directory shows
// `s`. Host times move in steps, and a change within the step of an earlier
// one leaves them as they were: a listing is trusted only once the step of
// the directory's last change is over, so that any change after it moves
// the stamp. Nanosecond times come from the kernel's coarse clock (or are
// finer), so that step is over once the coarse clock has passed them: a
// directory is listed again each time only within a clock tick of its last
// change. Times in whole seconds (a file system that keeps no fraction; FAT
// steps by 2 seconds) are trusted once they lie 2 seconds back. A host that
// reports no times at all cannot be checked. The clock is read after the
// stat: a change between the two is in the listing that follows.
bool Settled(const DirStamp& s) {
  if (s.ctime == 0) return false;
  struct timespec now {};
  if (clock_gettime(CLOCK_REALTIME_COARSE, &now) != 0) return false;
  if (s.mtime_nsec == 0 && s.ctime_nsec == 0)
    return static_cast<int64_t>(now.tv_sec) >= std::max(s.mtime, s.ctime) + 2;
  auto later = [](int64_t sec_a, int64_t nsec_a, int64_t sec_b, int64_t nsec_b) {
    return sec_a != sec_b ? sec_a > sec_b : nsec_a > nsec_b;
  };
  const bool m_last = later(s.mtime, s.mtime_nsec, s.ctime, s.ctime_nsec);
  const int64_t last_sec = m_last ? s.mtime : s.ctime;
  const int64_t last_nsec = m_last ? s.mtime_nsec : s.ctime_nsec;
  return later(static_cast<int64_t>(now.tv_sec), static_cast<int64_t>(now.tv_nsec), last_sec,
               last_nsec);
}

std::shared_ptr<const Listing> ListNow(HostFs& fs, const std::string& dir, int& err) {
  std::vector<HostEntry> raw;
  err = fs.List(dir, raw);
  if (err != 0) return nullptr;
  auto out = std::make_shared<Listing>();
  out->reserve(raw.size());
  for (HostEntry& e : raw) {
    if (e.type == HostType::kOther) continue;
    ListedEntry le;
    le.dos = HostNameToDos(e.name, &le.cp437);
    if (le.dos.empty()) continue;  // no 8.3 name: DOS does not see it
    le.name = std::move(e.name);
    le.type = e.type;
    out->push_back(std::move(le));
  }
  return out;
}

}  // namespace

std::shared_ptr<const Listing> System::Impl::ListDir(const std::string& dir,
                                                     const HostStat* dir_st, int& err) {
  err = 0;
  if (!sys.fs_.ListingsReusable()) return ListNow(sys.fs_, dir, err);
  // The stat comes before the listing: a change between the two then
  // shows in the listing and moves the stamp, and is listed again next time.
  HostStat own;
  if (dir_st == nullptr && sys.fs_.Lstat(dir, own) == 0) dir_st = &own;
  DirStamp stamp;
  const bool stamped = dir_st != nullptr && StampOf(*dir_st, stamp);

  auto kept = std::find_if(listings.begin(), listings.end(),
                           [&](const KeptListing& l) { return l.dir == dir; });
  if (kept != listings.end()) {
    if (stamped && kept->stamp == stamp) {
      kept->used = ++listing_tick;
      return kept->entries;
    }
    listings.erase(kept);
  }
  const bool settled = stamped && Settled(stamp);
  std::shared_ptr<const Listing> fresh = ListNow(sys.fs_, dir, err);
  if (!fresh || !settled) return fresh;

  listings.push_back(KeptListing{dir, stamp, fresh, ++listing_tick});
  auto on_known_path = [this](const std::string& path) {
    for (const Drive& d : drives)
      if (d.mapped && std::find(d.known.dirs.begin(), d.known.dirs.end(), path) != d.known.dirs.end())
        return true;
    return false;
  };
  for (;;) {
    size_t loose = 0;
    auto victim = listings.end();
    auto oldest = listings.end();
    for (auto it = listings.begin(); it + 1 < listings.end(); ++it) {  // never the new one
      if (oldest == listings.end() || it->used < oldest->used) oldest = it;
      if (on_known_path(it->dir)) continue;
      ++loose;
      if (victim == listings.end() || it->used < victim->used) victim = it;
    }
    if (listings.size() > kMaxKeptListings) victim = oldest;
    else if (loose < kKeptListings) break;
    if (victim == listings.end()) break;
    listings.erase(victim);
  }
  return fresh;
}

void System::Impl::Changed(const std::string& dir) {
  std::erase_if(listings, [&](const KeptListing& l) { return l.dir == dir; });
}

void System::Impl::ChangedEntry(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return;
  Changed(slash == 0 ? std::string("/") : path.substr(0, slash));
}

int64_t System::Impl::CountBytes(const Drive& d) {
  // Iterative, so a deep tree cannot exhaust the stack; links are not
  // followed (a link inside the drive would count its target twice).
  int64_t total = 0;
  std::vector<std::string> todo{d.root};
  std::vector<HostEntry> entries;
  while (!todo.empty()) {
    std::string dir = std::move(todo.back());
    todo.pop_back();
    if (sys.fs_.List(dir, entries) != 0) continue;
    for (const HostEntry& e : entries) {
      std::string path = dir == "/" ? "/" + e.name : dir + "/" + e.name;
      if (e.type == HostType::kDir) {
        todo.push_back(std::move(path));
      } else if (e.type == HostType::kFile) {
        HostStat st;
        if (sys.fs_.Lstat(path, st) == 0 && st.type == HostType::kFile) total += st.size;
      }
    }
  }
  return total;
}

// --- setup -------------------------------------------------------------------

System::System(HostFs& fs) : fs_(fs), impl_(std::make_unique<Impl>(*this)) {}

System::~System() { CloseAll(); }

std::string System::Mount(const DriveConfig& config) {
  char letter = UpperAscii(config.letter);
  if (letter < 'A' || letter > 'Z') return "drive letter must be A to Z";
  std::string drive = std::string(1, letter) + ":";
  Drive& d = impl_->DriveOf(letter);
  if (d.mapped) return "drive " + drive + " is mapped twice";
  if (config.host_dir.empty()) return "drive " + drive + " no directory given";
  HostStat st;
  if (int err = fs_.Stat(config.host_dir, st))
    return "drive " + drive + " " + config.host_dir + ": " + std::strerror(err);
  if (st.type != HostType::kDir)
    return "drive " + drive + " not a directory: " + config.host_dir;
  std::string root;
  if (int err = fs_.RealPath(config.host_dir, root))
    return "drive " + drive + " " + config.host_dir + ": " + std::strerror(err);
  d = Drive{};
  d.mapped = true;
  d.root = std::move(root);
  d.capacity = config.size < 0 ? -1 : config.size;
  d.readonly = config.readonly;
  d.implicit = config.implicit;
  if (d.capacity >= 0) d.used = impl_->CountBytes(d);
  return {};
}

bool System::IsMapped(char letter) const {
  letter = UpperAscii(letter);
  return letter >= 'A' && letter <= 'Z' && impl_->drives[static_cast<size_t>(letter - 'A')].mapped;
}

void System::SetCurrentDrive(char letter) {
  letter = UpperAscii(letter);
  if (letter >= 'A' && letter <= 'Z') current_drive_ = letter;
}

void System::SetDriveDir(char letter, std::string dir) {
  letter = UpperAscii(letter);
  if (letter < 'A' || letter > 'Z') return;
  // Taken from the root whatever it looks like, and kept only when it is a
  // well-formed directory path; its existence is the caller's business.
  std::string path = "\\" + dir;
  PathSplit split = SplitPath(path);
  CanonicalPath c = Canonicalize(path, split, {}, false);
  if (c.error == 0 && JoinParts(c.parts, c.parts.size()).size() <= kMaxDirPath)
    impl_->DriveOf(letter).cwd = std::move(c.parts);
}

std::string System::DriveHostRoot(char letter) const {
  return IsMapped(letter) ? impl_->drives[static_cast<size_t>(UpperAscii(letter) - 'A')].root
                          : std::string();
}

std::vector<std::pair<char, std::string>> System::MappedDrives() const {
  std::vector<std::pair<char, std::string>> out;
  for (size_t i = 0; i < impl_->drives.size(); ++i)
    if (impl_->drives[i].mapped)
      out.emplace_back(static_cast<char>('A' + i), impl_->drives[i].root);
  return out;
}

void System::RecountDrives() {
  // Whatever changed the files may have changed the directories too.
  impl_->ForgetListings();
  for (Drive& d : impl_->drives) d.known = KnownDirs{};
  for (Drive& d : impl_->drives)
    if (d.mapped && d.capacity >= 0) d.used = impl_->CountBytes(d);
}

uint16_t System::IOResult() {
  uint16_t r = result_;
  result_ = 0;
  return r;
}

// --- paths ---------------------------------------------------------------------

Resolved System::Resolve(std::string_view path) {
  Resolved r;
  DosName n = impl_->Name(path, false);
  r.drive = n.drive;
  if (n.error) {
    r.error = n.error;
    return r;
  }
  r.dos_path = std::string(1, n.drive) + ":\\" + JoinParts(n.canon.parts, n.canon.parts.size());
  HostLookup h = impl_->Lookup(n);
  if (h.error) {
    r.error = h.error;
    return r;
  }
  r.host_path = h.host_path;
  r.exists = h.exists;
  r.linked = h.linked;
  r.is_dir = h.exists && h.st.type == HostType::kDir;
  r.read_only = h.exists && !r.is_dir && !h.st.owner_write;
  return r;
}

std::string System::FExpand(std::string_view path) {
  PathSplit split = SplitPath(path);
  char drive = split.drive != 0 ? split.drive : current_drive_;
  std::vector<std::string> parts;
  if (!split.absolute) parts = impl_->DriveOf(drive).cwd;
  for (std::string_view raw : split.parts) {
    if (raw == ".") continue;
    if (raw == "..") {
      if (!parts.empty()) parts.pop_back();
      continue;
    }
    parts.push_back(UpperAscii(raw));
  }
  std::string out = std::string(1, drive) + ":\\" + JoinParts(parts, parts.size());
  if (split.trailing_separator && !parts.empty()) out += '\\';
  if (out.size() > kMaxPathInput) out.resize(kMaxPathInput);
  return out;
}

std::string System::FSearch(std::string_view name, std::string_view dir_list) {
  if (HasWildcard(name) || name.empty()) return {};
  // Only a file counts: directories (and labels, which the host has none of)
  // are passed over.
  auto is_file = [this](std::string_view candidate) {
    DosName n = impl_->Name(candidate, false);
    if (n.error || n.canon.trailing_separator || n.canon.parts.empty()) return false;
    HostLookup h = impl_->Lookup(n);
    return h.error == 0 && h.exists && h.st.type == HostType::kFile;
  };
  if (is_file(name)) return std::string(name);
  size_t start = 0;
  while (start <= dir_list.size()) {
    size_t end = dir_list.find(';', start);
    if (end == std::string_view::npos) end = dir_list.size();
    std::string_view dir = dir_list.substr(start, end - start);
    std::string candidate(dir);
    if (!dir.empty() && dir.back() != '\\' && dir.back() != ':') candidate += '\\';
    candidate += name;
    if (is_file(candidate)) return candidate;
    start = end + 1;
  }
  return {};
}

// --- directories -------------------------------------------------------------

std::string System::GetDir(uint8_t drive) {
  char letter = drive == 0 ? current_drive_ : static_cast<char>('A' + drive - 1);
  std::string root = std::string(1, letter) + ":\\";
  if (drive > 26) {
    result_ = kInvalidDrive;
    return root;
  }
  if (uint16_t e = impl_->DriveError(letter, false)) {
    result_ = e;
    return root;
  }
  result_ = kOk;
  const Drive& d = impl_->DriveOf(letter);
  return root + JoinParts(d.cwd, d.cwd.size());
}

void System::ChDir(std::string_view path) {
  if (path.size() > kMaxPathInput) {
    result_ = kPathNotFound;
    return;
  }
  PathSplit split = SplitPath(path);
  if (split.drive != 0) {
    // As Pascal's ChDir: the drive is selected first, and stays selected
    // even when the directory change that follows fails.
    if (uint16_t e = impl_->DriveError(split.drive, false)) {
      result_ = e;
      return;
    }
    current_drive_ = split.drive;
    if (path.size() == 2) {
      result_ = kOk;
      return;
    }
  }
  if (path.empty()) {
    result_ = kPathNotFound;
    return;
  }
  DosName n = impl_->Name(path, false);
  if (n.error) {
    // The change-directory call knows one error only (a drive that is not
    // ready aside).
    result_ = n.error == kDriveNotReady ? kDriveNotReady : kPathNotFound;
    return;
  }
  // "C:\GAMES\" fails as it does in DOS; only a root may end in a backslash.
  if (n.canon.trailing_separator ||
      JoinParts(n.canon.parts, n.canon.parts.size()).size() > kMaxDirPath) {
    result_ = kPathNotFound;
    return;
  }
  HostLookup h = impl_->Lookup(n);
  if (h.error || !h.exists || h.st.type != HostType::kDir) {
    result_ = kPathNotFound;
    return;
  }
  impl_->DriveOf(n.drive).cwd = std::move(n.canon.parts);
  result_ = kOk;
}

void System::MkDir(std::string_view path) {
  DosName n = impl_->Name(path, false);
  if (n.error) {
    result_ = n.error;
    return;
  }
  if (n.canon.parts.empty()) {
    result_ = kAccessDenied;  // the root is always there
    return;
  }
  if (n.canon.trailing_separator ||
      JoinParts(n.canon.parts, n.canon.parts.size()).size() > kMaxDirPath) {
    result_ = kPathNotFound;
    return;
  }
  HostLookup h = impl_->Lookup(n);
  if (h.error) {
    result_ = h.error;
    return;
  }
  if (h.exists) {
    result_ = kAccessDenied;  // a file or a directory of that name
    return;
  }
  if (impl_->DriveOf(n.drive).readonly) {
    result_ = kWriteProtected;
    return;
  }
  int err = fs_.Mkdir(h.host_path);
  impl_->ChangedEntry(h.host_path);
  result_ = err == ENOENT ? uint16_t{kPathNotFound} : HostLookupError(err);
}

// --- the installed system ----------------------------------------------------

namespace {
System* g_system = nullptr;
}

System& Sys() {
  if (g_system == nullptr) {
    std::fputs("dos::Sys() called before a system was installed\n", stderr);
    std::abort();
  }
  return *g_system;
}

void Install(System* system) { g_system = system; }

}  // namespace dos
