// Finding the FAT volume in image files that mtools, dosfstools, sfdisk
// and qemu-img made, and the refusals of everything else.
#include "platform/image/locate.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/platform/image/image_tools.h"

namespace image::testing {
namespace {

// Sits in the offset field of a case in place of a byte offset. It has to be negative, since 0 is
// a real answer: a volume without a partition table starts at byte 0.
constexpr int64_t kRefused = -1;

// Writes bytes (printf escapes) at a byte offset of hd.img.
#define PATCH(bytes, at) \
  " && printf '" bytes "' | dd of=hd.img bs=1 seek=$((" at ")) conv=notrunc status=none"

// One row of a test table: a shell script that builds an image, the partition to ask for, and the
// answer expected. The offset decides which of the other fields count. With kRefused the message
// is compared and fat_bits is left at 0, unread; with a real offset the refusal is nullptr and
// must not be read.
struct Case {
  const char* what;
  std::string script;  // makes hd.img in the current directory
  // 0 lets Locate choose: the volume at sector 0, or the first FAT partition of a table. Other
  // values name a partition, with logical ones counted from 5.
  int partition;
  int64_t offset;  // of the volume in bytes, or kRefused
  int fat_bits;
  const char* refusal;  // when refused: the whole message
};

// Makes each case's image afresh and checks what Locate says of it.
void RunCases(const Case* cases, size_t count) {
  // Shared by all rows of one table, so helper files such as swap and part outlive their row. The
  // scripts that use them write them again from zeros first.
  TempDir tmp;
  for (size_t i = 0; i < count; ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.what);
    std::string out;
    // The old image has to go first: mkfs.fat -C will not create a file that exists, and truncate
    // would keep the old bytes. A script that fails returns from RunCases here, so the rows after
    // it do not run.
    ASSERT_EQ(Sh(tmp.path(), "rm -f hd.img*; " + c.script, &out), 0) << out;
    Geometry geo;
    std::string why = LocateFile(tmp.path() / "hd.img", "hd.img", c.partition, geo);
    // A refused row ends with the message. The geometry is not looked at, as no volume was found
    // to fill it.
    if (c.offset == kRefused) {
      EXPECT_EQ(why, c.refusal);
      continue;
    }
    // Fatal, unlike the checks below it: after an unexpected refusal the geometry would mean
    // nothing. The message Locate gave is what the failure prints.
    ASSERT_EQ(why, "");
    EXPECT_EQ(geo.offset, c.offset);
    EXPECT_EQ(geo.fat_bits, c.fat_bits);
  }
}

// The floppy formats of DOS: each is one FAT12 volume, laid out as DOS
// lays it out. mformat writes a table slot from sector 0 over the whole
// disk, which must not be taken for a partition table.
TEST(Locate, FindsEveryFloppyFormatThatMformatMakes) {
  // A machine without the tool skips the test rather than failing it, and the skip names the first
  // tool that is missing.
  if (std::string t = MissingTool({"mformat"}); !t.empty()) GTEST_SKIP() << "needs " << t;
  struct Floppy {
    int kb;
    // The cluster count follows from the other columns. For 1440K there are 2880 sectors, less 1
    // reserved, 2 * 9 of FAT and 224 / 16 = 14 of root directory, which leaves 2847 clusters of
    // one sector. For 360K it is (720 - 1 - 4 - 7) / 2 = 354.
    uint32_t cluster_sectors, fat_sectors, root_entries, clusters;
    // Not enough to tell the formats apart: 720K and 1200K share F9, and 1440K and 2880K share F0.
    uint8_t media;
  };
  // clang-format off
  const Floppy floppies[] = {
      {160, 1, 1, 64, 313, 0xFE},   {180, 1, 2, 64, 351, 0xFC},
      {320, 2, 1, 112, 315, 0xFF},  {360, 2, 2, 112, 354, 0xFD},
      {720, 2, 3, 112, 713, 0xF9},  {1200, 1, 7, 224, 2371, 0xF9},
      {1440, 1, 9, 224, 2847, 0xF0}, {2880, 2, 9, 240, 2863, 0xF0},
  };
  // clang-format on
  TempDir tmp;
  for (const Floppy& f : floppies) {
    SCOPED_TRACE(std::to_string(f.kb) + "K");
    std::string out;
    // mformat -C creates the image file, so each format starts without the one before it.
    ASSERT_EQ(Sh(tmp.path(),
                 "rm -f fd.img; mformat -C -f " + std::to_string(f.kb) + " -i fd.img ::", &out),
              0)
        << out;
    Geometry geo;
    ASSERT_EQ(LocateFile(tmp.path() / "fd.img", "fd.img", 0, geo), "");
    EXPECT_EQ(geo.offset, 0);
    EXPECT_EQ(geo.bytes, f.kb * 1024);
    EXPECT_EQ(geo.partition, 0);
    EXPECT_EQ(geo.fat_bits, 12);
    // Two sectors of 512 bytes to the kilobyte, so 1440K must give 2880 sectors.
    EXPECT_EQ(geo.total_sectors, static_cast<uint32_t>(f.kb * 2));
    EXPECT_EQ(geo.cluster_sectors, f.cluster_sectors);
    EXPECT_EQ(geo.reserved_sectors, 1u);
    EXPECT_EQ(geo.fats, 2u);
    EXPECT_EQ(geo.fat_sectors, f.fat_sectors);
    EXPECT_EQ(geo.root_entries, f.root_entries);
    // One reserved sector, two FATs, then the root directory at 16 entries of 32 bytes to a
    // sector. For 2880K that is 1 + 18 + 15 = 34.
    EXPECT_EQ(geo.first_data_sector, 1 + 2 * f.fat_sectors + f.root_entries / 16);
    EXPECT_EQ(geo.clusters, f.clusters);
    EXPECT_EQ(geo.media, f.media);
    // Asks the same image for a partition by number. The slot mformat wrote must not answer as
    // partition 1, although it spans the whole disk.
    EXPECT_EQ(LocateFile(tmp.path() / "fd.img", "fd.img", 1, geo),
              "fd.img: no partition 1: the image is one volume, without a partition table");
  }
}

// The FAT type comes from the count of clusters, the layout from the BPB.
TEST(Locate, ReadsTheLayoutOfVolumesThatMkfsFatMakes) {
  if (std::string t = MissingTool({"mkfs.fat"}); !t.empty()) GTEST_SKIP() << "needs " << t;
  TempDir tmp;
  std::string out;
  // Used for both volumes below; the checks after each LocateFile read what that call filled in.
  Geometry geo;
  // 32 MB in 512-byte clusters: 65,000-odd clusters, one short of FAT32.
  ASSERT_EQ(Sh(tmp.path(), "mkfs.fat -C -F 16 -s 1 -r 512 -R 4 hd16.img 32768", &out), 0) << out;
  ASSERT_EQ(LocateFile(tmp.path() / "hd16.img", "hd16.img", 0, geo), "");
  EXPECT_EQ(geo.fat_bits, 16);
  EXPECT_EQ(geo.reserved_sectors, 4u);
  EXPECT_EQ(geo.root_entries, 512u);
  // The 4 reserved sectors from -R, two FATs, and 512 root entries / 16 = 32 sectors. The FAT's
  // size is mkfs.fat's own choice, so it is taken from the geometry instead of being fixed here.
  EXPECT_EQ(geo.first_data_sector, 4 + 2 * geo.fat_sectors + 32);
  // 32768 KB is 65536 sectors, and with one sector to a cluster every sector after the metadata is
  // a cluster. A FAT of 254 sectors, for example, would put the data at 4 + 508 + 32 = 544 and
  // leave 64992 clusters.
  EXPECT_EQ(geo.clusters, 65536 - geo.first_data_sector);
  // Ties the FAT size, which the two checks above take on trust, to the cluster count. A sector
  // holds 256 two-byte entries, and the first two entries of a FAT belong to no cluster, hence the
  // + 2.
  EXPECT_GE(geo.fat_sectors * 256, geo.clusters + 2);

  ASSERT_EQ(Sh(tmp.path(), "mkfs.fat -C -F 32 -s 1 hd32.img 40000", &out), 0) << out;
  ASSERT_EQ(LocateFile(tmp.path() / "hd32.img", "hd32.img", 0, geo), "");
  EXPECT_EQ(geo.fat_bits, 32);
  // FAT32 has no fixed root directory. Its root is a cluster chain in the data area, so the boot
  // sector gives 0 entries and a first cluster instead.
  EXPECT_EQ(geo.root_entries, 0u);
  EXPECT_EQ(geo.root_cluster, 2u);
  EXPECT_EQ(geo.fsinfo_sector, 1u);
  EXPECT_EQ(geo.reserved_sectors, 32u);
  // No term for a root directory here, unlike FAT16 above: the data starts right after the second
  // FAT.
  EXPECT_EQ(geo.first_data_sector, 32 + 2 * geo.fat_sectors);
  EXPECT_EQ(geo.clusters, 80000 - geo.first_data_sector);
  EXPECT_EQ(geo.total_sectors, 80000u);
  EXPECT_EQ(geo.bytes, 80000 * 512);
}

// A FAT boot sector and a partition table both end in 55 AA, so the signature cannot tell them
// apart. These rows fix which one wins when sector 0 could be read as either.
TEST(Locate, TellsAVolumeAtOffsetZeroFromAPartitionTable) {
  if (std::string t = MissingTool({"mkfs.fat", "sfdisk"}); !t.empty())
    GTEST_SKIP() << "needs " << t;
  // In the last row the patch fills the first table slot: type 06, start 2048, size 0x01000000 =
  // 16777216 sectors. The file has only 65536 sectors, so the table is not believed and the volume
  // at offset 0 is found.
  const Case cases[] = {
      {"a FAT12 volume without a table", "mkfs.fat -C -F 12 hd.img 4096", 0, 0, 12, nullptr},
      {"a FAT16 volume with mkfs.fat's table slot over the whole disk",
       "mkfs.fat -C --mbr=y -F 16 hd.img 32768", 0, 0, 16, nullptr},
      // sfdisk writes its table into the volume's boot sector and leaves
      // the BPB beside it: the table is what holds now.
      {"a table written over a volume's boot sector",
       "mkfs.fat -C -F 16 hd.img 32768 && echo 'start=2048, size=8192, type=1' | sfdisk -q hd.img "
       "&& mkfs.fat --offset 2048 -F 12 hd.img 4096",
       0, 2048 * 512, 12, nullptr},
      {"a table whose only partition does not fit the file, over a BPB",
       "mkfs.fat -C -F 16 hd.img 32768" PATCH(
           "\\x00\\x00\\x00\\x00\\x06\\x00\\x00\\x00\\x00\\x08\\x00\\x00\\x00\\x00\\x00\\x01",
           "446"),
       0, 0, 16, nullptr},
  };
  RunCases(cases, std::size(cases));
}

// Primary partitions, and logical ones in the extended partition, by number
// and the first FAT one in table order; the BPB decides, whatever the type.
TEST(Locate, FindsPartitionsByNumberAndTheFirstFatOne) {
  // mkswap and mkfs.ext2 are needed because some partitions are told by their contents. Their
  // scripts make a separate file of 4 MB, which is 8192 sectors and so exactly the partition's
  // size, and copy it into place with dd.
  if (std::string t = MissingTool({"mkfs.fat", "sfdisk", "mkswap", "mkfs.ext2"}); !t.empty())
    GTEST_SKIP() << "needs " << t;
  // 1: Linux, blank; 2: extended; 5: FAT32 (0C); 6: FAT16 (06); 7: Linux
  // holding FAT12; 8: Linux swap.
  const char* logical =
      "truncate -s 100M hd.img && printf 'label: dos\\n"
      "start=2048, size=2048, type=83\\n"
      "start=4096, type=5\\n"
      "start=6144, size=80000, type=c\\n"
      "start=88192, size=40960, type=6\\n"
      "start=131200, size=8192, type=83\\n"
      "start=141440, size=8192, type=82\\n' | sfdisk -q hd.img"
      " && mkfs.fat --offset 6144 -F 32 -s 1 hd.img 40000"
      " && mkfs.fat --offset 88192 -F 16 hd.img 20480"
      " && mkfs.fat --offset 131200 -F 12 hd.img 4096"
      " && dd if=/dev/zero of=swap bs=1M count=4 status=none && mkswap swap >/dev/null"
      " && dd if=swap of=hd.img bs=512 seek=141440 conv=notrunc status=none";
  // 1: FAT16 (06); 2: Linux holding FAT12; 3: Linux, blank.
  const char* primary =
      "truncate -s 64M hd.img && printf 'label: dos\\n"
      "start=2048, size=40960, type=6\\n"
      "start=43008, size=8192, type=83\\n"
      "start=51200, size=8192, type=83\\n' | sfdisk -q hd.img"
      " && mkfs.fat --offset 2048 -F 16 hd.img 20480"
      " && mkfs.fat --offset 43008 -F 12 hd.img 4096";
  // 1: Linux swap; 2: ext2; 3: Linux holding FAT16.
  const char* fat_by_content =
      "truncate -s 64M hd.img && printf 'label: dos\\n"
      "start=2048, size=8192, type=82\\n"
      "start=10240, size=8192, type=83\\n"
      "start=18432, size=40960, type=83\\n' | sfdisk -q hd.img"
      " && dd if=/dev/zero of=part bs=1M count=4 status=none && mkswap part >/dev/null"
      " && dd if=part of=hd.img bs=512 seek=2048 conv=notrunc status=none"
      " && mkfs.ext2 -q -F part && dd if=part of=hd.img bs=512 seek=10240 conv=notrunc "
      "status=none"
      " && mkfs.fat --offset 18432 -F 16 hd.img 20480";
  // Starts are in sectors as given to sfdisk, times 512 for the byte offset: 6144 * 512 = 3145728.
  // mkfs.fat counts in kilobytes, so its sizes are half of sfdisk's. The messages for partitions
  // left blank give the type byte, as in type 83 or A5, while those for partitions that hold swap
  // or ext2 name only the contents.
  const Case cases[] = {
      {"logical: the first FAT partition", logical, 0, 6144 * 512, 32, nullptr},
      {"logical: partition 5", logical, 5, 6144 * 512, 32, nullptr},
      {"logical: partition 6", logical, 6, 88192 * 512, 16, nullptr},
      {"logical: partition 7, Linux holding FAT", logical, 7, 131200 * 512, 12, nullptr},
      {"logical: partition 8", logical, 8, kRefused, 0,
       "hd.img: partition 8 is Linux swap, not FAT"},
      {"logical: partition 1", logical, 1, kRefused, 0,
       "hd.img: partition 1 is Linux (type 83), not FAT"},
      {"logical: partition 2", logical, 2, kRefused, 0,
       "hd.img: partition 2 is the extended partition; its logical partitions are numbered from 5"},
      {"logical: partition 9", logical, 9, kRefused, 0,
       "hd.img: no partition 9 (the table holds partitions 1, 2, 5, 6, 7, 8)"},
      {"primary: the first FAT partition", primary, 0, 2048 * 512, 16, nullptr},
      {"primary: partition 2, Linux holding FAT", primary, 2, 43008 * 512, 12, nullptr},
      {"primary: partition 3", primary, 3, kRefused, 0,
       "hd.img: partition 3 is Linux (type 83), not FAT"},
      {"primary: partition 4", primary, 4, kRefused, 0,
       "hd.img: no partition 4 (the table holds partitions 1, 2, 3)"},
      {"by content: the first FAT partition", fat_by_content, 0, 18432 * 512, 16, nullptr},
      {"by content: partition 2", fat_by_content, 2, kRefused, 0,
       "hd.img: partition 2 is Linux ext2/3/4, not FAT"},
      {"no FAT partition",
       "truncate -s 16M hd.img && printf 'label: dos\\nstart=2048, size=8192, type=82\\n"
       "start=10240, size=8192, type=a5\\n' | sfdisk -q hd.img"
       " && dd if=/dev/zero of=part bs=1M count=4 status=none && mkswap part >/dev/null"
       " && dd if=part of=hd.img bs=512 seek=2048 conv=notrunc status=none",
       0, kRefused, 0,
       "hd.img: no FAT partition: partition 1 is Linux swap, partition 2 is FreeBSD (type A5)"},
  };
  RunCases(cases, std::size(cases));
}

// Each logical partition has a table of its own, whose first slot is the partition and whose
// second links to the next table, with a start counted from the extended partition. Here the
// tables are at 4096 and 14336. A link with start 0 therefore leads back to 4096, which is how
// both loops are made.
TEST(Locate, RefusesTablesThatCannotBeRead) {
  if (std::string t = MissingTool({"mkfs.fat", "sfdisk"}); !t.empty())
    GTEST_SKIP() << "needs " << t;
  // An extended partition at 4096 with logical 5 (FAT12) and 6.
  const char* chain =
      "truncate -s 32M hd.img && printf 'label: dos\\nstart=2048, size=2048, type=83\\n"
      "start=4096, type=5\\nstart=6144, size=8192, type=1\\n"
      "start=16384, size=8192, type=6\\n' | sfdisk -q hd.img"
      " && mkfs.fat --offset 6144 -F 12 hd.img 4096";
  // The second table (at 14336) gets a link slot back to the first.
  std::string loop =
      std::string(chain) +
      PATCH("\\x05\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x08", "14336*512+446+16+4");
  // The first table links itself: a chain of one table, forever.
  std::string self = std::string(chain) + PATCH("\\x00\\x00\\x00\\x00", "4096*512+446+16+8") +
                     PATCH("\\x83", "4096*512+446+4") +
                     PATCH("\\x00", "6144*512");  // and logical 5 is no FAT now
  // Clears the 55 AA at byte 510 of the second table only. That table describes partition 6, so
  // partition 6 is the one asked for.
  std::string unsigned_table = std::string(chain) + PATCH("\\x00\\x00", "14336*512+510");
  // The loop image is asked for twice: partition 7 needs the walk to go beyond the second table
  // and meets the loop, while partition 5 is found before it and must still be usable. In the row
  // past the end of the file, the disk is partitioned at 64 MB (131072 sectors) and then cut to 32
  // MB (65536 sectors).
  const Case cases[] = {
      {"a loop back to the first table", loop, 7, kRefused, 0,
       "hd.img: the chain of logical partition tables loops back to sector 4096"},
      {"a loop: partition 5 before it", loop, 5, 6144 * 512, 12, nullptr},
      {"a table that links itself", self, 0, kRefused, 0,
       "hd.img: the chain of logical partition tables loops back to sector 4096"},
      {"a table without 55 AA", unsigned_table, 6, kRefused, 0,
       "hd.img: the logical partition table at sector 14336 has no 55 AA signature"},
      {"an empty table", "truncate -s 8M hd.img && echo 'label: dos' | sfdisk -q hd.img", 0,
       kRefused, 0, "hd.img: the partition table holds no partitions"},
      {"a partition past the end of the file",
       "truncate -s 64M hd.img && echo 'start=2048, type=6' | sfdisk -q hd.img"
       " && mkfs.fat --offset 2048 -F 16 hd.img 20480 && truncate -s 32M hd.img",
       1, kRefused, 0,
       "hd.img: partition 1 (sectors 2048-131071) runs past the end of the file (65536 sectors)"},
      {"a partition over the table",
       "truncate -s 8M hd.img && echo 'start=2048, type=6' | sfdisk -q hd.img" PATCH(
           "\\x00\\x00\\x00\\x00", "446+8"),
       0, kRefused, 0, "hd.img: partition 1 starts at sector 0, over the partition table"},
      {"a GPT disk", "truncate -s 8M hd.img && echo 'label: gpt' | sfdisk -q hd.img", 0, kRefused,
       0, "hd.img: a GPT partition table; only MBR partition tables are read"},
      {"a FAT partition not formatted",
       "truncate -s 8M hd.img && echo 'start=2048, type=c' | sfdisk -q hd.img", 0, kRefused, 0,
       "hd.img: partition 1 is not formatted: its first sector is blank"},
  };
  RunCases(cases, std::size(cases));
}

// Boot sectors whose fields disagree, each made from mkfs.fat's by changing
// one field.
TEST(Locate, RefusesBootSectorsWhoseFieldsDisagree) {
  // sfdisk is needed only by the last row, which repeats a broken field inside a partition to see
  // the message name that partition.
  if (std::string t = MissingTool({"mkfs.fat", "sfdisk"}); !t.empty())
    GTEST_SKIP() << "needs " << t;
  // The volume the small patches start from: 1 reserved sector, two FATs of 12, and a root
  // directory of 32 sectors. The numbers in the messages below are computed from these.
  const std::string f12 = "mkfs.fat -C -F 12 -s 1 hd.img 2048";  // 4096 sectors, FAT of 12
  const std::string f32 = "mkfs.fat -C -F 32 -s 1 hd.img 40000";
  // The 16-bit count of sectors per FAT, at byte 22 of the boot sector.
  std::string per_fat = f12 + PATCH("\\x00\\x00", "22");
  // With FATs of 2 sectors the volume seems to have 4096 - 1 - 4 - 32 = 4059 clusters. Their
  // entries need 12 bits each, about 6 KB, while 2 sectors hold 1 KB.
  std::string small_fat = f12 + PATCH("\\x02\\x00", "22");
  // The reserved sectors become 0x0FF0 = 4080, low byte first. With 24 sectors of FAT and 32 of
  // root directory that makes 4136, more than the volume's 4096.
  std::string reserved = f12 + PATCH("\\xf0\\x0f", "14");
  // Sectors per cluster must be a power of two, so 3 is refused although it is small enough.
  std::string cluster = f12 + PATCH("\\x03", "13");
  // The root's first cluster becomes 0x01000000 = 16777216. Clusters are numbered from 2, so the
  // last valid number is one more than their count: 78737 for 78736 clusters.
  std::string root = f32 + PATCH("\\x00\\x00\\x00\\x01", "44");
  // Gives a FAT32 volume 512 fixed root entries, which marks the older layout. The size of the FAT
  // is then looked for in the 16-bit field, which FAT32 leaves at 0, and that is what the message
  // reports.
  std::string fat16_layout = f32 + PATCH("\\x00\\x02", "17");
  // The reverse: no 16-bit FAT size, a 32-bit one of 0x20 = 32 at byte 36, and no root entries.
  // That leaves 16384 - 1 - 64 = 16319 clusters, too few for FAT32, so layout and count contradict
  // each other.
  std::string fat32_layout = "mkfs.fat -C -F 16 -s 1 hd.img 8192" PATCH("\\x00\\x00", "22")
      PATCH("\\x20\\x00\\x00\\x00", "36") PATCH("\\x00\\x00", "17");
  // The same fault as per_fat, but in a boot sector at 2048 * 512, the start of partition 1.
  std::string in_partition =
      "truncate -s 8M hd.img && echo 'start=2048, type=1' | sfdisk -q hd.img"
      " && mkfs.fat --offset 2048 -F 12 hd.img 2048" PATCH("\\x00\\x00", "2048*512+22");
  const Case cases[] = {
      {"sectors of 4096 bytes", "mkfs.fat -C -S 4096 hd.img 8192", 0, kRefused, 0,
       "hd.img: sectors of 4096 bytes; only 512-byte sectors are read"},
      {"no sectors per FAT", per_fat, 0, kRefused, 0,
       "hd.img: the boot sector gives 0 sectors per FAT"},
      {"a FAT too small", small_fat, 0, kRefused, 0,
       "hd.img: a FAT of 2 sectors is too small for the volume's 4059 clusters"},
      {"the FAT area past the volume", reserved, 0, kRefused, 0,
       "hd.img: the FAT area (4136 sectors) leaves no room for data in the volume's 4096 sectors"},
      {"3 sectors per cluster", cluster, 0, kRefused, 0,
       "hd.img: the boot sector gives 3 sectors per cluster"},
      {"the FAT32 root past the last cluster", root, 0, kRefused, 0,
       "hd.img: the root directory's cluster 16777216 is out of range (2-78737)"},
      {"a FAT32 volume with a fixed root directory", fat16_layout, 0, kRefused, 0,
       "hd.img: the boot sector gives 0 sectors per FAT"},
      {"FAT16's clusters in a FAT32 layout", fat32_layout, 0, kRefused, 0,
       "hd.img: the boot sector is laid out for FAT32 but its 16319 clusters make it FAT16"},
      {"a truncated volume", f12 + " && truncate -s 1M hd.img", 0, kRefused, 0,
       "hd.img: the volume's 4096 sectors run past the end of the file (2048 sectors)"},
      {"in a partition", in_partition, 1, kRefused, 0,
       "hd.img: partition 1: the boot sector gives 0 sectors per FAT"},
  };
  RunCases(cases, std::size(cases));
}

// The NTFS and exFAT sectors are patched onto zeros, so these rows need neither file system's
// tools. In the exFAT row the table slot is type 07, start 0x800 = 2048, size 0x1000 = 4096
// sectors, which fits the 8192 sectors of the 4 MB file.
TEST(Locate, RefusesWhatIsNeitherAVolumeNorATable) {
  // A minimal NTFS or exFAT boot sector: the jump, the OEM name, 55 AA.
  const Case cases[] = {
      {"a file too small", "head -c 100 /dev/zero > hd.img", 0, kRefused, 0,
       "hd.img: too small for a disk image (100 bytes)"},
      {"a blank file", "truncate -s 1M hd.img", 0, kRefused, 0,
       "hd.img: the first sector is blank: neither a FAT volume nor a partition table"},
      {"text", "yes hello | head -c 4096 > hd.img", 0, kRefused, 0,
       "hd.img: neither a FAT volume nor a partition table"},
      {"NTFS without a table",
       "truncate -s 1M hd.img" PATCH("\\xeb\\x52\\x90NTFS    \\x00\\x02\\x08", "0")
           PATCH("\\xf8", "21") PATCH("\\x55\\xaa", "510"),
       0, kRefused, 0, "hd.img: the volume is NTFS, not FAT"},
      {"exFAT in a partition of type 07",
       "truncate -s 4M hd.img" PATCH("\\x00\\x00\\x00\\x00\\x07", "446")
           PATCH("\\x00\\x08\\x00\\x00\\x00\\x10\\x00\\x00", "454") PATCH("\\x55\\xaa", "510")
               PATCH("\\xeb\\x76\\x90EXFAT   ", "2048*512") PATCH("\\x55\\xaa", "2048*512+510"),
       1, kRefused, 0, "hd.img: partition 1 is exFAT, not FAT"},
  };
  RunCases(cases, std::size(cases));
}

// The containers qemu-img makes are refused with the command that turns
// them into raw images, and that command works: the raw image it makes of
// a FAT volume is found.
TEST(Locate, RefusesContainersWithTheCommandThatMakesARawImage) {
  if (std::string t = MissingTool({"qemu-img", "mkfs.fat"}); !t.empty())
    GTEST_SKIP() << "needs " << t;
  struct Container {
    // Also the name Locate is given, so it appears in the message and in the command. The one with
    // a space checks that the command quotes it for the shell.
    const char* file;
    const char* make;  // from fat.img
    const char* refusal;
  };
  // The fixed VHD is the hard one: it holds the raw data first and its own footer at the end, so
  // its first sector is that of a good FAT volume. It must be refused all the same.
  const Container containers[] = {
      {"hd.qcow2", "qemu-img convert -O qcow2 fat.img hd.qcow2",
       "hd.qcow2: a qcow2 image, not a raw disk image; make one with: qemu-img convert -O raw -f "
       "qcow2 hd.qcow2 hd-raw.img"},
      {"old.qcow", "qemu-img convert -O qcow fat.img old.qcow",
       "old.qcow: a qcow image, not a raw disk image; make one with: qemu-img convert -O raw -f "
       "qcow old.qcow old-raw.img"},
      {"dynamic.vhd", "qemu-img convert -O vpc fat.img dynamic.vhd",
       "dynamic.vhd: a VHD image, not a raw disk image; make one with: qemu-img convert -O raw -f "
       "vpc dynamic.vhd dynamic-raw.img"},
      {"fixed.vhd", "qemu-img convert -O vpc -o subformat=fixed fat.img fixed.vhd",
       "fixed.vhd: a VHD image, not a raw disk image; make one with: qemu-img convert -O raw -f "
       "vpc fixed.vhd fixed-raw.img"},
      {"my disk.vdi", "qemu-img convert -O vdi fat.img 'my disk.vdi'",
       "my disk.vdi: a VDI image, not a raw disk image; make one with: qemu-img convert -O raw -f "
       "vdi 'my disk.vdi' 'my disk-raw.img'"},
      {"sparse.vmdk", "qemu-img convert -O vmdk fat.img sparse.vmdk",
       "sparse.vmdk: a VMDK image, not a raw disk image; make one with: qemu-img convert -O raw -f "
       "vmdk sparse.vmdk sparse-raw.img"},
      {"flat.vmdk", "qemu-img convert -O vmdk -o subformat=monolithicFlat fat.img flat.vmdk",
       "flat.vmdk: a VMDK image, not a raw disk image; make one with: qemu-img convert -O raw -f "
       "vmdk flat.vmdk flat-raw.img"},
  };
  TempDir tmp;
  std::string out;
  // 1440 KB, the 2880 sectors that every raw image is checked for at the end of the loop.
  ASSERT_EQ(Sh(tmp.path(), "mkfs.fat -C -F 12 fat.img 1440", &out), 0) << out;
  for (const Container& c : containers) {
    SCOPED_TRACE(c.file);
    ASSERT_EQ(Sh(tmp.path(), c.make, &out), 0) << out;
    Geometry geo;
    std::string why = LocateFile(tmp.path() / c.file, c.file, 0, geo);
    // Not fatal, so the command in the message is still tried when the wording has changed.
    EXPECT_EQ(why, c.refusal);
    size_t cmd = why.find("make one with: ");
    // Without this stop, npos + 15 would wrap round to a small index and some other part of the
    // message would be run as a command.
    ASSERT_NE(cmd, std::string::npos);
    // 15 is the length of the text searched for, so what remains is the command alone. It runs in
    // the directory of the images because it names them without a path.
    ASSERT_EQ(Sh(tmp.path(), why.substr(cmd + 15), &out), 0) << out;
    // The name the command is expected to write: the last extension replaced, as in my disk.vdi to
    // my disk-raw.img. No quotes here, as this goes to the file system and not through a shell.
    std::string raw = std::string(c.file).substr(0, std::string(c.file).rfind('.')) + "-raw.img";
    EXPECT_EQ(LocateFile(tmp.path() / raw, raw, 0, geo), "");
    EXPECT_EQ(geo.total_sectors, 2880u);
  }
}

// Every file is called hd.img, so only the first bytes can give the format away. Each is padded to
// 2048 bytes, so that the contents and not the size decide the refusal. There is no qemu-img
// command in these messages; they point to the tool that made the image.
TEST(Locate, RefusesFloppyArchivesByName) {
  const Case cases[] = {
      {"ImageDisk",
       "printf 'IMD 1.18: 01/02/2024 10:00:00\\r\\nA disk\\x1a' > hd.img"
       " && truncate -s 2048 hd.img",
       0, kRefused, 0,
       "hd.img: an ImageDisk (IMD) floppy image, not a raw disk image; convert it to a raw .img "
       "with the tool that made it"},
      {"Teledisk",
       "printf 'TD\\x00\\x3f\\x15\\x02\\x04\\x00\\x00\\x02' > hd.img"
       " && truncate -s 2048 hd.img",
       0, kRefused, 0,
       "hd.img: a Teledisk (TD0) floppy image, not a raw disk image; convert it to a raw .img "
       "with the tool that made it"},
      {"Teledisk, compressed",
       "printf 'td\\x00\\x3f\\x0a\\x02\\x04\\x00\\x00\\x02' > hd.img"
       " && truncate -s 2048 hd.img",
       0, kRefused, 0,
       "hd.img: a Teledisk (TD0) floppy image, not a raw disk image; convert it to a raw .img "
       "with the tool that made it"},
      {"86Box", "printf '86BF\\x0c\\x02' > hd.img && truncate -s 2048 hd.img", 0, kRefused, 0,
       "hd.img: an 86Box (86F) floppy image, not a raw disk image; convert it to a raw .img with "
       "the tool that made it"},
  };
  RunCases(cases, std::size(cases));
}

// Every read goes through the host interface, and a failed one is refused
// with its error.
TEST(Locate, NamesAFailedRead) {
  TempDir tmp;
  std::string out;
  ASSERT_EQ(Sh(tmp.path(), "truncate -s 1M hd.img", &out), 0) << out;
  host::PosixHostFs real;
  // Passes calls on to the real file system, and fails the one it is told to.
  host::FaultyHostFs faulty(real);
  int fd = -1;
  ASSERT_EQ(faulty.Open((tmp.path() / "hd.img").string(), host::OpenMode::kRead, fd), 0);
  // The 2 picks a read by its place in the order Locate makes them. If that order changes, the
  // byte offset in the message expected below may change with it.
  faulty.FailNth(host::HostOp::kRead, 2, EIO);
  Geometry geo;
  // Locate is called directly, not through LocateFile, which would open the file with a host of
  // its own. The size is therefore given by hand: 1 << 20 is the 1 MB that truncate made.
  EXPECT_EQ(Locate(faulty, fd, 1 << 20, "hd.img", 0, geo),
            "hd.img: reading the image at byte 0: Input/output error");
  faulty.Heal();
  // Forgets the reads of the failed attempt, so that the count below can come only from the second
  // call.
  faulty.ResetCalls();
  // The image is blank, so it is still refused once reads work again. Only the fact of a refusal
  // matters here; its wording is checked with the blank file above.
  EXPECT_NE(Locate(faulty, fd, 1 << 20, "hd.img", 0, geo), "");
  EXPECT_GT(faulty.Calls(host::HostOp::kRead), 0);
  faulty.Close(fd);
}

}  // namespace
}  // namespace image::testing
