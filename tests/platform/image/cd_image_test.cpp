// CD images as drives: ISO 9660 images made from a folder by genisoimage
// or xorriso (plain level 1, and with Rock Ridge and Joliet beside it), a
// cue sheet with its .bin made from one, attached through ImageFs over the
// real host and read with the calls the DOS layer makes.
#include <gtest/gtest.h>

#include <cerrno>
#include <ctime>
#include <string>
#include <vector>

#include "platform/image/image_fs.h"
#include "tests/platform/image/image_fixture.h"

namespace image::testing {
namespace {

using host::HostEntry;
using host::HostStat;
using host::HostType;
using host::OpenMode;

// The tool that makes the images: genisoimage, else xorriso's mkisofs.
std::string IsoMaker() {
  if (HaveTools({"genisoimage"})) return "genisoimage";
  if (HaveTools({"xorriso"})) return "xorriso -as mkisofs";
  return {};
}

#define QI_NEED_ISO_MAKER()                                                             \
  do {                                                                                  \
    if (IsoMaker().empty()) GTEST_SKIP() << "needs genisoimage or xorriso on the PATH"; \
  } while (0)

class CdTest : public ::testing::Test {
 protected:
  CdTest() : src_(tmp_.path() / "src") { fs::create_directories(src_ / "GAMES" / "EMPTY"); }

  void Put(const std::string& rel, const std::string& bytes) { WriteHostFile(src_ / rel, bytes); }
  // Makes `name` in the temporary folder from src/ with the maker's
  // `options`; level 1 names, and no Rock Ridge unless asked for.
  void MakeIso(const std::string& name, const std::string& options) {
    std::string maker = IsoMaker();
    if (maker.starts_with("xorriso") && options.find("-R") == std::string::npos)
      maker += " --norock";
    std::string out;
    ASSERT_EQ(RunShell("TZ=UTC " + maker + " -quiet -iso-level 1 " + options + " -o " +
                           Quote((tmp_.path() / name).string()) + " " + Quote(src_.string()),
                       &out),
              0)
        << out;
  }
  // Attaches `name` of the temporary folder as drive D: "" or the refusal.
  std::string Attach(const std::string& name, int partition = 0) {
    ifs_ = std::make_unique<ImageFs>(posix_);
    bool wp = false;
    std::string why = ifs_->Attach('D', (tmp_.path() / name).string(), partition, false, root_, wp);
    if (why.empty()) {
      EXPECT_TRUE(wp) << "a CD image is write-protected";
      EXPECT_TRUE(ifs_->IsCd(root_));
    }
    return why;
  }
  std::string P(const std::string& rel) const { return rel.empty() ? root_ : root_ + "/" + rel; }
  std::vector<std::pair<std::string, int>> Listed(const std::string& dir) {
    std::vector<HostEntry> entries;
    EXPECT_EQ(ifs_->List(P(dir), entries), 0) << dir;
    std::vector<std::pair<std::string, int>> out;
    for (const HostEntry& e : entries) out.emplace_back(e.name, e.attr);
    return out;
  }
  // The whole file through Read in pieces of `piece` bytes.
  std::string ReadAll(const std::string& rel, size_t piece = 4096) {
    int fd = -1;
    EXPECT_EQ(ifs_->Open(P(rel), OpenMode::kRead, fd), 0) << rel;
    std::string got;
    std::vector<char> buf(piece);
    for (;;) {
      size_t done = 0;
      EXPECT_EQ(ifs_->Read(fd, buf.data(), buf.size(), done), 0);
      if (done == 0) break;
      got.append(buf.data(), done);
    }
    EXPECT_EQ(ifs_->Close(fd), 0);
    return got;
  }
  // The ISO's 2048-byte sectors as raw 2352-byte MODE1 sectors (sync,
  // header, data, and the error codes left zero, which a reader of the
  // user data does not look at).
  void MakeRaw(const std::string& iso, const std::string& bin) {
    const std::string in = ReadHostFile(tmp_.path() / iso);
    std::string out;
    for (size_t lsn = 0; lsn * 2048 < in.size(); ++lsn) {
      const size_t lba = lsn + 150;
      auto bcd = [](size_t v) { return static_cast<char>((v / 10) << 4 | v % 10); };
      out += std::string("\x00\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\x00", 12);
      out += bcd(lba / 4500);
      out += bcd(lba / 75 % 60);
      out += bcd(lba % 75);
      out += '\x01';
      out += in.substr(lsn * 2048, 2048);
      out += std::string(288, '\0');
    }
    WriteHostFile(tmp_.path() / bin, out);
  }

  TempDir tmp_;
  fs::path src_;
  host::PosixHostFs posix_;
  std::unique_ptr<ImageFs> ifs_;
  std::string root_;
};

// The names as DOS shows them, in the directory's order, with the
// attributes of a CD-ROM, whatever else the image records beside them.
TEST_F(CdTest, ListsRecordedNamesInDirectoryOrder) {
  QI_NEED_ISO_MAKER();
  Put("ZETA.TXT", "zeta");
  Put("ALPHA.DAT", "alpha");
  Put("NOEXT", "x");
  Put("longfilename.text", "long");
  Put("GAMES/Q.EXE", "q");
  const std::vector<std::pair<std::string, int>> root = {{"ALPHA.DAT", 0x01},
                                                         {"GAMES", 0x10},
                                                         {"LONGFILE.TEX", 0x01},
                                                         {"NOEXT", 0x01},
                                                         {"ZETA.TXT", 0x01}};
  const std::vector<std::pair<std::string, int>> games = {{"EMPTY", 0x10}, {"Q.EXE", 0x01}};
  for (const char* options : {"", "-R -J"}) {
    SCOPED_TRACE(std::string("options: ") + options);
    MakeIso("cd.iso", options);
    ASSERT_EQ(Attach("cd.iso"), "");
    EXPECT_EQ(Listed(""), root);
    EXPECT_EQ(Listed("GAMES"), games);
    EXPECT_TRUE(Listed("GAMES/EMPTY").empty());

    HostStat st;
    ASSERT_EQ(ifs_->Stat(P("GAMES/Q.EXE"), st), 0);
    EXPECT_EQ(st.type, HostType::kFile);
    EXPECT_EQ(st.attr, 0x01);
    EXPECT_EQ(st.size, 1);
    EXPECT_FALSE(st.owner_write);
    ASSERT_EQ(ifs_->Stat(P(""), st), 0);
    EXPECT_EQ(st.type, HostType::kDir);
    EXPECT_EQ(st.attr, 0x10);
    EXPECT_EQ(st.ino, 1u);
    // What only the extensions name is not there; nor a version.
    EXPECT_EQ(ifs_->Stat(P("longfilename.text"), st), ENOENT);
    EXPECT_EQ(ifs_->Stat(P("ZETA.TXT;1"), st), ENOENT);
    EXPECT_EQ(ifs_->Stat(P("NOEXT."), st), ENOENT);
    EXPECT_EQ(ifs_->Stat(P("ZETA.TXT/X"), st), ENOTDIR);
    EXPECT_EQ(ifs_->Stat(P("GAMES/../ZETA.TXT"), st), ENOENT);
  }
}

// The stamps that let the DOS layer keep a listing: constant, one inode
// per entry; the time is the recorded one, as local time.
TEST_F(CdTest, StampsAreConstantAndTimesRecorded) {
  QI_NEED_ISO_MAKER();
  Put("A.TXT", "a");
  Put("B.TXT", "b");
  ASSERT_EQ(RunShell("touch -d '1995-06-15 13:45:30 UTC' " + Quote((src_ / "A.TXT").string())), 0);
  MakeIso("cd.iso", "");
  ASSERT_EQ(Attach("cd.iso"), "");
  HostStat a, b, again, dir;
  ASSERT_EQ(ifs_->Stat(P("A.TXT"), a), 0);
  ASSERT_EQ(ifs_->Stat(P("B.TXT"), b), 0);
  ASSERT_EQ(ifs_->Stat(P("A.TXT"), again), 0);
  EXPECT_NE(a.ino, b.ino);
  EXPECT_EQ(a.dev, b.dev);
  EXPECT_EQ(a.ino, again.ino);
  ASSERT_EQ(ifs_->Stat(P("GAMES"), dir), 0);
  ASSERT_EQ(ifs_->Stat(P("GAMES"), again), 0);
  EXPECT_EQ(dir.ctime, again.ctime);
  EXPECT_EQ(dir.mtime, again.mtime);
  // Made with TZ=UTC, the record holds 13:45:30: DOS shows that.
  const time_t t = static_cast<time_t>(a.mtime);
  struct tm tm {};
  localtime_r(&t, &tm);
  EXPECT_EQ(tm.tm_year + 1900, 1995);
  EXPECT_EQ(tm.tm_mon + 1, 6);
  EXPECT_EQ(tm.tm_mday, 15);
  EXPECT_EQ(tm.tm_hour, 13);
  EXPECT_EQ(tm.tm_min, 45);
  EXPECT_EQ(tm.tm_sec, 30);
}

TEST_F(CdTest, HiddenRecordsAreHidden) {
  if (!HaveTools({"genisoimage"})) GTEST_SKIP() << "needs genisoimage (its -hidden)";
  Put("SHOWN.TXT", "s");
  Put("SECRET.TXT", "h");
  MakeIso("cd.iso", "-hidden SECRET.TXT");
  ASSERT_EQ(Attach("cd.iso"), "");
  const std::vector<std::pair<std::string, int>> want = {
      {"GAMES", 0x10}, {"SECRET.TXT", 0x03}, {"SHOWN.TXT", 0x01}};
  EXPECT_EQ(Listed(""), want);
}

// Files of every length around the sector size, read in pieces that do
// not line up with the sectors, and from where a seek put the position.
TEST_F(CdTest, ReadsFilesByteForByte) {
  QI_NEED_ISO_MAKER();
  const std::vector<std::pair<std::string, size_t>> files = {
      {"EMPTY.BIN", 0},       {"ONE.BIN", 1},      {"SECTOR.BIN", 2048},
      {"SECTORP1.BIN", 2049}, {"BIG.BIN", 300001}, {"GAMES/DEEP.BIN", 70000}};
  for (size_t i = 0; i < files.size(); ++i) Put(files[i].first, Pattern(files[i].second, i + 1));
  MakeIso("cd.iso", "-R -J");
  ASSERT_EQ(Attach("cd.iso"), "");
  for (size_t i = 0; i < files.size(); ++i) {
    SCOPED_TRACE(files[i].first);
    const std::string want = Pattern(files[i].second, i + 1);
    EXPECT_EQ(ReadAll(files[i].first), want);
    EXPECT_EQ(ReadAll(files[i].first, 777), want);
    EXPECT_EQ(ReadAll(files[i].first, 200000), want);
  }
  int fd = -1;
  ASSERT_EQ(ifs_->Open(P("BIG.BIN"), OpenMode::kRead, fd), 0);
  int64_t pos = 0;
  ASSERT_EQ(ifs_->Seek(fd, 4095, pos), 0);
  char buf[5000];
  size_t done = 0;
  ASSERT_EQ(ifs_->Read(fd, buf, sizeof buf, done), 0);
  ASSERT_EQ(done, sizeof buf);
  EXPECT_EQ(std::string(buf, done), Pattern(300001, 5).substr(4095, 5000));
  ASSERT_EQ(ifs_->Seek(fd, 300000, pos), 0);
  ASSERT_EQ(ifs_->Read(fd, buf, sizeof buf, done), 0);
  EXPECT_EQ(done, 1u);
  ASSERT_EQ(ifs_->Read(fd, buf, sizeof buf, done), 0);
  EXPECT_EQ(done, 0u);
  HostStat st;
  ASSERT_EQ(ifs_->Fstat(fd, st), 0);
  EXPECT_EQ(st.size, 300001);
  EXPECT_EQ(ifs_->Close(fd), 0);
}

TEST_F(CdTest, EveryChangeIsReadOnlyFileSystem) {
  QI_NEED_ISO_MAKER();
  Put("A.TXT", "a");
  MakeIso("cd.iso", "");
  ASSERT_EQ(Attach("cd.iso"), "");
  int fd = -1;
  for (OpenMode mode :
       {OpenMode::kWrite, OpenMode::kReadWrite, OpenMode::kCreate, OpenMode::kCreateNew}) {
    EXPECT_EQ(ifs_->Open(P("A.TXT"), mode, fd), EROFS);
    EXPECT_EQ(ifs_->Open(P("NEW.TXT"), mode, fd), EROFS);
  }
  EXPECT_EQ(ifs_->Open(P("GAMES"), OpenMode::kRead, fd), EISDIR);
  EXPECT_EQ(ifs_->Open(P("NONE.TXT"), OpenMode::kRead, fd), ENOENT);
  EXPECT_EQ(ifs_->Mkdir(P("NEW")), EROFS);
  EXPECT_EQ(ifs_->Unlink(P("A.TXT")), EROFS);
  EXPECT_EQ(ifs_->Rename(P("A.TXT"), P("B.TXT"), false), EROFS);
  EXPECT_EQ(ifs_->Rename(P("A.TXT"), (tmp_.path() / "B.TXT").string(), false), EXDEV);
  ASSERT_EQ(ifs_->Open(P("A.TXT"), OpenMode::kRead, fd), 0);
  size_t done = 1;
  EXPECT_EQ(ifs_->Write(fd, "x", 1, done), EBADF);
  EXPECT_EQ(done, 0u);
  EXPECT_EQ(ifs_->Truncate(fd, 0), EBADF);
  EXPECT_EQ(ifs_->Fsync(fd), 0);
  EXPECT_EQ(ifs_->Close(fd), 0);
  EXPECT_EQ(ReadAll("A.TXT"), "a");
}

// A cue sheet and its .bin, in 2048-byte and in raw 2352-byte sectors, read
// through libcdio's cue driver, give what the ISO gives.
TEST_F(CdTest, CueSheetAndBinReadTheSame) {
  QI_NEED_ISO_MAKER();
  Put("README.TXT", "read me");
  Put("GAMES/DATA.BIN", Pattern(10000, 3));
  MakeIso("cd.iso", "-R -J");
  ASSERT_EQ(Attach("cd.iso"), "");
  const auto root = Listed("");
  const auto games = Listed("GAMES");
  fs::copy_file(tmp_.path() / "cd.iso", tmp_.path() / "cooked.bin");
  WriteHostFile(tmp_.path() / "cooked.cue",
                "FILE \"cooked.bin\" BINARY\r\n  TRACK 01 MODE1/2048\r\n    INDEX 01 00:00:00\r\n");
  MakeRaw("cd.iso", "raw.bin");
  WriteHostFile(tmp_.path() / "raw.cue",
                "FILE \"raw.bin\" BINARY\n  TRACK 01 MODE1/2352\n    INDEX 01 00:00:00\n");
  for (const char* name : {"cooked.cue", "cooked.bin", "raw.cue", "raw.bin"}) {
    SCOPED_TRACE(name);
    ASSERT_EQ(Attach(name), "");
    EXPECT_EQ(Listed(""), root);
    EXPECT_EQ(Listed("GAMES"), games);
    EXPECT_EQ(ReadAll("README.TXT"), "read me");
    EXPECT_EQ(ReadAll("GAMES/DATA.BIN", 999), Pattern(10000, 3));
  }
}

// What is not a CD image, or not one to read as asked, is refused by
// name, in one line.
TEST_F(CdTest, RefusesWhatIsNoCdImage) {
  QI_NEED_ISO_MAKER();
  Put("A.TXT", "a");
  MakeIso("cd.iso", "");
  MakeRaw("cd.iso", "lone.bin");
  WriteHostFile(tmp_.path() / "text.iso", "just some text\n");
  WriteHostFile(tmp_.path() / "empty.iso", "");
  WriteHostFile(tmp_.path() / "bad.cue", "this is no cue sheet\n");
  WriteHostFile(tmp_.path() / "missing.cue",
                "FILE \"gone.bin\" BINARY\n  TRACK 01 MODE1/2048\n    INDEX 01 00:00:00\n");
  struct Case {
    std::string file;
    int partition;
    std::string says;
  };
  std::vector<Case> cases = {
      {"text.iso", 0, "text.iso: not an ISO 9660 CD image"},
      {"empty.iso", 0, "empty.iso: not an ISO 9660 CD image"},
      {"cd.iso", 1, "cd.iso: partition= is for a disk image, not a CD image"},
      {"lone.bin", 0, "lone.bin: the raw sectors of a CD image, without the cue sheet"},
      {"bad.cue", 0, "bad.cue: not a CD image that libcdio can read"},
      {"missing.cue", 0, "missing.cue: not a CD image that libcdio can read"},
  };
  if (HaveTools({"mkfs.fat"})) {
    ASSERT_EQ(RunShell("mkfs.fat -C " +
                       Quote((tmp_.path() / "fat.iso").string()) + " 1440"),
              0);
    cases.push_back({"fat.iso", 0, "fat.iso: not an ISO 9660 CD image"});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string why = Attach(c.file, c.partition);
    EXPECT_NE(why.find(c.says), std::string::npos) << why;
    EXPECT_EQ(why.find('\n'), std::string::npos) << why;
  }
}

}  // namespace
}  // namespace image::testing
