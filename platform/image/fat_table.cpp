/*
 * Keeps two copies of the table level by tracking sectors, numbered from the table's start. Set
 * and Allocate change the live copy and mark its sectors dirty; the staging calls carry those
 * sectors over to the disk copy and list them as unwritten. The caller writes the listed sectors
 * from DiskSector and then calls Written. Load must have succeeded before entries are read or
 * changed.
 */
#include "platform/image/fat_table.h"

#include <cstring>
#include <utility>

namespace image {

bool FatTable::Load(std::vector<uint8_t> raw, int bits, uint32_t clusters, uint32_t sector_bytes) {
  bits_ = bits;
  clusters_ = clusters;
  sector_bytes_ = sector_bytes;
  end_min_ = bits == 12 ? 0xFF8 : bits == 16 ? 0xFFF8 : 0x0FFFFFF8;
  end_mark_ = bits == 12 ? 0xFFF : bits == 16 ? 0xFFFF : 0x0FFFFFFF;
  // Data clusters are numbered 2 to clusters + 1, and the last entry must fit whole. With 2847
  // clusters in FAT12 the last, 2848, begins at byte 4272, so 4274 bytes are needed.
  if (clusters == 0 || ByteOf(clusters + 1) + (bits == 32 ? 4 : 2) > raw.size()) return false;
  live_ = raw;
  disk_ = std::move(raw);
  dirty_.clear();
  unwritten_.clear();
  free_ = 0;
  for (uint32_t c = 2; c <= clusters_ + 1; ++c)
    if (Get(c) == 0) ++free_;
  hint_ = 2;
  return true;
}

void FatTable::Clear() {
  live_ = {};
  disk_ = {};
  dirty_.clear();
  unwritten_.clear();
  free_ = 0;
}

size_t FatTable::ByteOf(uint32_t c) const {
  return bits_ == 12 ? size_t{c} * 3 / 2 : size_t{c} * static_cast<size_t>(bits_ / 8);
}

uint32_t FatTable::Decode(const std::vector<uint8_t>& t, uint32_t c) const {
  const uint8_t* p = t.data() + ByteOf(c);
  switch (bits_) {
    case 12: {
      // Two FAT12 entries share three bytes: 34 12 AB holds 0x234 for the even cluster and 0xAB1
      // for the odd one.
      const uint32_t pair = p[0] | p[1] << 8;
      return c & 1 ? pair >> 4 : pair & 0xFFF;
    }
    case 16: return p[0] | p[1] << 8;
    default:
      return (p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24) & 0x0FFFFFFF;
  }
}

void FatTable::Encode(std::vector<uint8_t>& t, uint32_t c, uint32_t v) const {
  uint8_t* p = t.data() + ByteOf(c);
  switch (bits_) {
    case 12:
      // The half byte that belongs to the neighbouring entry is kept.
      if (c & 1) {
        p[0] = static_cast<uint8_t>((p[0] & 0x0F) | (v << 4 & 0xF0));
        p[1] = static_cast<uint8_t>(v >> 4);
      } else {
        p[0] = static_cast<uint8_t>(v);
        p[1] = static_cast<uint8_t>((p[1] & 0xF0) | (v >> 8 & 0x0F));
      }
      break;
    case 16:
      p[0] = static_cast<uint8_t>(v);
      p[1] = static_cast<uint8_t>(v >> 8);
      break;
    default:  // the top four bits are reserved and stay as they are
      p[0] = static_cast<uint8_t>(v);
      p[1] = static_cast<uint8_t>(v >> 8);
      p[2] = static_cast<uint8_t>(v >> 16);
      p[3] = static_cast<uint8_t>((p[3] & 0xF0) | (v >> 24 & 0x0F));
  }
}

void FatTable::Set(uint32_t c, uint32_t value) {
  if (c < 2 || c > clusters_ + 1) return;
  const bool was = Allocatable(c);
  Encode(live_, c, value);
  // A cluster freed here is not counted while the disk copy still has it in use; StageAll adds it
  // later.
  free_ = free_ - (was ? 1 : 0) + (Allocatable(c) ? 1 : 0);
  const size_t b = ByteOf(c);
  dirty_.insert(static_cast<uint32_t>(b / sector_bytes_));
  // An entry can straddle two sectors: with 512-byte sectors, cluster 341 has bytes 511 and 512.
  if (bits_ == 12) dirty_.insert(static_cast<uint32_t>((b + 1) / sector_bytes_));
}

uint32_t FatTable::Allocate(uint32_t after) {
  if (free_ == 0) return 0;
  uint32_t c = 0;
  // Taking the next cluster keeps a file contiguous. An `after` of 0 is no data cluster and leads
  // to the search from the hint.
  if (IsNext(after) && IsNext(after + 1) && Allocatable(after + 1)) {
    c = after + 1;
  } else {
    if (!IsNext(hint_)) hint_ = 2;
    for (uint32_t n = 0; n < clusters_; ++n) {
      // Wraps past the last cluster, so each is tried once: with 10 clusters and the hint at 11,
      // the order is 11, 2, 3 and on to 10.
      const uint32_t at = 2 + (hint_ - 2 + n) % clusters_;
      if (Allocatable(at)) {
        c = at;
        break;
      }
    }
    if (c == 0) return 0;
  }
  Set(c, end_mark_);
  hint_ = c + 1 <= clusters_ + 1 ? c + 1 : 2;
  return c;
}

void FatTable::ClustersOf(uint32_t s, uint32_t& lo, uint32_t& hi) const {
  const uint64_t from = uint64_t{s} * sector_bytes_, to = from + sector_bytes_;
  auto first_at = [&](uint64_t byte) -> uint64_t {
    // Rounds up to the first entry that begins at or after `byte`: for 512 it gives 342, as 341
    // begins at 511 and belongs to the sector before.
    return bits_ == 12 ? (2 * byte + 2) / 3 : byte / static_cast<uint64_t>(bits_ / 8);
  };
  uint64_t l = first_at(from), h = first_at(to);
  if (bits_ != 12) h = (to + bits_ / 8 - 1) / (bits_ / 8);
  l = l < 2 ? 2 : l;
  h = h > uint64_t{clusters_} + 2 ? uint64_t{clusters_} + 2 : h;
  lo = static_cast<uint32_t>(l);
  // `hi` is exclusive, and a sector with no data cluster's entry gives an empty range.
  hi = static_cast<uint32_t>(h < l ? l : h);
}

void FatTable::StageAllocations() {
  // Chains cut or freed wait for StageAll, so dirty_ is kept. If 5 was the end and now leads to
  // the new cluster 6, both entries are copied here.
  for (uint32_t s : dirty_) {
    uint32_t lo = 0, hi = 0;
    ClustersOf(s, lo, hi);
    for (uint32_t c = lo; c < hi; ++c) {
      const uint32_t live = Get(c), disk = Disk(c);
      if (live == disk) continue;
      // Free on the image: no entry there reaches it. The end of a chain
      // that goes on: the entries there read no further than their size.
      if (disk == 0 || (IsEnd(disk) && IsNext(live))) {
        Encode(disk_, c, live);
        const size_t b = ByteOf(c);
        unwritten_.insert(static_cast<uint32_t>(b / sector_bytes_));
        if (bits_ == 12) unwritten_.insert(static_cast<uint32_t>((b + 1) / sector_bytes_));
      }
    }
  }
}

void FatTable::StageAll() {
  // What is free changes only where the image frees a cluster that is
  // free now: count those sectors' clusters before and after.
  auto count = [&] {
    uint32_t n = 0;
    for (uint32_t s : dirty_) {
      uint32_t lo = 0, hi = 0;
      ClustersOf(s, lo, hi);
      for (uint32_t c = lo; c < hi; ++c) n += Allocatable(c) ? 1 : 0;
    }
    return n;
  };
  // Taken before the copying, since Allocatable looks at both copies. A cluster with live 0 and
  // disk 8 counts 0 now and 1 afterwards.
  const uint32_t before = count();
  for (uint32_t s : dirty_) {
    const size_t at = size_t{s} * sector_bytes_;
    // The table's last sector may be incomplete in memory.
    const size_t n = std::min<size_t>(sector_bytes_, live_.size() - at);
    if (std::memcmp(disk_.data() + at, live_.data() + at, n) == 0) continue;
    std::memcpy(disk_.data() + at, live_.data() + at, n);
    unwritten_.insert(s);
  }
  free_ += count() - before;
  // The copies now agree, but Changed() stays true until Written() if sectors are still listed.
  dirty_.clear();
}

}  // namespace image
