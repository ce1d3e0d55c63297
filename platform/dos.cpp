// The DOS drive layer: drives, result codes, path lookup, directories, and
// the full-path and file-search helpers. Files are in dos_files.cpp, the
// directory search in dos_find.cpp.
#include "platform/dos.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/cp437.h"
#include "platform/dos_impl.h"

namespace dos {

// --- host errors ------------------------------------------------------------

uint16_t HostLookupError(int err) {
  // ENOENT here means that the entry itself is missing. A caller for whom it means a missing
  // parent, as in MkDir, translates it before coming here. A code not listed falls to access
  // denied, so an unexpected host error cannot pass for success.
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

uint16_t HostWriteError(int err) {
  switch (err) {
    case 0: return kOk;
    case EROFS: return kWriteProtected;
    default: return kDiskWriteError;
  }
}

// --- drive table and lookup -----------------------------------------------

uint16_t System::Impl::DriveError(char letter, bool path_function) const {
  // A mapped letter wins, so the not-ready setting touches A: and B: only while they have no
  // directory. For another unmapped letter the kind of call decides: if Z: is unmapped, MkDir gets
  // path not found but GetDir gets invalid drive.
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
  // With root "/" the general test below would ask for a second slash after the first and turn
  // away "/home".
  if (d.root == "/") return !real.empty() && real[0] == '/';
  // The slash after the prefix matters: for root "/srv/c", "/srv/c/games" is inside, while
  // "/srv/cd" shares the first six characters and is not.
  return real == d.root ||
         (real.size() > d.root.size() && real.compare(0, d.root.size(), d.root) == 0 &&
          real[d.root.size()] == '/');
}

bool System::Impl::FollowLink(const Drive& d, const std::vector<std::string>& chain,
                              const std::string& link, std::string& real, HostStat& st) {
  // Both paths must be free of links for the prefix test to mean anything; Mount stores the root
  // in that form as well.
  if (sys.fs_.RealPath(link, real) != 0 || !Inside(d, real)) return false;
  if (sys.fs_.Stat(real, st) != 0) return false;
  // A link to a directory already on the way down is refused, or a walk could circle forever. With
  // a link in C:\GAMES that points back to the root, chain already holds the root, so the link
  // does not count as an entry. A link to a sibling directory is accepted.
  if (st.type == HostType::kDir) return std::find(chain.begin(), chain.end(), real) == chain.end();
  return st.type == HostType::kFile;
}

uint16_t System::Impl::FindEntry(const Drive& d, const std::vector<std::string>& chain,
                                 const std::string& upper, const std::string& given,
                                 std::string& entry_path, std::string& host_path,
                                 HostStat& st) {
  const std::string& dir = chain.back();
  std::vector<HostEntry> entries;
  if (sys.fs_.List(dir, entries) != 0) return kPathNotFound;
  // The names that stand for this DOS name: the exact spelling first, then
  // the others in byte order, so that the choice never depends on the
  // host's listing order.
  std::vector<const HostEntry*> candidates;
  // Example: the host has "Readme.txt" and "readme.txt", both README.TXT to DOS. Given
  // "readme.txt", that spelling goes first. Given "README.TXT", neither is exact and "Readme.txt"
  // goes first, as "R" sorts before "r".
  const HostEntry* exact = nullptr;
  for (const HostEntry& e : entries) {
    if (e.type == HostType::kOther) continue;
    std::string cp;
    if (HostNameToDos(e.name, &cp) != upper) continue;
    if (cp == given) exact = &e;
    else candidates.push_back(&e);
  }
  std::sort(candidates.begin(), candidates.end(),
            [](const HostEntry* a, const HostEntry* b) { return a->name < b->name; });
  if (exact) candidates.insert(candidates.begin(), exact);
  for (const HostEntry* e : candidates) {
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

HostLookup System::Impl::Lookup(char drive, const CanonicalPath& canon, size_t count) {
  HostLookup r;
  const Drive& d = DriveOf(drive);
  // chain collects the real directories from the root down. Its last item is where the next part
  // is looked up, and FindEntry needs all of it to spot links that lead back up.
  r.chain.push_back(d.root);
  if (count == 0) {
    r.host_path = d.root;
    r.entry_path = d.root;
    r.exists = sys.fs_.Stat(d.root, r.st) == 0 && r.st.type == HostType::kDir;
    if (!r.exists) r.error = kPathNotFound;
    return r;
  }
  for (size_t i = 0; i < count; ++i) {
    bool last = i + 1 == count;
    std::string entry, next;
    HostStat st;
    uint16_t e = FindEntry(d, r.chain, canon.parts[i], canon.given[i], entry, next, st);
    // Only a missing last part is no error: exists stays false, error stays 0 and host_path says
    // where to create it. A missing directory before it gives path not found. For GAMES\NEW.TXT
    // with a host directory "games", the result ends in "games/NEW.TXT".
    if (e == kFileNotFound && last) {
      // A new last part gets its upper-case DOS name on the host.
      const std::string& host = r.chain.back();
      std::string name = cp437::EncodeUtf8(canon.parts[i]);
      r.host_path = host == "/" ? "/" + name : host + "/" + name;
      r.entry_path = r.host_path;
      return r;
    }
    if (e != kOk || (!last && st.type != HostType::kDir)) {
      r.error = kPathNotFound;
      return r;
    }
    // entry_path names the directory entry itself and host_path what it stands for; they differ
    // when the entry is a link. next is copied here because the chain may take it over below.
    if (last) {
      r.st = st;
      r.entry_path = std::move(entry);
      r.host_path = next;
    }
    if (st.type == HostType::kDir) r.chain.push_back(std::move(next));
  }
  r.exists = true;
  return r;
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
    // A directory that cannot be listed adds nothing to the total and does not stop the count.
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
  // Nothing in the drive changes until all checks have passed, so a failed Mount leaves the letter
  // as it was. The result is an error text for the user, empty on success.
  if (d.mapped) return "drive " + drive + " is mapped twice";
  if (config.host_dir.empty()) return "drive " + drive + ": no directory given";
  HostStat st;
  if (int err = fs_.Stat(config.host_dir, st))
    return "drive " + drive + ": " + config.host_dir + ": " + std::strerror(err);
  if (st.type != HostType::kDir)
    return "drive " + drive + ": " + config.host_dir + " is not a directory";
  std::string root;
  if (int err = fs_.RealPath(config.host_dir, root))
    return "drive " + drive + ": " + config.host_dir + ": " + std::strerror(err);
  d = Drive{};
  d.mapped = true;
  d.root = std::move(root);
  // Any negative size becomes -1, and used is counted only for sizes from 0 up: a drive without a
  // size is spared a walk of its whole tree, while 0 still counts as a size.
  d.capacity = config.size < 0 ? -1 : config.size;
  d.readonly = config.readonly;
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
  for (Drive& d : impl_->drives)
    if (d.mapped && d.capacity >= 0) d.used = impl_->CountBytes(d);
}

uint16_t System::IOResult() {
  // Reading clears the code, so a second call in a row gives 0. A caller that needs it for both a
  // test and a message must keep the value.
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
  r.is_dir = h.exists && h.st.type == HostType::kDir;
  r.read_only = h.exists && !r.is_dir && !h.st.owner_write;
  return r;
}

std::string System::FExpand(std::string_view path) {
  PathSplit split = SplitPath(path);
  char drive = split.drive != 0 ? split.drive : current_drive_;
  std::vector<std::string> parts;
  // This works on the text alone and never looks at the disk. With C:\GAMES as the current
  // directory, "..\a.txt" starts from GAMES, ".." removes it, and the result is "C:\A.TXT". A ".."
  // at the root does nothing.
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
  // For X.EXE, the list "C:\DOS;D:" tries "C:\DOS\X.EXE" and then "D:X.EXE", which is relative to
  // the current directory of D:. The "<=" lets an empty last item through, so an empty list, or
  // one ending in ";", tries the bare name once more.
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
  // 1 is A: and 3 is C:. A failure also returns the root of this letter, so a caller must look at
  // IOResult to tell it from a drive that really is at its root.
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
    // A bare "D:" is finished here: it selects the drive and leaves that drive's own current
    // directory as it was.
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
  // Each drive keeps its own current directory. The new one is stored only after the lookup has
  // found a directory, so a failed call keeps the old one, even if the drive was switched above.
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
  // Tested before the write protection, so an existing name gives access denied even on a
  // read-only drive.
  if (h.exists) {
    result_ = kAccessDenied;  // a file or a directory of that name
    return;
  }
  if (impl_->DriveOf(n.drive).readonly) {
    result_ = kWriteProtected;
    return;
  }
  int err = fs_.Mkdir(h.host_path);
  // The lookup has just found the parent, so ENOENT means that it has vanished since, which is
  // path not found; HostLookupError alone would say file not found.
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

// Only the pointer is kept: the caller owns the System and must keep it alive while Sys is in use.
// Installing a null pointer brings back the state in which Sys aborts.
void Install(System* system) { g_system = system; }

}  // namespace dos
