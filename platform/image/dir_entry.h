// The 32-byte slots of a FAT directory: what kind a slot is, the name a
// listing shows for an 8.3 entry, the 8.3 name made from a name given, and
// the fields of an entry (start cluster, size, date and time); with them
// the local time of a date's fields and the first stamp, which a CD's
// records share.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace image {

inline constexpr size_t kSlotBytes = 32;
inline constexpr uint8_t kAttrReadOnly = 0x01;
inline constexpr uint8_t kAttrHidden = 0x02;
inline constexpr uint8_t kAttrVolume = 0x08;
inline constexpr uint8_t kAttrDir = 0x10;
inline constexpr uint8_t kAttrArchive = 0x20;
inline constexpr uint8_t kAttrLongName = 0x0F;  // read-only, hidden, system and volume at once
inline constexpr uint8_t kDeletedMark = 0xE5;
// The first stamp of a directory (a CD's stay at it): 1980-01-01 00:00
// UTC, a time no listing cache mistakes for a moment ago.
inline constexpr int64_t kStampBase = 315532800;

enum class SlotKind : uint8_t {
  kEnd,       // 0x00: this slot and every one after it are unused
  kDeleted,   // 0xE5
  kLongName,  // a piece of a long name, belonging to the entry after it
  kLabel,     // the volume label
  kDot,       // "." or ".."
  kEntry,     // a file or a directory
};
SlotKind KindOf(const uint8_t* slot);

// The name an entry is listed by: the 8.3 fields as stored, trailing
// blanks cut, "NAME.EXT" (no dot without an extension), a first byte 0x05
// read as 0xE5, the CP437 bytes as UTF-8.
std::string ListedName(const uint8_t* slot);
// The 11 bytes of the 8.3 name for a new entry called `name` (UTF-8):
// upper case, back in CP437, a first byte 0xE5 stored as 0x05. False when
// the name cannot be an 8.3 name.
bool ShortNameOf(const std::string& name, uint8_t out[11]);

uint32_t StartOf(const uint8_t* slot, bool fat32);
void SetStart(uint8_t* slot, uint32_t cluster, bool fat32);
uint32_t SizeOf(const uint8_t* slot);
void SetSize(uint8_t* slot, uint32_t size);

// The entry's modification date and time as seconds since the epoch, read
// as local time; a zero or invalid date gives 1980-01-01 00:00.
int64_t TimeOf(const uint8_t* slot);
// The local time of these fields (month and day from 1) as seconds since
// the epoch, 1980-01-01 00:00 for fields that are no time: what TimeOf and
// a CD's records give.
int64_t LocalSeconds(int year, int month, int day, int hour, int minute, int second);
// Sets the modification date and time to the host's local time now (and,
// with `created`, the creation and access dates too).
void StampNow(uint8_t* slot, bool created);

// A new entry: `name` (11 bytes), `attr`, starting at `start`, size 0,
// dated now.
void MakeEntry(uint8_t* slot, const uint8_t name[11], uint8_t attr, uint32_t start, bool fat32);

}  // namespace image
