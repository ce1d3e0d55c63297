/*
 * Decodes and fills directory slots in place, in 32-byte buffers the caller owns, with numbers
 * stored low byte first. The field readers and setters do not look at what a slot is, so KindOf
 * has to be asked before a slot is read as an entry. A new entry goes from ShortNameOf, which
 * gives the stored name, to MakeEntry, which sets the start and stamps through the same setters.
 * TimeOf unpacks a date and leaves its validity to LocalSeconds, whose cache lasts as long as the
 * process.
 */
#include "platform/image/dir_entry.h"

#include <cstring>
#include <ctime>
#include <unordered_map>

#include "platform/base/cp437.h"
#include "platform/image/sectors.h"

namespace image {
namespace {

void Put16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

// The bytes DOS never lets into a name.
bool Forbidden(uint8_t c) {
  return c < 0x20 || c == 0x7F || std::strchr("\"*+,./:;<=>?[\\]| ", c) != nullptr;
}

// The packed DOS date and time of local time `t`, 1980 to 2107.
void Pack(time_t t, uint16_t& date, uint16_t& time) {
  struct tm tm {};
  if (localtime_r(&t, &tm) == nullptr || tm.tm_year < 80) {
    date = (1 << 5) | 1;
    time = 0;
    return;
  }
  // The year has seven bits counted from 1980, so 127 (2107) is the last that fits.
  if (tm.tm_year > 207) tm.tm_year = 207;
  // 15 March 2024 packs as 44 << 9 | 3 << 5 | 15 = 0x586F.
  date = static_cast<uint16_t>((tm.tm_year - 80) << 9 | (tm.tm_mon + 1) << 5 | tm.tm_mday);
  time = static_cast<uint16_t>(tm.tm_hour << 11 | tm.tm_min << 5 | tm.tm_sec / 2);
}

}  // namespace

SlotKind KindOf(const uint8_t* slot) {
  // The order matters: a deleted slot may still have any attribute, and a long name's attribute
  // includes the volume bit, so it would pass for a label if that were tested first.
  if (slot[0] == 0x00) return SlotKind::kEnd;
  if (slot[0] == kDeletedMark) return SlotKind::kDeleted;
  if ((slot[11] & 0x3F) == kAttrLongName) return SlotKind::kLongName;
  if (slot[11] & kAttrVolume) return SlotKind::kLabel;
  if (slot[0] == '.') return SlotKind::kDot;
  return SlotKind::kEntry;
}

std::string ListedName(const uint8_t* slot) {
  std::string raw(reinterpret_cast<const char*>(slot), 11);
  if (raw[0] == 0x05) raw[0] = static_cast<char>(kDeletedMark);
  std::string base = raw.substr(0, 8), ext = raw.substr(8, 3);
  // For a field of blanks find_last_not_of gives npos, and npos + 1 wraps to 0, which erases it
  // all.
  base.erase(base.find_last_not_of(' ') + 1);
  ext.erase(ext.find_last_not_of(' ') + 1);
  return cp437::EncodeUtf8(ext.empty() ? base : base + "." + ext);
}

bool ShortNameOf(const std::string& name, uint8_t out[11]) {
  bool ok = true;
  std::string bytes = cp437::DecodeUtf8(name, &ok);
  if (!ok || bytes.empty()) return false;
  const size_t dot = bytes.find('.');
  const std::string base = bytes.substr(0, dot);
  const std::string ext = dot == std::string::npos ? std::string() : bytes.substr(dot + 1);
  // Lengths are counted in CP437 bytes, one to a character, not in UTF-8. A second dot ends up in
  // `ext`, where Forbidden refuses it: "A.B.C" gives "B.C".
  if (base.empty() || base.size() > 8 || ext.size() > 3) return false;
  if (dot != std::string::npos && ext.empty()) return false;
  std::memset(out, ' ', 11);
  // A refusal here can leave `out` partly filled. Bytes from 0x80 up are stored without a change
  // of case.
  auto put = [&](const std::string& part, size_t at) {
    for (size_t i = 0; i < part.size(); ++i) {
      uint8_t c = static_cast<uint8_t>(part[i]);
      if (Forbidden(c)) return false;
      if (c >= 'a' && c <= 'z') c = static_cast<uint8_t>(c - 'a' + 'A');
      out[at + i] = c;
    }
    return true;
  };
  if (!put(base, 0) || !put(ext, 8)) return false;
  // Stored as it is, this byte would make KindOf take the entry for a deleted one.
  if (out[0] == kDeletedMark) out[0] = 0x05;
  return true;
}

uint32_t StartOf(const uint8_t* slot, bool fat32) {
  uint32_t low = Le16(slot + 26);
  return fat32 ? low | static_cast<uint32_t>(Le16(slot + 20)) << 16 : low;
}

void SetStart(uint8_t* slot, uint32_t cluster, bool fat32) {
  Put16(slot + 26, cluster & 0xFFFF);
  if (fat32) Put16(slot + 20, cluster >> 16);
}

uint32_t SizeOf(const uint8_t* slot) {
  return Le16(slot + 28) | static_cast<uint32_t>(Le16(slot + 30)) << 16;
}

void SetSize(uint8_t* slot, uint32_t size) {
  Put16(slot + 28, size & 0xFFFF);
  Put16(slot + 30, size >> 16);
}

int64_t TimeOf(const uint8_t* slot) {
  const uint16_t date = Le16(slot + 24), time = Le16(slot + 22);
  return LocalSeconds(1980 + (date >> 9), date >> 5 & 15, date & 31, time >> 11, time >> 5 & 63,
                      (time & 31) * 2);
}

int64_t LocalSeconds(int year, int month, int day, int hour, int minute, int second) {
  // Day 31 passes for any month; mktime carries the excess over, so 31 April becomes 1 May.
  if (month < 1 || month > 12 || day < 1 || day > 31 || hour < 0 || hour > 23 || minute < 0 ||
      minute > 59 || second < 0 || second > 59) {
    year = 1980;
    month = day = 1;
    hour = minute = second = 0;
  }
  // mktime looks at the time zone's file again at every call; the entries
  // of a volume share few times (those of one installation, one format),
  // so each is worked out once.
  static std::unordered_map<uint64_t, int64_t> known;
  // The ranges checked above keep the fields from overlapping: 6 bits each for second and minute,
  // 5 each for hour and day, then the month.
  const uint64_t key =
      uint64_t{static_cast<uint32_t>(year)} << 32 |
      static_cast<uint32_t>(month << 22 | day << 17 | hour << 12 | minute << 6 | second);
  if (auto it = known.find(key); it != known.end()) return it->second;
  if (known.size() >= 4096) known.clear();
  struct tm tm {};
  // -1 lets mktime decide whether summer time applied on that date.
  tm.tm_isdst = -1;
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  const int64_t t = static_cast<int64_t>(mktime(&tm));
  known.emplace(key, t);
  return t;
}

void StampNow(uint8_t* slot, bool created) {
  uint16_t date = 0, time = 0;
  Pack(::time(nullptr), date, time);
  Put16(slot + 22, time);
  Put16(slot + 24, date);
  Put16(slot + 18, date);  // last access
  if (created) {
    slot[13] = 0;
    Put16(slot + 14, time);
    Put16(slot + 16, date);
  }
}

void MakeEntry(uint8_t* slot, const uint8_t name[11], uint8_t attr, uint32_t start, bool fat32) {
  // The zeros give the size, and on FAT12 and FAT16 the upper half of the start, which SetStart
  // leaves alone there.
  std::memset(slot, 0, kSlotBytes);
  std::memcpy(slot, name, 11);
  slot[11] = attr;
  SetStart(slot, start, fat32);
  StampNow(slot, true);
}

}  // namespace image
