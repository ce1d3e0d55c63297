// ImageFs over the real host: images made and checked by the FAT tools,
// read and changed through the HostFs calls the DOS layer makes.
#include "platform/image/image_fs.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "tests/platform/image/image_fixture.h"

namespace image::testing {
namespace {

using host::HostStat;
using host::HostType;
using host::OpenMode;

TEST_F(ImageTest, ListsEntriesInSlotOrderWithTheirAttributes) {
  QI_NEED_TOOLS("mkfs.fat", "mcopy", "mmd", "mattrib");
  MakeFat("-F 16 -s 4", 16384);
  PutFile("ZETA.TXT", "zeta");
  PutFile("ALPHA.DAT", Pattern(5000, 1));
  PutFile("A Long Name.txt", "long");
  Mtools("mmd", "::GAMES");
  PutFile("GAMES/Q.EXE", Pattern(70000, 2));
  PutFile("NOEXT", "");
  Mtools("mattrib", "+h ::ZETA.TXT");
  Mtools("mattrib", "+s +r ::ALPHA.DAT");
  Attach();

  // The long name's 8.3 entry, not the long name; no "." or "..".
  const std::vector<std::pair<std::string, HostType>> want = {{"ZETA.TXT", HostType::kFile},
                                                              {"ALPHA.DAT", HostType::kFile},
                                                              {"ALONGN~1.TXT", HostType::kFile},
                                                              {"GAMES", HostType::kDir},
                                                              {"NOEXT", HostType::kFile}};
  EXPECT_EQ(Entries(""), want);
  EXPECT_EQ(Names("GAMES"), std::vector<std::string>{"Q.EXE"});

  HostStat st;
  ASSERT_EQ(ifs_->Stat(P("ZETA.TXT"), st), 0);
  EXPECT_EQ(st.attr & 0x07, 0x02);
  EXPECT_TRUE(st.owner_write);
  EXPECT_EQ(st.size, 4);
  ASSERT_EQ(ifs_->Stat(P("ALPHA.DAT"), st), 0);
  EXPECT_EQ(st.attr & 0x07, 0x05);
  EXPECT_FALSE(st.owner_write);
  ASSERT_EQ(ifs_->Stat(P("GAMES"), st), 0);
  EXPECT_EQ(st.type, HostType::kDir);
  EXPECT_EQ(st.attr, 0x10);
  ASSERT_EQ(ifs_->Stat(P(""), st), 0);
  EXPECT_EQ(st.type, HostType::kDir);
  EXPECT_EQ(st.ino, 1u);
  EXPECT_EQ(st.attr, 0x10);

  EXPECT_EQ(ReadImageFile("ALPHA.DAT"), Pattern(5000, 1));
  EXPECT_EQ(ReadImageFile("GAMES/Q.EXE"), Pattern(70000, 2));
  EXPECT_EQ(ReadImageFile("NOEXT"), "");

  int fd = -1;
  EXPECT_EQ(ifs_->Open(P("ALPHA.DAT"), OpenMode::kWrite, fd), EACCES);
  EXPECT_EQ(ifs_->Open(P("MISSING"), OpenMode::kRead, fd), ENOENT);
  EXPECT_EQ(ifs_->Open(P("ZETA.TXT/X"), OpenMode::kRead, fd), ENOTDIR);
  EXPECT_EQ(ifs_->Open(P("GAMES"), OpenMode::kRead, fd), EISDIR);
  EXPECT_EQ(ifs_->Stat(P("games"), st), ENOENT);  // the names a listing gives
  std::string real;
  EXPECT_EQ(ifs_->RealPath(P("GAMES/Q.EXE"), real), 0);
  EXPECT_EQ(real, P("GAMES/Q.EXE"));
}

// Entries of one directory of an image stated by name answer as Lstat of
// their full paths; the directory's own error goes to every name.
TEST_F(ImageTest, EntriesStatedByNameAnswerAsTheirPaths) {
  QI_NEED_TOOLS("mkfs.fat", "mcopy", "mmd");
  MakeFat("-F 16 -s 4", 16384);
  PutFile("TOP.TXT", "top");
  Mtools("mmd", "::GAMES");
  PutFile("GAMES/Q.EXE", Pattern(7000, 3));
  Mtools("mmd", "::GAMES/SAVE");
  Attach();

  struct Case {
    std::string dir;
    std::vector<std::string> names;
    int err;  // of the directory, and so of every name
  };
  const std::vector<Case> cases = {
      {"", {"TOP.TXT", "GAMES", "NONE", "GAMES/Q.EXE", "..", "", "games"}, 0},
      {"GAMES/", {"Q.EXE", "SAVE", "TOP.TXT"}, 0},
      {"TOP.TXT", {"X"}, ENOTDIR},
      {"NONE", {"X", "Y"}, ENOENT},
      {"GAMES/../GAMES", {"Q.EXE"}, ENOENT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dir);
    std::vector<HostStat> out;
    std::vector<int> errs;
    EXPECT_EQ(ifs_->LstatIn(P(c.dir), c.names, out, errs), c.err);
    ASSERT_EQ(errs.size(), c.names.size());
    ASSERT_EQ(out.size(), c.names.size());
    for (size_t i = 0; i < c.names.size(); ++i) {
      SCOPED_TRACE(c.names[i]);
      HostStat want;
      const bool one_part = host::IsEntryName(c.names[i]);
      const int want_err = c.err != 0 ? c.err
                           : one_part ? ifs_->Lstat(host::JoinPath(P(c.dir), c.names[i]), want)
                                      : ENOENT;
      EXPECT_EQ(errs[i], want_err);
      if (want_err != 0) continue;
      EXPECT_EQ(out[i].type, want.type);
      EXPECT_EQ(out[i].size, want.size);
      EXPECT_EQ(out[i].ino, want.ino);
      EXPECT_EQ(out[i].mtime, want.mtime);
      EXPECT_EQ(out[i].ctime, want.ctime);
      EXPECT_EQ(out[i].attr, want.attr);
    }
  }
  ASSERT_EQ(ifs_->Release(), "");
  std::vector<HostStat> out;
  std::vector<int> errs;
  EXPECT_EQ(ifs_->LstatIn(P(""), {"TOP.TXT"}, out, errs), EIO);
  EXPECT_EQ(errs, std::vector<int>{EIO});
}

// The changes of a run, on each kind of volume: the image is clean for
// fsck.fat afterwards and mtools reads every file back byte for byte.
TEST_F(ImageTest, ChangesReachTheImageOnEveryGeometry) {
  QI_NEED_TOOLS("mkfs.fat", "mformat", "mcopy", "fsck.fat");
  struct Case {
    const char* name;
    const char* mkfs;  // empty: an mformat floppy
    int kib;
  };
  const Case cases[] = {
      {"FAT12 floppy 1.44M", "", 1440},
      {"FAT16 2K clusters", "-F 16 -s 4", 32768},
      {"FAT16 32K clusters", "-F 16 -s 64", 163840},
      {"FAT32 4K clusters", "-F 32 -s 8", 307200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (*c.mkfs == 0) {
      ::unlink(img_.c_str());
      Mtools("mformat", "-C -f 1440 ::");
    } else {
      MakeFat(c.mkfs, c.kib);
    }
    PutFile("OLD.TXT", Pattern(3000, 3));
    PutFile("KEEP.BIN", Pattern(9000, 4));
    PutFile("GONE.TXT", "to be removed");
    Attach();
    ASSERT_EQ(ifs_->Mkdir(P("SUB")), 0);
    WriteImageFile("SUB/NEW.BIN", Pattern(100000, 5));
    WriteImageFile("new.txt", "made in lower case");  // stored upper case
    WriteImageFile("REPL.TMP", Pattern(4000, 6));
    ASSERT_EQ(ifs_->Rename(P("REPL.TMP"), P("OLD.TXT"), true), 0);
    ASSERT_EQ(ifs_->Rename(P("KEEP.BIN"), P("SUB/KEPT.BIN"), false), 0);
    ASSERT_EQ(ifs_->Unlink(P("GONE.TXT")), 0);
    EXPECT_EQ(ReadImageFile("SUB/KEPT.BIN"), Pattern(9000, 4));
    // A file cut and grown again through one descriptor.
    int fd = -1;
    ASSERT_EQ(ifs_->Open(P("SUB/NEW.BIN"), OpenMode::kReadWrite, fd), 0);
    EXPECT_EQ(ifs_->Truncate(fd, 70000), 0);
    int64_t pos = 0;
    EXPECT_EQ(ifs_->Seek(fd, 70000, pos), 0);
    size_t done = 0;
    EXPECT_EQ(ifs_->Write(fd, "tail", 4, done), 0);
    EXPECT_EQ(ifs_->Close(fd), 0);
    Detach();

    EXPECT_EQ(FsckProblems(), "");
    EXPECT_EQ(TypeFile("OLD.TXT"), Pattern(4000, 6));
    EXPECT_EQ(TypeFile("NEW.TXT"), "made in lower case");
    EXPECT_EQ(TypeFile("SUB/KEPT.BIN"), Pattern(9000, 4));
    EXPECT_EQ(TypeFile("SUB/NEW.BIN"), Pattern(70000, 5) + "tail");
    const std::string listing = Mtools("mdir", "-b ::");
    EXPECT_EQ(listing.find("GONE"), std::string::npos) << listing;
    EXPECT_EQ(listing.find("REPL"), std::string::npos) << listing;
    EXPECT_EQ(listing.find("KEEP"), std::string::npos) << listing;
  }
}

// Long names go with the entries the program renames, replaces or
// removes, and stay with every other entry.
TEST_F(ImageTest, LongNamesGoOnlyWithTheEntriesTouched) {
  QI_NEED_TOOLS("mkfs.fat", "mcopy", "mdir", "fsck.fat");
  MakeFat("-F 16 -s 4", 16384);
  PutFile("Long Name One.txt", "one");
  PutFile("Long Name Two.txt", "two");
  PutFile("Keep This Long.txt", "keep");
  PutFile("Remove Me Long.txt", "gone");
  PutFile("Rename Me Long.txt", "renamed");
  Attach();
  EXPECT_EQ(Names(""), (std::vector<std::string>{"LONGNA~1.TXT", "LONGNA~2.TXT", "KEEPTH~1.TXT",
                                                 "REMOVE~1.TXT", "RENAME~1.TXT"}));
  ASSERT_EQ(ifs_->Rename(P("LONGNA~1.TXT"), P("LONGNA~2.TXT"), true), 0);
  ASSERT_EQ(ifs_->Unlink(P("REMOVE~1.TXT")), 0);
  ASSERT_EQ(ifs_->Rename(P("RENAME~1.TXT"), P("SHORT.TXT"), false), 0);
  EXPECT_EQ(Names(""), (std::vector<std::string>{"LONGNA~2.TXT", "KEEPTH~1.TXT", "SHORT.TXT"}));
  Detach();
  EXPECT_EQ(FsckProblems(), "");
  const std::string listing = Mtools("mdir", "::");
  EXPECT_NE(listing.find("Keep This Long.txt"), std::string::npos) << listing;
  for (const char* gone : {"Long Name", "Remove Me", "Rename Me"})
    EXPECT_EQ(listing.find(gone), std::string::npos) << gone << "\n" << listing;
  EXPECT_EQ(TypeFile("LONGNA~2.TXT"), "one");
  EXPECT_EQ(TypeFile("SHORT.TXT"), "renamed");
}

TEST_F(ImageTest, AWritePastTheFreeClustersComesBackShortThenFails) {
  QI_NEED_TOOLS("mformat", "mcopy", "fsck.fat");
  Mtools("mformat", "-C -f 1440 ::");
  Attach();
  const std::string big = Pattern(2 << 20, 7);
  int fd = -1;
  ASSERT_EQ(ifs_->Open(P("BIG.BIN"), OpenMode::kCreateNew, fd), 0);
  size_t done = 0;
  ASSERT_EQ(ifs_->Write(fd, big.data(), big.size(), done), 0);
  EXPECT_GT(done, 1000000u);
  EXPECT_LT(done, big.size());
  size_t more = 0;
  EXPECT_EQ(ifs_->Write(fd, big.data(), 512, more), ENOSPC);
  EXPECT_EQ(more, 0u);
  EXPECT_EQ(ifs_->Close(fd), 0);
  // The directory cannot grow either, and a new empty file still fits.
  EXPECT_EQ(ifs_->Mkdir(P("SUB")), ENOSPC);
  WriteImageFile("EMPTY", "");
  Detach();
  EXPECT_EQ(FsckProblems(), "");
  EXPECT_EQ(TypeFile("BIG.BIN"), big.substr(0, done));
}

TEST_F(ImageTest, DirectoriesGrowByAClusterAndAFixedRootFills) {
  QI_NEED_TOOLS("mkfs.fat", "mdir", "fsck.fat");
  MakeFat("-F 32 -s 1", 40960);  // 16 slots a cluster
  Attach();
  ASSERT_EQ(ifs_->Mkdir(P("SUB")), 0);
  for (int i = 0; i < 40; ++i) {
    const std::string n = std::to_string(i);
    WriteImageFile(std::string("F").append(n).append(".TXT"), n);
    WriteImageFile(std::string("SUB/G").append(n), n);
  }
  EXPECT_EQ(Names("").size(), 41u);
  EXPECT_EQ(Names("SUB").size(), 40u);
  Detach();
  EXPECT_EQ(FsckProblems(), "");
  EXPECT_NE(Mtools("mdir", "-b ::").find("F39.TXT"), std::string::npos);
  EXPECT_EQ(TypeFile("SUB/G39"), "39");

  MakeFat("-F 16 -s 4 -r 16", 16384);
  Attach();
  int made = 0, err = 0;
  for (; made < 100; ++made) {
    int fd = -1;
    err = ifs_->Open(P(std::string("F").append(std::to_string(made))), OpenMode::kCreateNew, fd);
    if (err) break;
    ifs_->Close(fd);
  }
  EXPECT_EQ(err, ENOSPC);
  EXPECT_GE(made, 60);  // mkfs.fat gives a root of 64 slots at the least
  Detach();
  EXPECT_EQ(FsckProblems(), "");
}

TEST_F(ImageTest, NewNamesAreShortNamesOrRefused) {
  QI_NEED_TOOLS("mkfs.fat");
  MakeFat("-F 12", 1440);
  Attach();
  WriteImageFile("readme.txt", "x");
  EXPECT_EQ(Names(""), std::vector<std::string>{"README.TXT"});
  int fd = -1;
  EXPECT_EQ(ifs_->Open(P("ReadMe.Txt"), OpenMode::kCreateNew, fd), EEXIST);
  for (const char* bad : {"TOOLONGNAME.TXT", "A.LONG", "A B", "A+B", "A.B.C", ".X", "X."})
    EXPECT_EQ(ifs_->Open(P(bad), OpenMode::kCreate, fd), EINVAL) << bad;
  WriteImageFile("\xC3\xA9T\xC3\xA9.TXT", "cp437");  // e-acute is 0x82 in CP437
  EXPECT_EQ(Names("")[1], "\xC3\xA9T\xC3\xA9.TXT");
  EXPECT_EQ(ifs_->Mkdir(P("README.TXT")), EEXIST);
  EXPECT_EQ(ifs_->Unlink(P("MISSING")), ENOENT);
  ASSERT_EQ(ifs_->Mkdir(P("D")), 0);
  EXPECT_EQ(ifs_->Unlink(P("D")), EISDIR);
  EXPECT_EQ(ifs_->Rename(P("D"), P("D/E"), false), EXDEV);
  EXPECT_EQ(ifs_->Rename(P("README.TXT"), P("D"), true), EISDIR);
}

// An entry with a dot inside its name field (no DOS writes one) lists like
// the 8.3 name it spells: a name given still meets the entry with its own
// 8.3 bytes, and a name listed twice goes to its first slot, also once an
// entry made before it lists the same.
TEST_F(ImageTest, EntriesListedAlikeGoToTheRightSlot) {
  QI_NEED_TOOLS("mkfs.fat");
  MakeFat("-F 12", 1440);
  Geometry geo;
  int fd = -1;
  ASSERT_EQ(posix_.Open(img_, OpenMode::kReadWrite, fd), 0);
  ASSERT_EQ(BootSectorAtStart(posix_, fd, 0, img_, 0, geo), "");
  posix_.Close(fd);
  std::string raw = ReadHostFile(img_);
  const size_t root = (geo.reserved_sectors + geo.fats * geo.fat_sectors) * geo.sector_bytes;
  auto put = [&](int slot, const char name[12], uint8_t attr) {
    std::memcpy(&raw[root + slot * 32], name, 11);
    raw[root + slot * 32 + 11] = static_cast<char>(attr);
  };
  raw.replace(root, 6 * 32, 6 * 32, '\0');
  put(0, "A.B        ", 0x20);  // lists as A.B
  put(1, "A       B  ", 0x01);  // A.B itself, read-only
  put(2,
      "\xE5"
      "FREE   TXT",
      0x20);
  put(3, "C.D        ", 0x01);
  WriteHostFile(img_, raw);
  Attach();

  EXPECT_EQ(ifs_->Open(P("a.b"), OpenMode::kCreate, fd), EACCES);
  ASSERT_EQ(ifs_->Open(P("c.d"), OpenMode::kCreate, fd), 0);  // into slot 2
  ifs_->Close(fd);
  HostStat st;
  ASSERT_EQ(ifs_->Stat(P("C.D"), st), 0);
  EXPECT_EQ(st.attr, 0x20);
  ASSERT_EQ(ifs_->Stat(P("A.B"), st), 0);
  EXPECT_EQ(st.attr, 0x20);
}

// A directory's stamp moves exactly when its listing or an entry's size
// would answer differently.
TEST_F(ImageTest, DirectoryStampsMoveWithTheirEntries) {
  QI_NEED_TOOLS("mkfs.fat");
  MakeFat("-F 16 -s 4", 16384);
  Attach();
  ASSERT_EQ(ifs_->Mkdir(P("D")), 0);
  auto stamp = [&](const std::string& dir) {
    HostStat st;
    EXPECT_EQ(ifs_->Stat(P(dir), st), 0);
    return std::make_pair(st.mtime, st.ctime);
  };
  auto root = stamp(""), d = stamp("D");
  WriteImageFile("D/A", "a");
  EXPECT_NE(stamp("D"), d);
  EXPECT_EQ(stamp(""), root);
  d = stamp("D");
  EXPECT_EQ(ReadImageFile("D/A"), "a");
  EXPECT_EQ(stamp("D"), d);  // reading changes nothing
  ASSERT_EQ(ifs_->Rename(P("D/A"), P("D/B"), false), 0);
  EXPECT_NE(stamp("D"), d);
  d = stamp("D");
  ASSERT_EQ(ifs_->Unlink(P("D/B")), 0);
  EXPECT_NE(stamp("D"), d);
  ASSERT_EQ(ifs_->Flush(), 0);
  d = stamp("D");
  EXPECT_EQ(stamp("D"), d);
  HostStat a, b;
  ASSERT_EQ(ifs_->Stat(P("D"), a), 0);
  ASSERT_EQ(ifs_->Stat(P(""), b), 0);
  EXPECT_EQ(a.dev, b.dev);
  EXPECT_NE(a.ino, b.ino);
  EXPECT_TRUE(ifs_->OnImage(P("D")));
  EXPECT_FALSE(ifs_->OnImage("image:CD"));
}

TEST_F(ImageTest, DescriptorsShareAnOpenFileAndOutliveTheName) {
  QI_NEED_TOOLS("mkfs.fat", "fsck.fat");
  MakeFat("-F 16 -s 4", 16384);
  Attach();
  int fd = -1, dup = -1;
  ASSERT_EQ(ifs_->Open(P("F.TXT"), OpenMode::kCreateNew, fd), 0);
  EXPECT_GE(fd, 1 << 28);
  EXPECT_EQ(ifs_->Dup(fd, dup), 0);
  EXPECT_EQ(ifs_->Lock(dup), 0);
  EXPECT_EQ(ifs_->LockImage(fd, true, true), ENOSYS);
  size_t done = 0;
  ASSERT_EQ(ifs_->Write(fd, "hello", 5, done), 0);
  EXPECT_EQ(ifs_->Close(fd), 0);
  HostStat st;
  ASSERT_EQ(ifs_->Fstat(dup, st), 0);
  EXPECT_EQ(st.size, 5);
  EXPECT_EQ(st.links, 1u);
  EXPECT_EQ(ifs_->Unlink(P("F.TXT")), 0);
  ASSERT_EQ(ifs_->Fstat(dup, st), 0);
  EXPECT_EQ(st.links, 0u);
  int64_t pos = 0;
  ASSERT_EQ(ifs_->Seek(dup, 0, pos), 0);
  char buf[8];
  ASSERT_EQ(ifs_->Read(dup, buf, sizeof buf, done), 0);
  EXPECT_EQ(std::string(buf, done), "hello");
  EXPECT_EQ(ifs_->Close(dup), 0);
  EXPECT_TRUE(Names("").empty());
  Detach();
  EXPECT_EQ(FsckProblems(), "");
}

TEST_F(ImageTest, ReleaseWritesOutAndResumeSeesWhatAnotherProgramChanged) {
  QI_NEED_TOOLS("mkfs.fat", "mcopy", "fsck.fat");
  MakeFat("-F 16 -s 4", 16384);
  Attach();
  WriteImageFile("MINE.TXT", "mine");
  ASSERT_EQ(Names("").size(), 1u);
  ASSERT_EQ(ifs_->Release(), "");
  EXPECT_EQ(FsckProblems(), "");
  EXPECT_EQ(TypeFile("MINE.TXT"), "mine");
  PutFile("THEIRS.TXT", "theirs");
  ASSERT_EQ(ifs_->Resume(), "");
  EXPECT_EQ(Names(""), (std::vector<std::string>{"MINE.TXT", "THEIRS.TXT"}));
  EXPECT_EQ(ReadImageFile("THEIRS.TXT"), "theirs");
}

TEST_F(ImageTest, AReadOnlyAttachChangesNothing) {
  QI_NEED_TOOLS("mkfs.fat", "mcopy");
  MakeFat("-F 12", 1440);
  PutFile("A.TXT", "a");
  Attach(true);
  int fd = -1;
  EXPECT_EQ(ifs_->Open(P("A.TXT"), OpenMode::kReadWrite, fd), EROFS);
  EXPECT_EQ(ifs_->Mkdir(P("D")), EROFS);
  EXPECT_EQ(ReadImageFile("A.TXT"), "a");
}

// Damage that a bad image holds is an error, never a hang or a crash.
TEST_F(ImageTest, BadChainsGiveEio) {
  QI_NEED_TOOLS("mkfs.fat", "mcopy", "mmd");
  struct Case {
    const char* name;
    int entry;      // which cluster of the chain gets `value`
    int64_t value;  // -1: the chain's own start (a loop); -2: past the last cluster
  };
  const Case cases[] = {
      {"a loop", 2, -1}, {"out of range", 1, -2}, {"cluster 1", 0, 1}, {"free in the chain", 1, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MakeFat("-F 16 -s 4", 16384);
    PutFile("FILE.BIN", Pattern(8000, 8));  // 4 clusters of 2K
    Mtools("mmd", "::DIR");
    ifs_.reset();
    Geometry geo;
    int fd = -1;
    ASSERT_EQ(posix_.Open(img_, OpenMode::kReadWrite, fd), 0);
    ASSERT_EQ(BootSectorAtStart(posix_, fd, 0, img_, 0, geo), "");
    posix_.Close(fd);
    std::string raw = ReadHostFile(img_);
    const size_t root = (geo.reserved_sectors + geo.fats * geo.fat_sectors) * geo.sector_bytes;
    auto start_of = [&](int slot) {
      return static_cast<uint8_t>(raw[root + slot * 32 + 26]) |
             static_cast<uint8_t>(raw[root + slot * 32 + 27]) << 8;
    };
    auto set = [&](uint32_t cluster, uint32_t v) {
      for (uint32_t copy = 0; copy < geo.fats; ++copy) {
        const size_t at = (geo.reserved_sectors + copy * geo.fat_sectors) * geo.sector_bytes;
        raw[at + cluster * 2] = static_cast<char>(v);
        raw[at + cluster * 2 + 1] = static_cast<char>(v >> 8);
      }
    };
    const uint32_t file = start_of(0), dir = start_of(1);
    const uint32_t value = c.value == -1   ? file
                           : c.value == -2 ? geo.clusters + 5
                                           : static_cast<uint32_t>(c.value);
    set(file + c.entry, value);  // mcopy laid the chain out in a row
    set(dir, dir);               // the directory loops on itself
    WriteHostFile(img_, raw);
    Attach();
    EXPECT_EQ(ifs_->Open(P("FILE.BIN"), OpenMode::kRead, fd), EIO);
    std::vector<host::HostEntry> entries;
    EXPECT_EQ(ifs_->List(P("DIR"), entries), EIO);
    EXPECT_EQ(ifs_->Open(P("DIR/X"), OpenMode::kCreate, fd), EIO);
  }
}

// A file changed in place keeps its old content on the image, whole,
// until the commit gives it the new.
TEST_F(ImageTest, AFileChangedInPlaceStaysWholeUntilTheCommit) {
  QI_NEED_TOOLS("mkfs.fat", "mcopy", "fsck.fat");
  MakeFat("-F 16 -s 4", 16384);
  const std::string old = Pattern(10000, 9);
  PutFile("DATA.BIN", old);
  Attach();
  int fd = -1;
  ASSERT_EQ(ifs_->Open(P("DATA.BIN"), OpenMode::kReadWrite, fd), 0);
  int64_t pos = 0;
  ASSERT_EQ(ifs_->Seek(fd, 4000, pos), 0);
  size_t done = 0;
  ASSERT_EQ(ifs_->Write(fd, "MIDDLE", 6, done), 0);
  ASSERT_EQ(ifs_->Seek(fd, 12000, pos), 0);  // past the end: a gap of zeros
  ASSERT_EQ(ifs_->Write(fd, "END", 3, done), 0);
  EXPECT_EQ(TypeFile("DATA.BIN"), old);
  EXPECT_EQ(FsckProblems(), "");
  ASSERT_EQ(ifs_->Fsync(fd), 0);
  std::string now = old;
  now.replace(4000, 6, "MIDDLE");
  now += std::string(2000, '\0') + "END";
  EXPECT_EQ(TypeFile("DATA.BIN"), now);
  // Cut below what the image holds, then written again.
  ASSERT_EQ(ifs_->Truncate(fd, 3000), 0);
  ASSERT_EQ(ifs_->Seek(fd, 3000, pos), 0);
  ASSERT_EQ(ifs_->Write(fd, "again", 5, done), 0);
  EXPECT_EQ(ifs_->Close(fd), 0);
  EXPECT_EQ(TypeFile("DATA.BIN"), now);
  Detach();
  EXPECT_EQ(FsckProblems(), "");
  EXPECT_EQ(TypeFile("DATA.BIN"), now.substr(0, 3000) + "again");
}

// A 2 GiB FAT32 volume costs its FAT and small caches, never its data.
TEST_F(ImageTest, ALargeVolumeFitsInLittleMemory) {
  QI_NEED_TOOLS("mkfs.fat", "mcopy");
  MakeFat("-F 32", 2 << 20);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The child starts with the pages of this test binary, which earlier
    // tests in the same process may have made many: its peak is counted from
    // what it holds now.
    auto status_kib = [](const char* key) {
      std::ifstream in("/proc/self/status");
      for (std::string line; std::getline(in, line);)
        if (line.rfind(key, 0) == 0) return std::atol(line.c_str() + std::strlen(key));
      return -1L;
    };
    const long base_kib = status_kib("VmRSS:");
    std::ofstream clear("/proc/self/clear_refs");
    const bool reset = static_cast<bool>(clear << "5" << std::flush);
    Attach();
    const std::string data = Pattern(4 << 20, 10);
    int fd = -1;
    size_t done = 0;
    if (ifs_->Open(P("BIG.BIN"), OpenMode::kCreateNew, fd) != 0) ::_exit(2);
    if (ifs_->Write(fd, data.data(), data.size(), done) != 0 || done != data.size()) ::_exit(3);
    ifs_->Close(fd);
    if (ifs_->Flush() != 0) ::_exit(4);
    struct rusage ru {};
    ::getrusage(RUSAGE_SELF, &ru);
    // Where the peak cannot be reset (an old kernel), the whole peak counts.
    const long peak_kib = reset ? status_kib("VmHWM:") - base_kib : ru.ru_maxrss;
#if defined(__SANITIZE_ADDRESS__)
    (void)peak_kib;
    ::_exit(0);  // the sanitizer's own memory would be counted
#else
    ::_exit(peak_kib < 32 * 1024 ? 0 : 5);
#endif
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "2: open, 3: write, 4: flush, 5: peak memory";
  EXPECT_EQ(TypeFile("BIG.BIN"), Pattern(4 << 20, 10));
}

}  // namespace
}  // namespace image::testing

namespace image::testing {
namespace {

// A host that copies nothing in its kernel, as some file systems answer.
class NoKernelCopies final : public host::ForwardingHostFs {
 public:
  using ForwardingHostFs::ForwardingHostFs;
  int CopyRange(int, int, size_t, size_t& done) override {
    done = 0;
    return ENOSYS;
  }
};

}  // namespace

// The kernel copies a host file into the clusters; a source that ends
// before the count asked, or a host that will not copy, leaves no cluster
// allocated past the file's size (fsck.fat would cut such a chain).
TEST_F(ImageTest, KernelCopiesIntoAnImageEndWithTheSource) {
  QI_NEED_TOOLS("mkfs.fat", "mtype", "fsck.fat");
  const std::string src = (tmp_.path() / "source.bin").string();
  const std::string bytes = Pattern(70000, 3);
  std::ofstream(src, std::ios::binary) << bytes;
  for (bool refused : {false, true}) {
    SCOPED_TRACE(refused ? "a host without kernel copies" : "the host's kernel copy");
    MakeFat("-F 16 -s 4", 16384);
    NoKernelCopies no_copies(posix_);
    host::HostFs& host = refused ? static_cast<host::HostFs&>(no_copies) : posix_;
    ImageFs fs(host, &BootSectorAtStart);
    std::string root;
    bool wp = false;
    ASSERT_EQ(fs.Attach('C', img_, 0, false, root, wp), "");
    int in = -1, out = -1;
    ASSERT_EQ(posix_.Open(src, OpenMode::kRead, in), 0);
    ASSERT_EQ(fs.Open(root + "/COPY.BIN", OpenMode::kCreateNew, out), 0);
    size_t done = 0;
    const int err = fs.CopyRange(in, out, 200000, done);
    if (refused) {
      EXPECT_EQ(err, ENOSYS);
      EXPECT_EQ(done, 0u);
    } else {
      EXPECT_EQ(err, 0);
      EXPECT_EQ(done, bytes.size());
      size_t more = 0;
      EXPECT_EQ(fs.CopyRange(in, out, 4096, more), 0);  // at the source's end
      EXPECT_EQ(more, 0u);
    }
    host::HostStat st;
    ASSERT_EQ(fs.Fstat(out, st), 0);
    EXPECT_EQ(st.size, static_cast<int64_t>(done));
    fs.Close(out);
    posix_.Close(in);
    ASSERT_EQ(fs.Flush(), 0);
    EXPECT_EQ(FsckProblems(), "");
    EXPECT_EQ(TypeFile("COPY.BIN"), bytes.substr(0, done));
  }
}

}  // namespace image::testing
