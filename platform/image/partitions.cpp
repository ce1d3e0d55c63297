// MBR partition tables: the primary slots and the chain of extended boot
// records that holds the logical partitions.
//
// Each table is the 64 bytes at 446 of its sector: four slots of 16 bytes
// (status, CHS start, type, CHS end, first sector, sector count, both
// little-endian), then 55 AA. The CHS fields are not read. In the chain,
// a table's first slot is its logical partition (its first sector counted
// from that table's sector), and its second slot, of an extended type,
// links the next table (counted from the extended partition's start).
#include "platform/image/partitions.h"

#include <algorithm>
#include <set>

#include "platform/image/sectors.h"

namespace image {
namespace {

constexpr int kTable = 446;
constexpr int kSlot = 16;
constexpr int kMostLogical = 255;  // a chain longer than this is refused

Partition Slot(const uint8_t* s, int i) {
  const uint8_t* p = s + kTable + i * kSlot;
  Partition part;
  part.status = p[0];
  part.type = p[4];
  part.first = Le32(p + 8);
  part.sectors = Le32(p + 12);
  return part;
}

bool Signed(const uint8_t* s) { return s[510] == 0x55 && s[511] == 0xAA; }

std::string Num(int64_t n) { return std::to_string(n); }

}  // namespace

bool TableFramed(const uint8_t* s) {
  if (!Signed(s)) return false;
  for (int i = 0; i < 4; ++i) {
    uint8_t status = s[kTable + i * kSlot];
    if (status != 0x00 && status != 0x80) return false;
  }
  return true;
}

std::vector<Partition> PrimaryPartitions(const uint8_t* s) {
  std::vector<Partition> parts;
  for (int i = 0; i < 4; ++i) {
    Partition p = Slot(s, i);
    if (p.type == 0) continue;
    p.number = i + 1;
    parts.push_back(p);
  }
  return parts;
}

bool PartitionsFit(const std::vector<Partition>& parts, int64_t file_sectors) {
  if (parts.empty()) return false;
  for (size_t i = 0; i < parts.size(); ++i) {
    const Partition& a = parts[i];
    if (a.first < 1 || a.sectors < 1 || a.first + a.sectors > file_sectors) return false;
    for (size_t j = 0; j < i; ++j) {
      const Partition& b = parts[j];
      if (a.first < b.first + b.sectors && b.first < a.first + a.sectors) return false;
    }
  }
  return true;
}

bool IsExtended(uint8_t type) { return type == 0x05 || type == 0x0F || type == 0x85; }

bool IsFatType(uint8_t type) {
  uint8_t t = type >= 0x10 && type < 0x20 ? type - 0x10 : type;  // the hidden ones
  return t == 0x01 || t == 0x04 || t == 0x06 || t == 0x0B || t == 0x0C || t == 0x0E;
}

std::string TypeName(uint8_t type) {
  // clang-format off
  static const std::pair<uint8_t, const char*> kNames[] = {
      {0x07, "NTFS, exFAT or HPFS"}, {0x17, "hidden NTFS"},  {0x27, "Windows recovery"},
      {0x42, "Windows dynamic disk"}, {0x82, "Linux swap"},   {0x83, "Linux"},
      {0x8E, "Linux LVM"},            {0xA5, "FreeBSD"},      {0xA6, "OpenBSD"},
      {0xA9, "NetBSD"},               {0xEE, "GPT"},          {0xEF, "EFI system"},
      {0xFD, "Linux RAID"},
  };
  // clang-format on
  for (const auto& [t, n] : kNames)
    if (t == type) return n;
  return {};
}

std::string TypeCode(uint8_t type) {
  static const char kHex[] = "0123456789ABCDEF";
  return std::string("type ") + kHex[type >> 4] + kHex[type & 15];
}

std::string LogicalPartitions(host::HostFs& fs, int fd, int64_t file_sectors, const Partition& ext,
                              std::vector<Partition>& out) {
  std::set<int64_t> seen;
  int64_t at = ext.first;
  int count = 0;
  while (true) {
    if (at >= file_sectors)
      return "the logical partition table at sector " + Num(at) + " lies past the end of the file";
    if (!seen.insert(at).second)
      return "the chain of logical partition tables loops back to sector " + Num(at);
    uint8_t s[kSectorBytes];
    if (int err = ReadAt(fs, fd, at * kSectorBytes, s, sizeof s))
      return ReadError(at * kSectorBytes, err);
    if (!Signed(s))
      return "the logical partition table at sector " + Num(at) + " has no 55 AA signature";
    Partition logical = Slot(s, 0);
    if (logical.type != 0) {  // an empty first table: no logical partitions
      if (++count > kMostLogical)
        return "the chain holds more than " + Num(kMostLogical) + " logical partitions";
      logical.number = 4 + count;
      logical.first += at;
      out.push_back(logical);
    }
    Partition link = Slot(s, 1);
    if (!IsExtended(link.type) || link.sectors == 0) return {};
    at = ext.first + link.first;
    if (at >= ext.first + ext.sectors)
      return "the logical partition table at sector " + Num(at) +
             " lies outside the extended partition (sectors " + Num(ext.first) + "-" +
             Num(ext.first + ext.sectors - 1) + ")";
  }
}

}  // namespace image
