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
// program is seen by the next call that looks there.
//
// The layer's own changes (a file made, erased or renamed, a directory made)
// bring a kept listing of the directory up to date in place instead: the
// entry is added or removed, and the listing takes the stamp of a stat of
// the directory made right after the change. So a program that writes many
// files into one directory (musqual: a scratch file and a rename for each)
// lists it once, not again at every lookup after each file, which would cost
// the square of the files. A change made outside after that stat moves the
// stamp as any other does, once the step of the stamp's times is over (see
// StepOf). Within that step (times from the kernel's tick, or a moment ahead
// of it) a change made outside may leave the stamp as it is: the listing is
// provisional, used only while the step of its latest stamp lasts and listed
// again by the first call after it. So a change made outside within the
// step of one of the layer's own (or in the moment between the layer's host
// call and the stat after it) is seen once the layer has left the directory
// unchanged for a step. A host call that fails may have changed the
// directory all the same: its listing goes.

namespace {

// Listings kept besides those of the directories a drive's last lookup went
// through, which the walk comes back to after each subdirectory.
constexpr size_t kKeptListings = 8;
// Listings kept at most, those directories included.
constexpr size_t kMaxKeptListings = 64;
// How far ahead of the coarse clock a time taken from the fine clock can
// be: less than one tick of it (10 ms at the slowest kernel tick).
constexpr int64_t kFineAheadNsec = 50'000'000;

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

// Where a directory's stamp stands against the clock, read after the stat
// that gave it.
enum class Step : uint8_t {
  kOver,     // any change from now on moves the stamp
  kCurrent,  // within the step of the last change: another one may leave it
  kUnknown,  // no times, or times the clock cannot judge
};

// Host times move in steps, and a change within the step of an earlier one
// leaves them as they were: a stamp is trusted only once the step of the
// directory's last change is over, so that any change after it moves the
// stamp. Nanosecond times come from the kernel's coarse clock (or are
// finer), so that step is over once the coarse clock has passed them: a
// directory is listed again each time only within a clock tick of its last
// change. A time a little ahead of the coarse clock was taken from a finer
// one (a kernel does so for a change made after the directory's times were
// looked at, and may hand that time on to other file systems' changes
// within the tick): its step lasts until the coarse clock passes it. Times
// in whole seconds (a file system that keeps no fraction; FAT steps by 2
// seconds) are trusted once they lie 2 seconds back. A host that reports no
// times at all, or times far ahead of the clock (a clock set back), cannot
// be checked.
Step StepOf(const DirStamp& s) {
  if (s.ctime == 0) return Step::kUnknown;
  struct timespec now {};
  if (clock_gettime(CLOCK_REALTIME_COARSE, &now) != 0) return Step::kUnknown;
  const int64_t now_sec = static_cast<int64_t>(now.tv_sec);
  if (s.mtime_nsec == 0 && s.ctime_nsec == 0) {
    const int64_t last = std::max(s.mtime, s.ctime);
    if (now_sec >= last + 2) return Step::kOver;
    return now_sec >= last ? Step::kCurrent : Step::kUnknown;
  }
  const bool m_last = s.mtime != s.ctime ? s.mtime > s.ctime : s.mtime_nsec > s.ctime_nsec;
  const int64_t last_sec = m_last ? s.mtime : s.ctime;
  const int64_t last_nsec = m_last ? s.mtime_nsec : s.ctime_nsec;
  if (last_sec < now_sec - 1) return Step::kOver;
  if (last_sec > now_sec + 1) return Step::kUnknown;
  const int64_t ahead =
      (last_sec - now_sec) * 1'000'000'000 + (last_nsec - static_cast<int64_t>(now.tv_nsec));
  if (ahead < 0) return Step::kOver;
  return ahead <= kFineAheadNsec ? Step::kCurrent : Step::kUnknown;
}

// The directory that holds host path `path`, and the entry's name in it.
bool SplitEntry(const std::string& path, std::string& dir, std::string& name) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos || slash + 1 == path.size()) return false;
  dir = slash == 0 ? std::string("/") : path.substr(0, slash);
  name = path.substr(slash + 1);
  return true;
}

// The entries of a host listing that DOS can see, their DOS names worked out.
std::shared_ptr<Listing> MakeListing(std::vector<HostEntry>& raw) {
  auto out = std::make_shared<Listing>();
  out->reserve(raw.size());
  for (HostEntry& e : raw) {
    if (e.type == HostType::kOther) continue;
    ListedEntry le;
    le.dos = HostNameToDos(e.name, &le.cp437);
    if (le.dos.empty()) continue;  // no 8.3 name: DOS does not see it
    le.name = std::move(e.name);
    le.type = e.type;
    le.attr = e.attr;
    out->push_back(std::move(le));
  }
  return out;
}

std::shared_ptr<Listing> ListNow(HostFs& fs, const std::string& dir, int& err) {
  std::vector<HostEntry> raw;
  err = fs.List(dir, raw);
  if (err != 0) return nullptr;
  return MakeListing(raw);
}

// Takes the names `gone` out of a kept listing, then adds `made` (when not
// empty, of `type`); false when the listing was not what the directory held
// (a name gone that it lacks, a name made that it has already).
bool EditListing(Listing& entries, const std::vector<std::string>& gone, const std::string& made,
                 HostType type) {
  bool as_kept = true;
  for (const std::string& name : gone) as_kept = as_kept && entries.Remove(name);
  if (as_kept && !made.empty()) {
    ListedEntry e;
    e.dos = HostNameToDos(made, &e.cp437);
    if (!e.dos.empty()) {  // else DOS does not see it
      entries.ForEachNamed(
          e.dos, [&](const ListedEntry& other) { as_kept = as_kept && other.name != made; });
      e.name = made;
      e.type = type;
      entries.Add(std::move(e));
    }
  }
  return as_kept;
}

}  // namespace

void Listing::MakeIndex() const {
  index_.reserve(size());
  for (size_t i = 0; i < size(); ++i) index_.emplace((*this)[i].dos, i);
}

void Listing::Add(ListedEntry e) {
  if (!index_.empty()) index_.emplace(e.dos, size());
  push_back(std::move(e));
}

bool Listing::Remove(const std::string& name) {
  // The entry's DOS name leads to it through the index.
  const std::string dos = HostNameToDos(name);
  size_t at = size();
  ForEachNamed(dos, [&](const ListedEntry& e) {
    if (e.name == name) at = static_cast<size_t>(&e - data());
  });
  if (at == size()) return false;
  auto forget = [this](size_t i) {
    auto [it, end] = index_.equal_range((*this)[i].dos);
    for (; it != end; ++it)
      if (it->second == i) {
        index_.erase(it);
        return;
      }
  };
  const size_t last = size() - 1;
  if (!index_.empty()) {
    forget(at);
    if (at != last) {
      forget(last);
      index_.emplace(back().dos, at);
    }
  }
  if (at != last) (*this)[at] = std::move(back());
  pop_back();
  return true;
}

bool System::Impl::ListAndStat(const std::string& dir, HostStat& st,
                               std::shared_ptr<Listing>& entries) {
  std::vector<HostEntry> raw;
  if (sys.fs_.ListStat(dir, raw, st) != 0) return false;
  if (in_call) call_stats.emplace_back(dir, st);
  entries = MakeListing(raw);
  return true;
}

bool System::Impl::StatInCall(const std::string& dir) const {
  return std::any_of(call_stats.begin(), call_stats.end(),
                     [&](const auto& c) { return c.first == dir; });
}

bool System::Impl::Unchecked(const std::string& dir) const {
  return std::none_of(listings.begin(), listings.end(),
                      [&](const KeptListing& l) { return l.dir == dir; }) &&
         !StatInCall(dir);
}

int System::Impl::CheckDir(const std::string& dir, HostStat& st,
                           std::shared_ptr<Listing>* listing) {
  // A directory with nothing kept of it is listed by the lookup anyway: the
  // one resolution of its path that opens it for the listing gives its
  // stat too.
  if (listing != nullptr && sys.fs_.ListingsReusable() && Unchecked(dir) &&
      ListAndStat(dir, st, *listing))
    return 0;
  return DirLstat(dir, st);
}

std::shared_ptr<const Listing> System::Impl::ListDir(const std::string& dir, const HostStat* dir_st,
                                                     int& err, std::shared_ptr<Listing> read) {
  err = 0;
  if (!sys.fs_.ListingsReusable()) return ListNow(sys.fs_, dir, err);
  // The stat comes before the listing: a change between the two then
  // shows in the listing and moves the stamp, and is listed again next time.
  // Where nothing is kept of the directory and no stat of it was made, one
  // resolution of its path gives both.
  auto kept = std::find_if(listings.begin(), listings.end(),
                           [&](const KeptListing& l) { return l.dir == dir; });
  HostStat own;
  std::shared_ptr<Listing> fresh = std::move(read);
  if (!fresh && dir_st == nullptr && kept == listings.end() && !StatInCall(dir) &&
      ListAndStat(dir, own, fresh))
    dir_st = &own;
  if (dir_st == nullptr && DirLstat(dir, own) == 0) dir_st = &own;
  DirStamp stamp;
  const bool stamped = dir_st != nullptr && StampOf(*dir_st, stamp);

  if (kept != listings.end()) {
    // A provisional listing is used only within the step it was made in; the
    // first call after that step lists again, and sees any change made
    // outside within it.
    if (!fresh && stamped && kept->stamp == stamp &&
        (!kept->provisional || StepOf(stamp) == Step::kCurrent)) {
      kept->used = ++listing_tick;
      return kept->entries;
    }
    listings.erase(kept);
  }
  const bool settled = stamped && StepOf(stamp) == Step::kOver;
  if (!fresh) fresh = ListNow(sys.fs_, dir, err);
  if (!fresh || !settled) return fresh;

  listings.push_back(KeptListing{dir, stamp, fresh, ++listing_tick, false});
  EvictListings();
  return fresh;
}

void System::Impl::EvictListings() {
  if (listings.size() <= kKeptListings) return;  // nothing to let go yet
  // Whether each kept listing is of a directory that a drive's last lookup
  // went through, worked out once: the walk keeps those to come back to.
  std::vector<const std::string*> known;
  for (const Drive& d : drives)
    if (d.mapped)
      for (const std::string& dir : d.known.dirs) known.push_back(&dir);
  std::vector<char> on_known_path(listings.size());
  for (size_t i = 0; i < listings.size(); ++i)
    on_known_path[i] = std::any_of(known.begin(), known.end(),
                                   [&](const std::string* k) { return *k == listings[i].dir; });
  for (;;) {
    const size_t size = listings.size();
    size_t loose = 0;
    size_t victim = size, oldest = size;
    for (size_t i = 0; i + 1 < size; ++i) {  // never the new one
      if (oldest == size || listings[i].used < listings[oldest].used) oldest = i;
      if (on_known_path[i]) continue;
      ++loose;
      if (victim == size || listings[i].used < listings[victim].used) victim = i;
    }
    if (size > kMaxKeptListings)
      victim = oldest;
    else if (loose < kKeptListings)
      break;
    if (victim == size) break;
    listings.erase(listings.begin() + static_cast<std::ptrdiff_t>(victim));
    on_known_path.erase(on_known_path.begin() + static_cast<std::ptrdiff_t>(victim));
  }
}

int System::Impl::DirLstat(const std::string& dir, HostStat& st) {
  auto made = std::find_if(call_stats.begin(), call_stats.end(),
                           [&](const auto& c) { return c.first == dir; });
  if (made != call_stats.end()) {
    st = made->second;
    return 0;
  }
  int err = sys.fs_.Lstat(dir, st);
  if (err == 0 && in_call) call_stats.emplace_back(dir, st);
  return err;
}

void System::Impl::Changed(const std::string& dir) {
  std::erase_if(listings, [&](const KeptListing& l) { return l.dir == dir; });
  std::erase_if(call_stats, [&](const auto& c) { return c.first == dir; });
}

void System::Impl::ChangedEntry(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return;
  Changed(slash == 0 ? std::string("/") : path.substr(0, slash));
}

void System::Impl::OwnChange(const std::string& dir, const std::vector<std::string>& gone,
                             const std::string& made, HostType type) {
  std::erase_if(call_stats, [&](const auto& c) { return c.first == dir; });
  auto kept = std::find_if(listings.begin(), listings.end(),
                           [&](const KeptListing& l) { return l.dir == dir; });
  if (kept == listings.end()) return;  // nothing kept: the next lookup lists
  // On an image a new entry takes the first free slot, wherever it lies,
  // and its attributes come from the volume: the next lookup lists it
  // again, from memory.
  if (sys.images_->OnImage(dir)) {
    listings.erase(kept);
    return;
  }
  // A kept listing is one that a lookup of this call checked against the
  // directory's stamp just before the change, so it held the entries then.
  HostStat st;
  DirStamp stamp;
  Step step = Step::kUnknown;
  if (sys.fs_.Lstat(dir, st) == 0 && StampOf(st, stamp) && stamp.dev == kept->stamp.dev &&
      stamp.ino == kept->stamp.ino)
    step = StepOf(stamp);
  if (step == Step::kUnknown) {
    listings.erase(kept);
    return;
  }
  if (kept->entries.use_count() > 1) kept->entries = std::make_shared<Listing>(*kept->entries);
  if (!EditListing(*kept->entries, gone, made, type)) {
    listings.erase(kept);
    return;
  }
  // Within the step of the stamp's times (a host whose times are coarse),
  // a change made outside after this one may leave the stamp as it is: the
  // listing is provisional until that step is over. One that was
  // provisional stays so, whatever the new stamp: it may lack such a change
  // made before this one, until it is listed again.
  kept->stamp = stamp;
  kept->provisional = kept->provisional || step == Step::kCurrent;
  kept->used = ++listing_tick;
}

void System::Impl::Made(const std::string& path, HostType type, int err) {
  std::string dir, name;
  if (!SplitEntry(path, dir, name)) return;
  if (err != 0)
    Changed(dir);
  else
    OwnChange(dir, {}, name, type);
}

void System::Impl::Removed(const std::string& path, int err) {
  std::string dir, name;
  if (!SplitEntry(path, dir, name)) return;
  if (err != 0)
    Changed(dir);
  else
    OwnChange(dir, {name}, "", HostType::kOther);
}

void System::Impl::Moved(const std::string& from, const std::string& to, bool replaced,
                         HostType type, int err) {
  std::string from_dir, from_name, to_dir, to_name;
  if (!SplitEntry(from, from_dir, from_name) || !SplitEntry(to, to_dir, to_name)) {
    ChangedEntry(from);
    ChangedEntry(to);
    return;
  }
  if (err != 0) {
    Changed(from_dir);
    Changed(to_dir);
    return;
  }
  std::vector<std::string> gone_there;
  if (replaced) gone_there.push_back(to_name);
  if (from_dir == to_dir) {
    gone_there.insert(gone_there.begin(), from_name);
    OwnChange(to_dir, gone_there, to_name, type);
    return;
  }
  OwnChange(from_dir, {from_name}, "", HostType::kOther);
  OwnChange(to_dir, gone_there, to_name, type);
}

}  // namespace dos
