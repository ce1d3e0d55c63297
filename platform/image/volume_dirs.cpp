// One attached volume: its directories, read whole into memory, looked up
// by the names a listing gives, and changed slot by slot.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

#include "platform/image/dir_entry.h"
#include "platform/image/volume.h"

namespace image {
namespace {

// Directories kept besides those in use, in bytes.
constexpr size_t kDirCacheBytes = 4 << 20;
// A directory holds at most 65536 slots.
constexpr size_t kMaxDirBytes = 65536 * kSlotBytes;
}  // namespace

int Volume::LoadDir(uint32_t key, Dir*& out) {
  auto it = dirs_.find(key);
  if (it != dirs_.end()) {
    it->second->used = op_;
    out = it->second.get();
    return 0;
  }
  auto d = std::make_unique<Dir>();
  d->first = key;
  const uint32_t cb = ClusterBytes();
  if (key == 0) {
    if (fat32()) return EIO;
    d->live.resize(size_t{geo_.root_entries} * kSlotBytes);
    if (int err = ReadAt(RootOffset(), d->live.data(), d->live.size())) return err;
  } else {
    // The chain, bounded by the clusters there are and by the largest
    // directory there can be: a chain that loops or leaves the range is a
    // bad image, never a hang.
    uint32_t c = key;
    const size_t most = std::max<size_t>(1, kMaxDirBytes / cb);
    for (;;) {
      if (!fat_.IsNext(c) || d->clusters.size() >= most || d->clusters.size() >= fat_.Clusters())
        return EIO;
      d->clusters.push_back(c);
      const uint32_t next = fat_.Get(c);
      if (fat_.IsEnd(next)) break;
      c = next;
    }
    d->live.resize(d->clusters.size() * cb);
    for (size_t i = 0; i < d->clusters.size();) {
      size_t n = 1;
      while (i + n < d->clusters.size() && d->clusters[i + n] == d->clusters[i] + n) ++n;
      if (int err = ReadAt(ClusterOffset(d->clusters[i]), d->live.data() + i * cb, n * cb))
        return err;
      i += n;
    }
  }
  d->used = op_;
  out = d.get();
  dir_bytes_ += d->live.size();
  dirs_.emplace(key, std::move(d));
  if (dir_bytes_ > kDirCacheBytes) Evict();
  return 0;
}

// Past the budget, the directories used longest ago go until a quarter of
// it is free again, so that a walk over many directories pays for one
// look at the cache every so many loads, not at each of them.
void Volume::Evict() {
  std::vector<std::pair<uint64_t, uint32_t>> idle;  // (last use, key)
  size_t total = 0;
  for (const auto& [key, d] : dirs_) {
    total += d->live.size();
    if (d->used == op_ || d->pins > 0 || !d->disk.empty() || !d->unwritten.empty()) continue;
    idle.emplace_back(d->used, key);
  }
  std::sort(idle.begin(), idle.end());
  for (const auto& [used, key] : idle) {
    if (total <= kDirCacheBytes / 4 * 3) break;
    auto it = dirs_.find(key);
    total -= it->second->live.size();
    dirs_.erase(it);
  }
  dir_bytes_ = total;
}

uint64_t Volume::InoOf(const Dir& d, uint32_t slot) const {
  return static_cast<uint64_t>(DirOffset(d, int64_t{slot} * kSlotBytes));
}

int Volume::FindIn(Dir& d, const std::string& name, bool by_short_name, uint32_t& slot) {
  if (d.names.empty()) {
    for (uint32_t i = 0; i < d.Slots(); ++i) {
      const SlotKind k = KindOf(d.Slot(i));
      if (k == SlotKind::kEnd) break;
      if (k == SlotKind::kEntry) d.names.try_emplace(ListedName(d.Slot(i)), i);
    }
  }
  auto it = d.names.find(name);
  if (it != d.names.end()) {
    slot = it->second;
    return 0;
  }
  // A name given for a new entry meets the entry it would be. Equal 8.3
  // bytes list as equal names, so the first entry listed by the name the
  // bytes give is the first with those bytes, unless an odd entry (a dot
  // inside its name field) lists the same: only then the slots are read.
  uint8_t raw[11];
  if (!by_short_name || !ShortNameOf(name, raw)) return ENOENT;
  it = d.names.find(ListedName(raw));
  if (it == d.names.end()) return ENOENT;
  if (std::memcmp(d.Slot(it->second), raw, 11) == 0) {
    slot = it->second;
    return 0;
  }
  for (uint32_t i = 0; i < d.Slots(); ++i) {
    const SlotKind k = KindOf(d.Slot(i));
    if (k == SlotKind::kEnd) break;
    if (k == SlotKind::kEntry && std::memcmp(d.Slot(i), raw, 11) == 0) {
      slot = i;
      return 0;
    }
  }
  return ENOENT;
}

int Volume::Find(const Parts& path, Where& w, bool short_last) {
  w = Where{};
  if (path.empty()) {
    w.found = true;
    return 0;
  }
  Dir* d = nullptr;
  if (int err = LoadDir(RootKey(), d)) return err;
  for (size_t i = 0; i < path.size(); ++i) {
    const std::string& part = path[i];
    if (part.empty() || part == "." || part == "..") return ENOENT;
    uint32_t slot = 0;
    const bool last = i + 1 == path.size();
    int err = FindIn(*d, part, last && short_last, slot);
    if (last) {
      w.dir = d;
      w.name = part;
      w.slot = slot;
      w.found = err == 0;
      return err == ENOENT ? 0 : err;
    }
    if (err) return err;
    const uint8_t* s = d->Slot(slot);
    if (!(s[11] & kAttrDir)) return ENOTDIR;
    const uint32_t start = StartOf(s, fat32());
    if (!fat_.IsNext(start)) return EIO;
    if (int e = LoadDir(start, d)) return e;
  }
  return 0;
}

uint8_t* Volume::Change(Dir& d, uint32_t slot, bool names) {
  if (d.disk.empty()) d.disk = d.live;
  if (names) d.names.clear();
  Touch(d.first);
  return d.Slot(slot);
}

void Volume::Listed(Dir& d, uint32_t slot) {
  if (d.names.empty()) return;  // made whole at the next look-up
  auto [it, fresh] = d.names.try_emplace(ListedName(d.Slot(slot)), slot);
  // A name already listed stays with the first slot (another only with
  // an odd entry that lists the same).
  if (!fresh && slot < it->second) it->second = slot;
}

int Volume::FreeSlot(Dir& d, uint32_t& slot) {
  // A slot free now and on the image: one freed since the last commit
  // still holds what the image has until the commit, and taking it would
  // let a cut leave a mix of the two entries' pieces.
  const std::vector<uint8_t>& disk = d.disk.empty() ? d.live : d.disk;
  uint32_t end = 0;
  for (; end < d.Slots(); ++end) {
    const uint8_t* s = d.Slot(end);
    if (s[0] == 0) break;
    if (s[0] == kDeletedMark &&
        (disk[end * kSlotBytes] == kDeletedMark || disk[end * kSlotBytes] == 0)) {
      slot = end;
      return 0;
    }
  }
  if (end >= d.Slots()) {
    // Full: a fixed root stays so, a chain grows by a zeroed cluster.
    const uint32_t cb = ClusterBytes();
    if (d.clusters.empty() || d.live.size() + cb > kMaxDirBytes) return ENOSPC;
    const uint32_t c = fat_.Allocate(d.clusters.back());
    if (c == 0) return ENOSPC;
    std::vector<uint8_t> zeros(cb, 0);
    if (int err = WriteAt(ClusterOffset(c), zeros.data(), cb)) {
      fat_.Set(c, 0);
      return err;
    }
    fat_.Set(d.clusters.back(), c);
    if (d.disk.empty()) d.disk = d.live;
    d.clusters.push_back(c);
    d.live.resize(d.live.size() + cb, 0);
    d.disk.resize(d.live.size(), 0);
  }
  slot = end;
  // What follows the end is unused whatever it holds: the next slot is
  // made the end.
  if (end + 1 < d.Slots() && d.Slot(end + 1)[0] != 0) Change(d, end + 1, false)[0] = 0;
  return 0;
}

void Volume::DropLongName(Dir& d, uint32_t slot) {
  for (uint32_t i = slot, n = 0; i > 0 && n < 20; ++n) {
    uint8_t* s = d.Slot(--i);
    if (KindOf(s) != SlotKind::kLongName) return;
    const bool first_piece = s[0] & 0x40;  // the last piece, stored first
    Change(d, i, false)[0] = kDeletedMark;
    if (first_piece) return;
  }
}

void Volume::RemoveSlot(Dir& d, uint32_t slot, bool moved) {
  DropLongName(d, slot);
  Change(d, slot, true)[0] = kDeletedMark;
  if (moved) {
    if (d.moved_out.size() < d.Slots()) d.moved_out.resize(d.Slots(), false);
    d.moved_out[slot] = true;
  }
}

void Volume::StatRoot(host::HostStat& out) {
  out = host::HostStat{};
  out.type = host::HostType::kDir;
  out.mtime = kStampBase;
  out.ctime = kStampBase + StampOf(RootKey());
  out.owner_write = true;
  out.all_execute = true;
  out.dev = 0xFA7000 + static_cast<uint64_t>(letter_);
  out.ino = 1;
  out.links = 1;
  out.attr = kAttrDir;
}

void Volume::StatEntry(const uint8_t* slot, uint64_t ino, uint64_t links, host::HostStat& out) {
  out = host::HostStat{};
  const uint8_t attr = slot[11];
  out.attr = attr;
  out.dev = 0xFA7000 + static_cast<uint64_t>(letter_);
  out.ino = ino;
  out.links = links;
  if (attr & kAttrDir) {
    out.type = host::HostType::kDir;
    // The directory's own time, as its entry holds it (the time a search
    // shows); the change stamp goes in ctime.
    out.mtime = TimeOf(slot);
    out.ctime = kStampBase + StampOf(StartOf(slot, fat32()));
    out.owner_write = true;
    out.all_execute = true;
  } else {
    out.type = host::HostType::kFile;
    out.size = SizeOf(slot);
    out.mtime = out.ctime = TimeOf(slot);
    out.owner_write = !(attr & kAttrReadOnly);
  }
}

int Volume::List(const Parts& path, std::vector<host::HostEntry>& out) {
  ++op_;
  out.clear();
  Dir* d = nullptr;
  if (path.empty()) {
    if (int err = LoadDir(RootKey(), d)) return err;
  } else {
    Where w;
    if (int err = Find(path, w)) return err;
    if (!w.found) return ENOENT;
    const uint8_t* s = w.dir->Slot(w.slot);
    if (!(s[11] & kAttrDir)) return ENOTDIR;
    const uint32_t start = StartOf(s, fat32());
    if (!fat_.IsNext(start)) return EIO;
    if (int err = LoadDir(start, d)) return err;
  }
  for (uint32_t i = 0; i < d->Slots(); ++i) {
    const uint8_t* s = d->Slot(i);
    const SlotKind k = KindOf(s);
    if (k == SlotKind::kEnd) break;
    if (k != SlotKind::kEntry) continue;
    out.push_back(
        {ListedName(s), s[11] & kAttrDir ? host::HostType::kDir : host::HostType::kFile, s[11]});
  }
  return 0;
}

int Volume::Stat(const Parts& path, host::HostStat& out) {
  ++op_;
  if (path.empty()) {
    StatRoot(out);
    return 0;
  }
  Where w;
  if (int err = Find(path, w)) return err;
  if (!w.found) return ENOENT;
  StatEntry(w.dir->Slot(w.slot), InoOf(*w.dir, w.slot), 1, out);
  return 0;
}

}  // namespace image
