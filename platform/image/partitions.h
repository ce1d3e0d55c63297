// The partition table of a hard-disk image: the four primary slots of
// sector 0, and the chain of logical partitions inside the extended one.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/host/hostfs.h"

namespace image {

struct Partition {
  int number = 0;  // 1-4 primary, 5.. logical in the order of the chain
  uint8_t type = 0;
  uint8_t status = 0;
  int64_t first = 0;    // sector of the image file
  int64_t sectors = 0;  // as the table gives them
};

// Whether sector `s` ends in 55 AA and each of its four slots has a
// status byte of 00 or 80: the frame of a partition table.
bool TableFramed(const uint8_t* s);
// The used slots (type not 00) of the table in sector `s`, numbered 1-4.
std::vector<Partition> PrimaryPartitions(const uint8_t* s);
// Whether the used slots could be real partitions on a file of
// `file_sectors` sectors: one at least, each past sector 0 and inside the
// file, no two overlapping.
bool PartitionsFit(const std::vector<Partition>& parts, int64_t file_sectors);

bool IsExtended(uint8_t type);  // 05, 0F, 85
bool IsFatType(uint8_t type);   // 01 04 06 0B 0C 0E, and hidden: 11 14 16 1B 1C 1E
// What partition type `type` names ("Linux", "Linux swap", ...), or "".
std::string TypeName(uint8_t type);
// The type as the messages give it: "type 0C" (two hex digits).
std::string TypeCode(uint8_t type);

// Appends to `out` the logical partitions of extended partition `ext`,
// numbered from 5, following the chain of its tables. The chain is
// bounded: a table past the end of the file, outside `ext`, without its
// 55 AA, or one reached twice (a loop), ends it with that reason ("" for a
// whole chain); what came before stays in `out`.
std::string LogicalPartitions(host::HostFs& fs, int fd, int64_t file_sectors, const Partition& ext,
                              std::vector<Partition>& out);

}  // namespace image
