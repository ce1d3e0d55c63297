// One attached volume: the image I/O and the commit.
//
// The image is one host file without a journal, so what a power cut leaves
// is decided by the order in which the commit writes, with the image synced
// between the steps (a cut may leave any mix of old and new sectors written
// since the last sync, never more):
//
//  1. The data. It went straight into clusters that are free on the image
//     (a file changed below its committed size is copied first), so no file
//     the image knows sees it until its entry does. Synced first, so that
//     no chain or entry below ever leads to data that is not there. FAT32's
//     FSInfo free count is set to "unknown" here, before the first change
//     of the table.
//  2. The FAT sectors that changed by allocation (FAT 1, then the other
//     copies): new chains in clusters free on the image, and chain ends that
//     now go on. Nothing on the image reaches the former, and an entry reads
//     no further than its size in the latter, so a cut leaves at worst lost
//     clusters; the frees wait (step 4), as an entry on the image may still
//     hold those clusters.
//  3. The directory slots, in four steps: (a) the long-name slots that go,
//     before their entries, so that no long name is ever left without its
//     entry; (b) the entries that go and the sources of same-directory
//     replacements, before (c) the entries that come or change (new files,
//     sizes, starts, names, dates), so that a replaced file and its source
//     never both hold one chain; (d) the sources of moves to another
//     directory, once their copy's entry is on the image, so that the file
//     is never in neither place.
//  4. The frees, in every copy of the FAT: the clusters that entries held
//     before this commit, only now that no entry on the image holds them.
//     They are given out again only after this step (FatTable gives out only
//     clusters free in both tables), so no two files ever share a cluster.
//     Last the FSInfo count and next-free hint, now true again.
//
// Close alone writes no metadata: the next commit takes everything at once.
#include "platform/image/volume.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/image/dir_entry.h"
#include "platform/image/sectors.h"

namespace image {
namespace {

constexpr uint32_t kFsInfoLead = 0x41615252, kFsInfoStruct = 0x61417272;
constexpr uint32_t kUnknown = 0xFFFFFFFF;

void Put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace

Volume::Volume(host::HostFs& fs, char letter, std::string file, int fd, const Geometry& geo,
               bool readonly)
    : fs_(fs), letter_(letter), file_(std::move(file)), fd_(fd), geo_(geo), readonly_(readonly) {}

Volume::~Volume() = default;

int64_t Volume::ClusterOffset(uint32_t c) const {
  return geo_.offset + (int64_t{geo_.first_data_sector} + int64_t{c - 2} * geo_.cluster_sectors) *
                           geo_.sector_bytes;
}

int64_t Volume::RootOffset() const {
  return geo_.offset + (int64_t{geo_.reserved_sectors} + int64_t{geo_.fats} * geo_.fat_sectors) *
                           geo_.sector_bytes;
}

int64_t Volume::DirOffset(const Dir& d, int64_t byte) const {
  if (d.clusters.empty()) return RootOffset() + byte;
  const uint32_t cb = ClusterBytes();
  return ClusterOffset(d.clusters[static_cast<size_t>(byte / cb)]) + byte % cb;
}

int Volume::ReadAt(int64_t offset, void* buf, size_t n) {
  return image::ReadAt(fs_, fd_, offset, static_cast<uint8_t*>(buf), n);
}

int Volume::WriteAt(int64_t offset, const void* buf, size_t n) {
  if (readonly_) return EROFS;
  int64_t pos = 0;
  if (int err = fs_.Seek(fd_, offset, pos)) return err;
  data_unsynced_ = true;
  auto* p = static_cast<const uint8_t*>(buf);
  while (n > 0) {
    size_t put = 0;
    if (int err = fs_.Write(fd_, p, n, put)) return err;
    if (put == 0) return ENOSPC;
    p += put;
    n -= put;
  }
  return 0;
}

int Volume::Load(const Geometry& geo) {
  geo_ = geo;
  Forget();
  if (geo_.fat_bits != 12 && geo_.fat_bits != 16 && geo_.fat_bits != 32) return EIO;
  std::vector<uint8_t> raw(size_t{geo_.fat_sectors} * geo_.sector_bytes);
  if (int err = ReadAt(geo_.offset + int64_t{geo_.reserved_sectors} * geo_.sector_bytes, raw.data(),
                       raw.size()))
    return err;
  if (!fat_.Load(std::move(raw), geo_.fat_bits, geo_.clusters, geo_.sector_bytes)) return EIO;
  fsinfo_.clear();
  fsinfo_known_ = false;
  if (fat32() && geo_.fsinfo_sector != 0 && geo_.fsinfo_sector < geo_.reserved_sectors) {
    fsinfo_.resize(geo_.sector_bytes);
    if (int err = ReadAt(geo_.offset + int64_t{geo_.fsinfo_sector} * geo_.sector_bytes,
                         fsinfo_.data(), fsinfo_.size()))
      return err;
    if (geo_.sector_bytes < 512 || Le32(fsinfo_.data()) != kFsInfoLead ||
        Le32(fsinfo_.data() + 484) != kFsInfoStruct)
      fsinfo_.clear();  // not one: left alone
    else
      fsinfo_known_ = Le32(fsinfo_.data() + 488) != kUnknown;
  }
  return 0;
}

void Volume::Forget() {
  for (auto& w : files_)
    if (auto f = w.lock()) f->stale = true;
  files_.clear();
  nodes_.clear();
  dirs_.clear();
  dir_bytes_ = 0;
  stamps_.clear();
}

size_t Volume::MemoryBytes() const {
  size_t n = fat_.MemoryBytes() + fsinfo_.capacity();
  for (const auto& [key, d] : dirs_) n += d->live.capacity() + d->disk.capacity();
  return n;
}

int64_t Volume::StampOf(uint32_t dir_key) {
  auto [it, fresh] = stamps_.try_emplace(dir_key, 0);
  if (fresh) it->second = ++stamp_seq_;
  return it->second;
}

void Volume::Touch(uint32_t dir_key) { stamps_[dir_key] = ++stamp_seq_; }

int Volume::Sync() {
  if (!data_unsynced_) return 0;
  if (int err = fs_.Fsync(fd_)) return err;
  data_unsynced_ = false;
  return 0;
}

int Volume::WriteFat() {
  const std::set<uint32_t>& sectors = fat_.Unwritten();
  const uint32_t ss = geo_.sector_bytes;
  for (uint32_t copy = 0; copy < geo_.fats; ++copy) {
    const int64_t base =
        geo_.offset + (int64_t{geo_.reserved_sectors} + int64_t{copy} * geo_.fat_sectors) * ss;
    for (auto it = sectors.begin(); it != sectors.end();) {
      const uint32_t first = *it;
      uint32_t n = 0;
      while (it != sectors.end() && *it == first + n) ++it, ++n;
      if (int err = WriteAt(base + int64_t{first} * ss, fat_.DiskSector(first), size_t{n} * ss))
        return err;
    }
  }
  fat_.Written();
  return Sync();
}

int Volume::WriteDirs(int phase) {
  const uint32_t ss = geo_.sector_bytes;
  for (auto& [key, dp] : dirs_) {
    Dir& d = *dp;
    if (d.disk.empty()) continue;
    for (uint32_t i = 0; i < d.Slots(); ++i) {
      uint8_t* live = d.Slot(i);
      uint8_t* disk = d.disk.data() + size_t{i} * kSlotBytes;
      if (std::memcmp(live, disk, kSlotBytes) == 0) continue;
      int kind = 2;  // an entry that comes or changes
      if (live[0] == kDeletedMark && disk[0] != kDeletedMark && disk[0] != 0) {
        const bool moved = i < d.moved_out.size() && d.moved_out[i];
        kind = KindOf(disk) == SlotKind::kLongName ? 0 : moved ? 3 : 1;
      }
      if (kind != phase) continue;
      std::memcpy(disk, live, kSlotBytes);
      if (i < d.moved_out.size()) d.moved_out[i] = false;
      d.unwritten.insert(i * static_cast<uint32_t>(kSlotBytes) / ss);
    }
    for (auto it = d.unwritten.begin(); it != d.unwritten.end();) {
      // A run of sectors in a row on the image, one write.
      auto offset_of = [&](uint32_t s) { return DirOffset(d, int64_t{s} * ss); };
      const uint32_t first = *it;
      uint32_t n = 0;
      while (it != d.unwritten.end() && *it == first + n &&
             offset_of(*it) == offset_of(first) + int64_t{n} * ss)
        ++it, ++n;
      if (int err = WriteAt(offset_of(first), d.disk.data() + size_t{first} * ss, size_t{n} * ss))
        return err;
    }
    d.unwritten.clear();
  }
  return Sync();
}

int Volume::WriteFsInfo(bool known) {
  uint8_t* p = fsinfo_.data();
  Put32(p + 488, known ? fat_.Free() : kUnknown);
  if (known) Put32(p + 492, fat_.Hint());
  if (int err =
          WriteAt(geo_.offset + int64_t{geo_.fsinfo_sector} * geo_.sector_bytes, p, fsinfo_.size()))
    return err;
  fsinfo_known_ = known;
  return 0;
}

int Volume::Commit() {
  if (readonly_) return 0;
  const bool fat_changes = fat_.Changed();
  // 1. The data, and the free count made unknown before the table changes.
  if (fat_changes && fsinfo_known_ && !fsinfo_.empty())
    if (int err = WriteFsInfo(false)) return err;
  if (int err = Sync()) return err;
  // 2. The allocations.
  fat_.StageAllocations();
  if (int err = WriteFat()) return err;
  // 3. The directories: long names gone, entries gone, entries come or
  // changed, sources of moves gone.
  for (int phase = 0; phase < 4; ++phase)
    if (int err = WriteDirs(phase)) return err;
  // 4. The frees, and the free count known again.
  fat_.StageAll();
  if (int err = WriteFat()) return err;
  if (fat_changes && !fsinfo_.empty())
    if (int err = WriteFsInfo(true)) return err;
  if (int err = Sync()) return err;
  for (auto& [key, d] : dirs_)
    if (d->unwritten.empty() && d->live == d->disk) {
      d->disk.clear();
      d->moved_out.clear();
    }
  return 0;
}

}  // namespace image
