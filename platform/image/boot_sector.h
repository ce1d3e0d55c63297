// A volume's boot sector: whether it holds a FAT BIOS parameter block, the
// layout that block gives (checked against itself and against the room
// the volume has), and the other file systems a volume may hold instead.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/image/locate.h"

namespace image {

// The bytes read at a volume's start: enough for every signature below.
inline constexpr size_t kHeadBytes = 4096;

// Whether boot sector `s` holds a BIOS parameter block: a jump (EB or E9)
// first, a sector size that is a power of two from 512 to 4096 bytes, and
// a media byte (F0, F8-FF). Its other fields may still be wrong.
bool HasBpb(const uint8_t* s);

// The file system other than FAT that `head` (kHeadBytes at a volume's
// start) holds, by its signature: "NTFS", "exFAT", "Linux ext2/3/4",
// "Linux swap"; "" for none of them.
std::string ForeignFileSystem(const uint8_t* head);

// Fills the layout fields of `geo` (from sector_bytes to media) from the
// BPB of `s` (see HasBpb), checked against itself and against the
// `room_bytes` that the volume has in `room` ("the file", "the
// partition"). "" when they agree, else what is wrong, as "the boot
// sector gives 0 sectors per FAT".
std::string ReadBpb(const uint8_t* s, int64_t room_bytes, const std::string& room, Geometry& geo);

}  // namespace image
