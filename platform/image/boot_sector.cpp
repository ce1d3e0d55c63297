// The FAT boot sector's BIOS parameter block, and the signatures of the
// file systems found instead of FAT.
//
// The FAT type is the one the count of data clusters gives, as Microsoft's
// rule has it: fewer than 4085 clusters FAT12, fewer than 65525 FAT16,
// else FAT32. A boot sector laid out for the other kind (a FAT32 block
// with a root directory of its own, or without one) is refused.
#include "platform/image/boot_sector.h"

#include <cstring>

#include "platform/image/sectors.h"

namespace image {
namespace {

constexpr uint32_t kFat12Below = 4085;
constexpr uint32_t kFat16Below = 65525;
constexpr uint64_t kFat32Most = 0x0FFFFFF5;  // clusters that FAT32 can number

bool PowerOfTwo(uint32_t n) { return n != 0 && (n & (n - 1)) == 0; }

std::string Num(uint64_t n) { return std::to_string(n); }

}  // namespace

bool HasBpb(const uint8_t* s) {
  uint32_t sector = Le16(s + 11);
  uint8_t media = s[21];
  return (s[0] == 0xEB || s[0] == 0xE9) && PowerOfTwo(sector) && sector >= 512 && sector <= 4096 &&
         (media == 0xF0 || media >= 0xF8);
}

std::string ForeignFileSystem(const uint8_t* head) {
  if (std::memcmp(head + 3, "NTFS    ", 8) == 0) return "NTFS";
  if (std::memcmp(head + 3, "EXFAT   ", 8) == 0) return "exFAT";
  if (Le16(head + 1024 + 56) == 0xEF53) return "Linux ext2/3/4";  // the superblock's magic
  if (std::memcmp(head + 4086, "SWAPSPACE2", 10) == 0 ||
      std::memcmp(head + 4086, "SWAP-SPACE", 10) == 0)
    return "Linux swap";
  return {};
}

std::string ReadBpb(const uint8_t* s, int64_t room_bytes, const std::string& room, Geometry& geo) {
  uint32_t sector = Le16(s + 11);
  if (sector != kSectorBytes)
    return "sectors of " + Num(sector) + " bytes; only 512-byte sectors are read";
  uint32_t per_cluster = s[13];
  if (!PowerOfTwo(per_cluster))
    return "the boot sector gives " + Num(per_cluster) + " sectors per cluster";
  uint32_t reserved = Le16(s + 14);
  if (reserved == 0) return "the boot sector gives 0 reserved sectors";
  uint32_t fats = s[16];
  if (fats < 1 || fats > 2) return "the boot sector gives " + Num(fats) + " copies of the FAT";
  uint32_t root_entries = Le16(s + 17);
  uint32_t total = Le16(s + 19) != 0 ? Le16(s + 19) : Le32(s + 32);
  if (total == 0) return "the boot sector gives 0 sectors in all";
  // FAT32's layout: no root directory of its own, and the FAT's size in
  // the 32-bit field. With a root directory, a 16-bit size of 0 is a zero.
  bool fat32_layout = Le16(s + 22) == 0 && root_entries == 0;
  uint32_t fat_sectors = fat32_layout ? Le32(s + 36) : Le16(s + 22);
  if (fat_sectors == 0) return "the boot sector gives 0 sectors per FAT";

  int64_t room_sectors = room_bytes / kSectorBytes;
  if (total > room_sectors)
    return "the volume's " + Num(total) + " sectors run past the end of " + room + " (" +
           Num(static_cast<uint64_t>(room_sectors)) + " sectors)";
  uint32_t root_sectors = (root_entries * 32 + kSectorBytes - 1) / kSectorBytes;
  uint64_t meta = uint64_t{reserved} + uint64_t{fats} * fat_sectors + root_sectors;
  if (meta >= total || (total - meta) / per_cluster == 0)
    return "the FAT area (" + Num(meta) + " sectors) leaves no room for data in the volume's " +
           Num(total) + " sectors";
  uint64_t clusters = (total - meta) / per_cluster;
  int bits = clusters < kFat12Below ? 12 : clusters < kFat16Below ? 16 : 32;
  if (bits == 32 && !fat32_layout)
    return "the boot sector is laid out for FAT12/16 but its " + Num(clusters) +
           " clusters make it FAT32";
  if (bits != 32 && fat32_layout)
    return "the boot sector is laid out for FAT32 but its " + Num(clusters) +
           " clusters make it FAT" + Num(bits);
  if (clusters > kFat32Most) return Num(clusters) + " clusters are more than FAT32 can number";
  uint64_t entries = clusters + 2;  // clusters 0 and 1 are the FAT's own
  uint64_t fat_bytes =
      bits == 12 ? (entries * 3 + 1) / 2 : entries * static_cast<uint64_t>(bits / 8);
  if (fat_bytes > uint64_t{fat_sectors} * kSectorBytes)
    return "a FAT of " + Num(fat_sectors) + " sectors is too small for the volume's " +
           Num(clusters) + " clusters";

  geo = Geometry{};
  geo.fat_bits = bits;
  geo.sector_bytes = sector;
  geo.cluster_sectors = per_cluster;
  geo.reserved_sectors = reserved;
  geo.fats = fats;
  geo.fat_sectors = fat_sectors;
  geo.root_entries = root_entries;
  geo.total_sectors = total;
  geo.first_data_sector = static_cast<uint32_t>(meta);
  geo.clusters = static_cast<uint32_t>(clusters);
  geo.media = s[21];
  if (bits == 32) {
    if (Le16(s + 42) != 0) return "FAT32 version " + Num(s[43]) + "." + Num(s[42]) + " is not read";
    geo.root_cluster = Le32(s + 44);
    if (geo.root_cluster < 2 || geo.root_cluster > clusters + 1)
      return "the root directory's cluster " + Num(geo.root_cluster) + " is out of range (2-" +
             Num(clusters + 1) + ")";
    uint32_t fsinfo = Le16(s + 48);
    geo.fsinfo_sector = fsinfo >= 1 && fsinfo < reserved ? fsinfo : 0;  // 0 and FFFF: none
  }
  return {};
}

}  // namespace image
