// Finding the FAT volume of an image file: the container formats first,
// then a partition table or a boot sector at offset 0, then the volume's
// boot sector, checked.
//
// Sector 0 of a FAT floppy or of a volume without a table ends in 55 AA as
// an MBR does, and its last 66 bytes may well look like a table: mformat
// and mkfs.fat --mbr put one slot there that spans the whole disk from
// sector 0. So the rule: sector 0 is a partition table when its frame is
// one (55 AA, status bytes 00 or 80) and either it holds no BPB, or its
// used slots could be real partitions (one at least, each past sector 0
// and inside the file, none overlapping another). A partitioning tool
// writes only the table and leaves the rest of a sector that held a boot
// sector, so such a table is newer than the BPB beside it. Otherwise a
// sector 0 with a BPB is the boot sector of a volume at offset 0.
#include "platform/image/locate.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/image/boot_sector.h"
#include "platform/image/containers.h"
#include "platform/image/partitions.h"
#include "platform/image/sectors.h"

namespace image {
namespace {

std::string Num(int64_t n) { return std::to_string(n); }

class Finder {
 public:
  Finder(host::HostFs& fs, int fd, int64_t file_bytes, const std::string& name)
      : fs_(fs),
        fd_(fd),
        file_bytes_(file_bytes),
        file_sectors_(file_bytes / kSectorBytes),
        name_(name) {}

  std::string Find(int partition, Geometry& geo);

 private:
  std::string Refuse(const std::string& why) const { return name_ + ": " + why; }
  // Reads kHeadBytes at byte `offset` into head_; "" or the refusal.
  std::string ReadHead(int64_t offset);
  std::string NoVolume();
  std::string FromTable(int partition, Geometry& geo);
  std::string AtPartition(const Partition& p, Geometry& geo);
  // The volume whose head is in head_, at byte `offset` with `bytes` of
  // room; `part` 0 for the volume without a table.
  std::string Volume(int64_t offset, int64_t bytes, int part, Geometry& geo);
  // What partition `p` of a type other than FAT holds, from head_: "NTFS",
  // "Linux (type 83)", "type A7".
  std::string Holds(const Partition& p) const;

  host::HostFs& fs_;
  int fd_;
  int64_t file_bytes_;
  int64_t file_sectors_;
  const std::string& name_;
  uint8_t head_[kHeadBytes] = {};
};

std::string Finder::ReadHead(int64_t offset) {
  if (int err = ReadAt(fs_, fd_, offset, head_, sizeof head_))
    return Refuse(ReadError(offset, err));
  return {};
}

std::string Finder::Find(int partition, Geometry& geo) {
  if (file_bytes_ < kSectorBytes)
    return Refuse("too small for a disk image (" + Num(file_bytes_) + " bytes)");
  uint8_t last[kSectorBytes];
  if (int err = ReadAt(fs_, fd_, file_bytes_ - kSectorBytes, last, sizeof last))
    return Refuse(ReadError(file_bytes_ - kSectorBytes, err));
  if (std::string why = ReadHead(0); !why.empty()) return why;
  if (std::string why = ContainerRefusal(head_, last, name_); !why.empty()) return why;
  if (partition < 0) return Refuse("no partition " + Num(partition));

  bool volume_at_0 = HasBpb(head_) || !ForeignFileSystem(head_).empty();
  bool table = TableFramed(head_) &&
               (!volume_at_0 || PartitionsFit(PrimaryPartitions(head_), file_sectors_));
  if (table) return FromTable(partition, geo);
  if (!volume_at_0) return NoVolume();
  if (partition != 0)
    return Refuse("no partition " + Num(partition) +
                  ": the image is one volume, without a partition table");
  return Volume(0, file_bytes_, 0, geo);
}

std::string Finder::NoVolume() {
  if (Blank(head_, kSectorBytes))
    return Refuse("the first sector is blank: neither a FAT volume nor a partition table");
  uint8_t cd[5];
  if (file_bytes_ >= 0x8006 && ReadAt(fs_, fd_, 0x8001, cd, sizeof cd) == 0 &&
      std::memcmp(cd, "CD001", 5) == 0)
    return Refuse("a CD image (ISO 9660), not a disk image");
  return Refuse("neither a FAT volume nor a partition table");
}

std::string Finder::FromTable(int partition, Geometry& geo) {
  std::vector<Partition> parts = PrimaryPartitions(head_);
  if (parts.empty()) return Refuse("the partition table holds no partitions");
  for (const Partition& p : parts)
    if (p.type == 0xEE) return Refuse("a GPT partition table; only MBR partition tables are read");
  std::string chain;  // why the chain of logical partitions ended early
  auto ext = std::find_if(parts.begin(), parts.end(),
                          [](const Partition& p) { return IsExtended(p.type); });
  if (ext != parts.end()) {
    Partition e = *ext;  // the push_backs below may move it
    chain = LogicalPartitions(fs_, fd_, file_sectors_, e, parts);
  }

  if (partition > 0) {
    for (const Partition& p : parts)
      if (p.number == partition) return AtPartition(p, geo);
    if (!chain.empty() && partition > 4) return Refuse(chain);
    std::string have;
    for (const Partition& p : parts) have += (have.empty() ? "" : ", ") + Num(p.number);
    return Refuse("no partition " + Num(partition) + " (the table holds " +
                  (parts.size() == 1 ? "partition " : "partitions ") + have + ")");
  }

  // The first FAT partition: one of a FAT type, or one that holds a BPB.
  std::string found;
  for (const Partition& p : parts) {
    if (IsExtended(p.type)) continue;
    if (IsFatType(p.type)) return AtPartition(p, geo);
    if (p.first >= 1 && p.first + p.sectors <= file_sectors_) {
      if (std::string why = ReadHead(p.first * kSectorBytes); !why.empty()) return why;
      if (HasBpb(head_) && ForeignFileSystem(head_).empty()) return AtPartition(p, geo);
    } else {
      std::memset(head_, 0, sizeof head_);  // nothing read: named by its type alone
    }
    found +=
        std::string(found.empty() ? "" : ", ") + "partition " + Num(p.number) + " is " + Holds(p);
  }
  if (!chain.empty()) return Refuse(chain);
  return Refuse("no FAT partition: " + found);
}

std::string Finder::AtPartition(const Partition& p, Geometry& geo) {
  std::string which = "partition " + Num(p.number);
  if (IsExtended(p.type))
    return Refuse(which + " is the extended partition; its logical partitions are numbered from 5");
  if (p.first == 0) return Refuse(which + " starts at sector 0, over the partition table");
  if (p.sectors == 0) return Refuse(which + " has no sectors");
  if (p.first + p.sectors > file_sectors_)
    return Refuse(which + " (sectors " + Num(p.first) + "-" + Num(p.first + p.sectors - 1) +
                  ") runs past the end of the file (" + Num(file_sectors_) + " sectors)");
  if (std::string why = ReadHead(p.first * kSectorBytes); !why.empty()) return why;
  if (!IsFatType(p.type) && (!HasBpb(head_) || !ForeignFileSystem(head_).empty()))
    return Refuse(which + " is " + Holds(p) + ", not FAT");
  return Volume(p.first * kSectorBytes, p.sectors * kSectorBytes, p.number, geo);
}

std::string Finder::Volume(int64_t offset, int64_t bytes, int part, Geometry& geo) {
  std::string which = part == 0 ? "the volume" : "partition " + Num(part);
  if (std::string fs = ForeignFileSystem(head_); !fs.empty())
    return Refuse(which + " is " + fs + ", not FAT");
  if (!HasBpb(head_)) {
    if (Blank(head_, kSectorBytes))
      return Refuse(which + " is not formatted: its first sector is blank");
    return Refuse(which + " holds no FAT boot sector");
  }
  Geometry g;
  std::string why = ReadBpb(head_, bytes, part == 0 ? "the file" : "the partition", g);
  if (!why.empty()) return Refuse(part == 0 ? why : which + ": " + why);
  g.offset = offset;
  g.bytes = bytes;
  g.partition = part;
  geo = g;
  return {};
}

std::string Finder::Holds(const Partition& p) const {
  if (std::string fs = ForeignFileSystem(head_); !fs.empty()) return fs;
  std::string type = TypeName(p.type);
  return type.empty() ? TypeCode(p.type) : type + " (" + TypeCode(p.type) + ")";
}

}  // namespace

std::string Locate(host::HostFs& fs, int fd, int64_t file_bytes, const std::string& name,
                   int partition, Geometry& geo) {
  return Finder(fs, fd, file_bytes, name).Find(partition, geo);
}

}  // namespace image
