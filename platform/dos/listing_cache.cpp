// The recent directory listings the lookup answers from while a stat of
// the directory shows it unchanged.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "platform/dos/dospath.h"
#include "platform/dos/impl.h"
#include "platform/host/hostfs.h"

namespace dos {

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

std::shared_ptr<const Listing> System::Impl::ListDir(const std::string& dir, const HostStat* dir_st,
                                                     int& err) {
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
      if (d.mapped &&
          std::find(d.known.dirs.begin(), d.known.dirs.end(), path) != d.known.dirs.end())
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
    if (listings.size() > kMaxKeptListings)
      victim = oldest;
    else if (loose < kKeptListings)
      break;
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

}  // namespace dos
