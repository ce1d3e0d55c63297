// The file allocation table of a volume, held in memory twice: as it is
// now (live) and as the image holds it (disk), both in the table's own
// encoding so that the bits FAT32 reserves stay as they were. A change
// goes to the live table; a commit copies changes into the disk table in
// two steps (the allocations first, then the rest) and writes the sectors
// that changed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <set>
#include <vector>

namespace image {

class FatTable {
 public:
  // `raw`: FAT 1 as read from the image, `sector_bytes` a sector of it.
  // False when it is too short for `clusters` data clusters.
  bool Load(std::vector<uint8_t> raw, int bits, uint32_t clusters, uint32_t sector_bytes);
  void Clear();

  uint32_t Get(uint32_t c) const { return Decode(live_, c); }
  uint32_t Disk(uint32_t c) const { return Decode(disk_, c); }
  void Set(uint32_t c, uint32_t value);

  // Whether `v` continues a chain to another data cluster, or ends it.
  bool IsNext(uint32_t v) const { return v >= 2 && v <= clusters_ + 1; }
  bool IsEnd(uint32_t v) const { return v >= end_min_; }
  uint32_t EndMark() const { return end_mark_; }
  uint32_t Clusters() const { return clusters_; }

  // Clusters that can be given out: free now and free on the image (a
  // cluster freed since the last commit is not, until the commit frees it
  // there too).
  uint32_t Free() const { return free_; }
  // Gives out a free cluster (marked as a chain's end): the one after
  // `after` when it is free, else the next free one from the hint on. 0
  // when there is none.
  uint32_t Allocate(uint32_t after);
  uint32_t Hint() const { return hint_; }

  // Commit steps. StageAllocations copies into the disk table the entries
  // that nothing on the image refers to yet (free there) and the ends of
  // chains that now go on; StageAll copies everything else. Each leaves
  // the sectors it changed in Unwritten() until Written() says they are on
  // the image.
  bool Changed() const { return !dirty_.empty() || !unwritten_.empty(); }
  void StageAllocations();
  void StageAll();
  const std::set<uint32_t>& Unwritten() const { return unwritten_; }
  const uint8_t* DiskSector(uint32_t s) const { return disk_.data() + size_t{s} * sector_bytes_; }
  void Written() { unwritten_.clear(); }

  size_t MemoryBytes() const { return live_.capacity() + disk_.capacity(); }

 private:
  uint32_t Decode(const std::vector<uint8_t>& t, uint32_t c) const;
  void Encode(std::vector<uint8_t>& t, uint32_t c, uint32_t v) const;
  size_t ByteOf(uint32_t c) const;
  // The clusters whose entry begins in sector s.
  void ClustersOf(uint32_t s, uint32_t& lo, uint32_t& hi) const;
  bool Allocatable(uint32_t c) const { return Get(c) == 0 && Disk(c) == 0; }

  int bits_ = 12;
  uint32_t clusters_ = 0;
  uint32_t sector_bytes_ = 512;
  uint32_t end_min_ = 0xFF8, end_mark_ = 0xFFF;
  std::vector<uint8_t> live_, disk_;
  std::set<uint32_t> dirty_;      // sectors where live and disk may differ
  std::set<uint32_t> unwritten_;  // disk sectors not yet written to the image
  uint32_t free_ = 0;
  uint32_t hint_ = 2;
};

}  // namespace image
