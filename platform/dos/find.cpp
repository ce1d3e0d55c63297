// FindFirst and FindNext: the directory search.
//
// FindFirst takes the directory listing in one pass and keeps every match in
// the SearchRec, so FindNext touches neither the host nor any global, and
// searches can nest (the HIMEM.SYS walk recurses with them). On a folder
// drive entries come in the order of their DOS names, "." and ".." first in
// a subdirectory: DOS returns directory-slot order, which a host directory
// does not have, and a fixed order keeps runs repeatable. On a disk image
// they come in slot order, with the attribute bits the volume holds.
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/dos/dos.h"
#include "platform/dos/dospath.h"
#include "platform/dos/impl.h"
#include "platform/host/hostfs.h"

namespace dos {
namespace {

void Fill(SearchRec& rec, const SearchRec::Entry& e) {
  rec.attr = e.attr;
  rec.time = e.time;
  rec.size = e.size;
  rec.name = e.name;
}

int32_t DosSize(int64_t size) { return static_cast<int32_t>(std::min<int64_t>(size, INT32_MAX)); }

struct Candidate {
  const ListedEntry* host;  // with its DOS name and CP437 spelling
  HostStat st;
  bool have_stat = false;  // a followed link's stat, of where it leads
  uint8_t attr = 0;
};

// What a search reports when the directory it lists is not there to list:
// a directory on the way that the host will not list is no missing one, and
// the search fails as on a disk that cannot be read. kOk when it is there.
uint16_t DirError(const HostLookup& h) {
  if (h.unreadable) return kReadFault;
  if (h.error || !h.exists || h.st.type != HostType::kDir) return kPathNotFound;
  return kOk;
}

// The entries of a listing of `dir` whose DOS names match `pat`. A link
// counts only where `follow(link, st)` sees through it (st then of where it
// leads).
template <class Follow>
std::vector<Candidate> Matches(const Listing& listing, const Fcb& pat, const std::string& dir,
                               Follow follow) {
  // "*.*" matches every name; no need to make each one's FCB form.
  const bool every = std::all_of(pat.begin(), pat.end(), [](char c) { return c == '?'; });
  std::vector<Candidate> found;
  found.reserve(every ? listing.size() : 0);
  for (const ListedEntry& e : listing) {
    Candidate cand;
    if (!every) {
      Fcb name;
      ToFcb(e.dos, false, name);
      if (!FcbMatch(pat, name)) continue;
    }
    cand.host = &e;
    HostType type = e.type;
    if (type == HostType::kSymlink) {
      const std::string link = JoinPath(dir, e.name);
      // Off the drive, or back up the way the search came: not there.
      if (!follow(link, cand.st)) continue;
      cand.have_stat = true;
      type = cand.st.type;
    }
    cand.attr = type == HostType::kDir ? kDirectory : kArchive;
    // An image entry's own bits (the label and long-name slots are never
    // listed).
    if (e.attr >= 0) cand.attr = static_cast<uint8_t>(e.attr & (kAnyFile & ~kVolumeId));
    found.push_back(std::move(cand));
  }
  return found;
}

// Hidden, system, directory and label entries come only when asked for.
void KeepAskedFor(std::vector<Candidate>& found, uint8_t mask) {
  std::erase_if(found, [mask](const Candidate& cand) {
    return ((cand.attr & (kHidden | kSystem | kDirectory | kVolumeId)) & ~mask) != 0;
  });
}

// Leaves one entry per DOS name, in the order of the names, and only the
// kinds the attribute mask asks for.
void OnePerName(std::vector<Candidate>& found, uint8_t mask) {
  // Where host names differ only in case, the one that a lookup of the
  // returned name would open wins: the upper-case spelling, else the first
  // in byte order.
  std::sort(found.begin(), found.end(), [](const Candidate& a, const Candidate& b) {
    const ListedEntry& x = *a.host;
    const ListedEntry& y = *b.host;
    if (x.dos != y.dos) return x.dos < y.dos;
    bool ex = x.cp437 == x.dos, ey = y.cp437 == y.dos;
    if (ex != ey) return ex;
    return x.name < y.name;
  });
  found.erase(std::unique(found.begin(), found.end(),
                          [](const Candidate& a, const Candidate& b) {
                            return a.host->dos == b.host->dos;
                          }),
              found.end());
  // Filtered after the choice above, so a file never stands in for a
  // directory of the same name that a lookup would find first.
  KeepAskedFor(found, mask);
}

// Every subdirectory starts with "." and ".."; a root has neither. Both
// carry `time`, the time the directory was made, which the host knows as
// the directory's own time (0 for a search that reports no times).
void AddDots(SearchRec& rec, const Fcb& pat, uint32_t time) {
  for (bool dot_dot : {false, true}) {
    if (!FcbMatch(pat, DotFcb(dot_dot))) continue;
    SearchRec::Entry e;
    e.name = dot_dot ? ".." : ".";
    e.attr = kDirectory;
    e.time = time;
    rec.entries.push_back(std::move(e));
  }
}

// Adds the found entries to the search with their names and kinds only:
// the listing knows whether each is a file or a directory (a followed
// link's stat, where it leads). Unless the directory's search bits let
// everyone in (`dir_st`), the first entry that is no link is looked at all
// the same, so that a directory the host lists but will not let the user
// look into fails as the full search does, and one found gone is left out
// as there.
uint16_t AddNamesAndKinds(HostFs& fs, const std::string& dir, const HostStat& dir_st,
                          std::vector<Candidate>& found, SearchRec& rec) {
  const Candidate* gone = nullptr;
  for (const Candidate& cand : found) {
    if (dir_st.all_execute) break;
    if (cand.have_stat) continue;
    HostStat st;
    int err = fs.Lstat(JoinPath(dir, cand.host->name), st);
    if (err == ENOENT || err == ENOTDIR)
      gone = &cand;
    else if (err != 0)
      return kReadFault;
    break;
  }
  for (const Candidate& cand : found) {
    HostType type = cand.have_stat ? cand.st.type : cand.host->type;
    if (&cand == gone || (type != HostType::kFile && type != HostType::kDir)) continue;
    SearchRec::Entry e;
    e.name = cand.host->dos;
    e.attr = type == HostType::kDir ? kDirectory : kArchive;
    rec.entries.push_back(std::move(e));
  }
  return kOk;
}

// Adds the found entries to the search with their sizes, times and
// attributes. The entries that are not links are stated in one call
// relative to their directory, in the order of the search.
uint16_t AddEntries(HostFs& fs, const std::string& dir, std::vector<Candidate>& found,
                    SearchRec& rec) {
  std::vector<std::string> names;
  for (const Candidate& cand : found)
    if (!cand.have_stat) names.push_back(cand.host->name);
  std::vector<HostStat> stats;
  std::vector<int> errs;
  if (!names.empty()) fs.LstatIn(dir, names, stats, errs);
  size_t next_stat = 0;
  for (Candidate& cand : found) {
    if (!cand.have_stat) {
      const size_t i = next_stat++;
      if (errs[i] == ENOENT || errs[i] == ENOTDIR) continue;  // gone meanwhile
      // Listed but not to be looked at (a directory that may be read but
      // not searched, an I/O error): its size and kind are unknown, so the
      // search cannot say what is there.
      if (errs[i] != 0) return kReadFault;
      cand.st = stats[i];
    }
    if (cand.st.type != HostType::kFile && cand.st.type != HostType::kDir) continue;
    SearchRec::Entry e;
    e.name = cand.host->dos;
    e.attr = cand.attr;
    if (cand.st.type == HostType::kFile) {
      e.size = DosSize(cand.st.size);
      if (!cand.st.owner_write) e.attr |= kReadOnly;
    }
    if (cand.st.attr >= 0) e.attr = static_cast<uint8_t>(cand.st.attr & (kAnyFile & ~kVolumeId));
    e.time = PackDosTime(cand.st.mtime);
    rec.entries.push_back(std::move(e));
  }
  return kOk;
}

}  // namespace

uint16_t System::FindFirst(std::string_view pattern, uint8_t attr, SearchRec& rec,
                           SearchFields fields) {
  rec = SearchRec{};
  DosName n = impl_->Name(pattern, true);
  if (n.error) return n.error;
  const CanonicalPath& c = n.canon;
  // Read-only and archive never exclude an entry; devices are not searched.
  const uint8_t mask = attr & static_cast<uint8_t>(~(kReadOnly | kArchive | 0x40));

  // "C:\" or "C:\GAMES\": the blank name after the backslash matches nothing,
  // but a missing directory on the way is still a missing path.
  if (c.parts.empty() || c.trailing_separator) {
    if (uint16_t e = DirError(impl_->Lookup(n))) return e;
    return kNoMoreFiles;
  }
  const size_t dir_parts = c.parts.size() - 1;
  HostLookup dir = impl_->Lookup(n.drive, c, dir_parts);
  if (uint16_t e = DirError(dir)) return e;
  // A label-only search: the host keeps no volume labels.
  if (mask == kVolumeId) return kNoMoreFiles;

  Fcb pat;
  ToFcb(c.parts.back(), true, pat);

  const Drive& d = impl_->DriveOf(n.drive);
  // The one listing of this search (perhaps one kept from a call before,
  // while the directory's stamp is unchanged).
  int list_err = 0;
  std::shared_ptr<const Listing> listing = impl_->ListDir(dir.host_path, &dir.st, list_err);
  if (!listing) return HostSearchError(list_err);

  std::vector<Candidate> found =
      Matches(*listing, pat, dir.host_path, [&](const std::string& link, HostStat& st) {
        std::string real;
        return impl_->FollowLink(d, dir.chain, link, real, st);
      });
  // A volume's names are its own, one entry each, in the order of its
  // slots.
  if (d.image)
    KeepAskedFor(found, mask);
  else
    OnePerName(found, mask);
  if (dir_parts > 0 && (mask & kDirectory))
    AddDots(rec, pat, fields == SearchFields::kAll ? PackDosTime(dir.st.mtime) : 0);
  if (uint16_t e = fields == SearchFields::kAll
                       ? AddEntries(fs_, dir.host_path, found, rec)
                       : AddNamesAndKinds(fs_, dir.host_path, dir.st, found, rec)) {
    rec = SearchRec{};
    return e;
  }
  if (rec.entries.empty()) return kNoMoreFiles;
  Fill(rec, rec.entries[0]);
  rec.next = 1;
  return kOk;
}

uint16_t System::FindNext(SearchRec& rec) {
  if (rec.next >= rec.entries.size()) return kNoMoreFiles;
  Fill(rec, rec.entries[rec.next]);
  ++rec.next;
  return kOk;
}

}  // namespace dos
