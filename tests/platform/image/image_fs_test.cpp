// ImageFs over the real host: images made and checked by the FAT tools,
// read and changed through the HostFs calls the DOS layer makes.
#include "platform/image/image_fs.h"

#include <gtest/gtest.h>

#include <cerrno>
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

}  // namespace
}  // namespace image::testing
