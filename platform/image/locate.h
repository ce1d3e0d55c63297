// The image layer, platform/image/: a disk image file as a tree of
// directories and files, on the host layer alone (it reads and writes the
// image through host::HostFs, and knows nothing of DOS calls).
//
// Finding the FAT volume in an image file: a raw floppy or volume image (a
// boot sector at offset 0), or a hard-disk image with a partition table
// (primary partitions, and logical ones inside an extended partition). The
// container formats users have instead of raw images are recognised by
// their signatures and refused by name.
#pragma once

#include <cstdint>
#include <string>

#include "platform/host/hostfs.h"

namespace image {

// Where a FAT volume lies in its image file and how it is laid out, from
// its boot sector, checked against itself and against the file.
struct Geometry {
  int64_t offset = 0;  // of the boot sector in the image file, in bytes
  int64_t bytes = 0;   // of the volume: the partition's length, or the rest of the file
  int partition = 0;   // 0: no table; 1-4 primary, 5.. logical
  int fat_bits = 12;   // 12, 16 or 32
  uint32_t sector_bytes = 512;
  uint32_t cluster_sectors = 1;
  uint32_t reserved_sectors = 1;
  uint32_t fats = 2;               // copies of the FAT
  uint32_t fat_sectors = 0;        // of one copy
  uint32_t root_entries = 0;       // of the fixed root directory (FAT12 and FAT16)
  uint32_t root_cluster = 0;       // first cluster of the root directory (FAT32)
  uint32_t fsinfo_sector = 0;      // FAT32, 0 for none
  uint32_t total_sectors = 0;      // of the volume
  uint32_t first_data_sector = 0;  // of cluster 2, from the volume's start
  uint32_t clusters = 0;           // data clusters: numbers 2 .. clusters + 1
  uint8_t media = 0xF8;
};

// Finds the volume of image file `fd` (of `file_bytes` bytes, named `name`
// in messages). `partition` 0 takes the first FAT partition of a table, or
// the volume at offset 0 when there is no table; 1-4 a primary partition,
// 5 and up a logical one. "" with `geo` filled, or why the image is
// refused: one line that names what was found ("hd.img: a qcow2 image, not
// a raw disk image; make one with: qemu-img convert -O raw hd.img
// hd-raw.img", "hd.img: partition 1 is NTFS, not FAT", ...).
std::string Locate(host::HostFs& fs, int fd, int64_t file_bytes, const std::string& name,
                   int partition, Geometry& geo);

}  // namespace image
