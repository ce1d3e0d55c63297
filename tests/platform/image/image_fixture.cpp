/*
 * Makes FAT disk images with command-line tools, attaches them through ImageFs, and reads them
 * back by either route so that a test can compare the two. The helpers that use the tools build a
 * quoted command, run it through one shell function and work on the image file in the host's
 * temporary directory. The others go through the attached ImageFs, so Attach must have run first.
 * What ImageFs still holds reaches the tools only after a sync or a detach.
 */
#include "tests/platform/image/image_fixture.h"

#include <sys/wait.h>

#include <array>
#include <cerrno>

namespace image::testing {
namespace {

// Reads n bytes, at most 4, lowest byte first: 00 02 gives 0x0200, which is 512.
uint32_t Le(const uint8_t* p, int n) {
  uint32_t v = 0;
  for (int i = n - 1; i >= 0; --i) v = v << 8 | p[i];
  return v;
}

}  // namespace

// Returns an empty string on success, else the reason. geo is left as it was when the sector can't
// be read in full.
std::string BootSectorAtStart(host::HostFs& fs, int fd, int64_t file_bytes, const std::string& name,
                              int, Geometry& geo) {
  uint8_t b[512];
  int64_t pos = 0;
  size_t got = 0;
  if (fs.Seek(fd, 0, pos) != 0 || fs.Read(fd, b, sizeof b, got) != 0 || got != sizeof b)
    return name + ": no boot sector";
  geo = Geometry{};
  geo.bytes = file_bytes;
  geo.sector_bytes = Le(b + 11, 2);
  geo.cluster_sectors = b[13];
  geo.reserved_sectors = Le(b + 14, 2);
  geo.fats = b[16];
  geo.root_entries = Le(b + 17, 2);
  // The 16-bit count is zero when the volume needs the 32-bit one; the FAT size below follows the
  // same pattern.
  geo.total_sectors = Le(b + 19, 2) != 0 ? Le(b + 19, 2) : Le(b + 32, 4);
  geo.media = b[21];
  geo.fat_sectors = Le(b + 22, 2) != 0 ? Le(b + 22, 2) : Le(b + 36, 4);
  // Both values are divisors below, so this check has to come first.
  if (geo.sector_bytes == 0 || geo.cluster_sectors == 0) return name + ": no BPB";
  // Rounded up to whole sectors: 512 entries of 32 bytes fill 32 sectors of 512. A FAT32 volume
  // has 0 entries here and gets 0 sectors.
  const uint32_t root_sectors = (geo.root_entries * 32 + geo.sector_bytes - 1) / geo.sector_bytes;
  geo.first_data_sector = geo.reserved_sectors + geo.fats * geo.fat_sectors + root_sectors;
  geo.clusters = (geo.total_sectors - geo.first_data_sector) / geo.cluster_sectors;
  // The cluster count alone decides the FAT width: 4084 clusters is FAT12, 4085 is FAT16, 65525 is
  // FAT32.
  geo.fat_bits = geo.clusters < 4085 ? 12 : geo.clusters < 65525 ? 16 : 32;
  if (geo.fat_bits == 32) {
    geo.root_cluster = Le(b + 44, 4);
    geo.fsinfo_sector = Le(b + 48, 2);
  }
  return {};
}

int RunShell(const std::string& command, std::string* output) {
  // The file system makers and checkers live in the sbin directories,
  // which a user's PATH may lack.
  FILE* p = ::popen(("PATH=$PATH:/usr/sbin:/sbin; " + command + " 2>&1").c_str(), "r");
  if (!p) return -1;
  std::string out;
  std::array<char, 4096> buf;
  size_t n = 0;
  while ((n = std::fread(buf.data(), 1, buf.size(), p)) > 0) out.append(buf.data(), n);
  const int status = ::pclose(p);
  if (output) *output = out;
  // A shell ended by a signal has no exit status and gives -1, as a failed popen does.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool HaveTools(const std::vector<std::string>& tools) {
  for (const std::string& t : tools)
    if (RunShell("command -v " + t) != 0) return false;
  return true;
}

std::string Quote(const std::string& s) {
  std::string q = "'";
  // A quote can't stand inside single quotes, so it closes them, adds an escaped quote and
  // reopens: it's becomes 'it'\''s'.
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// The length does not enter the sequence, so a shorter pattern is a prefix of a longer one with
// the same seed. Tests of truncated files rely on this.
std::string Pattern(size_t n, unsigned seed) {
  std::string s(n, '\0');
  uint32_t x = seed * 2654435761u + 1;
  for (size_t i = 0; i < n; ++i) {
    x = x * 1103515245u + 12345u;
    // The low bits of this generator repeat after short periods, so the byte comes from bits 16 to
    // 23.
    s[i] = static_cast<char>(x >> 16);
  }
  return s;
}

ImageTest::ImageTest() {
  img_ = (tmp_.path() / "disk.img").string();
  ::setenv("MTOOLS_SKIP_CHECK", "1", 1);
  ::setenv("MTOOLS_NO_VFAT", "0", 1);
}

void ImageTest::MakeFat(const std::string& options, int kib) {
  std::string out;
  ::unlink(img_.c_str());
  ASSERT_EQ(
      RunShell("mkfs.fat -C " + options + " " + Quote(img_) + " " + std::to_string(kib), &out), 0)
      << out;
}

std::string ImageTest::Mtools(const std::string& command, const std::string& args) {
  std::string out;
  EXPECT_EQ(RunShell(command + " -i " + Quote(img_) + " " + args, &out), 0)
      << command << " " << args << ": " << out;
  return out;
}

void ImageTest::PutFile(const std::string& image_path, const std::string& bytes) {
  const fs::path src = tmp_.path() / "put.tmp";
  WriteHostFile(src, bytes);
  Mtools("mcopy", "-o " + Quote(src.string()) + " " + Quote("::" + image_path));
}

// The previous copy is deleted first, so a failed mcopy can't pass off an earlier file's bytes as
// this one's.
std::string ImageTest::TypeFile(const std::string& image_path) {
  const fs::path dst = tmp_.path() / "got.tmp";
  ::unlink(dst.c_str());
  Mtools("mcopy", "-n " + Quote("::" + image_path) + " " + Quote(dst.string()));
  return ReadHostFile(dst);
}

std::string ImageTest::FsckProblems() {
  std::string out;
  const int rc = RunShell("fsck.fat -n " + Quote(img_), &out);
  return rc == 0 ? std::string() : out;
}

void ImageTest::Attach(bool readonly) {
  ifs_ = std::make_unique<ImageFs>(posix_, &BootSectorAtStart);
  bool wp = false;
  const std::string why = ifs_->Attach('C', img_, 0, readonly, root_, wp);
  ASSERT_EQ(why, "");
  ASSERT_EQ(root_, "image:C");
}

std::vector<std::string> ImageTest::Names(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& [name, type] : Entries(dir)) names.push_back(name);
  return names;
}

std::vector<std::pair<std::string, host::HostType>> ImageTest::Entries(const std::string& dir) {
  std::vector<host::HostEntry> raw;
  EXPECT_EQ(ifs_->List(P(dir), raw), 0) << dir;
  std::vector<std::pair<std::string, host::HostType>> out;
  for (const auto& e : raw) out.emplace_back(e.name, e.type);
  return out;
}

void ImageTest::WriteImageFile(const std::string& rel, const std::string& bytes) {
  int fd = -1;
  ASSERT_EQ(ifs_->Open(P(rel), host::OpenMode::kCreate, fd), 0) << rel;
  size_t done = 0;
  EXPECT_EQ(ifs_->Write(fd, bytes.data(), bytes.size(), done), 0);
  EXPECT_EQ(done, bytes.size());
  EXPECT_EQ(ifs_->Close(fd), 0);
}

std::string ImageTest::ReadImageFile(const std::string& rel) {
  int fd = -1;
  EXPECT_EQ(ifs_->Open(P(rel), host::OpenMode::kRead, fd), 0) << rel;
  // EXPECT_EQ does not return, so a failed open has to leave here.
  if (fd < 0) return {};
  std::string out;
  char buf[7000];  // not a multiple of any cluster
  for (;;) {
    size_t got = 0;
    EXPECT_EQ(ifs_->Read(fd, buf, sizeof buf, got), 0);
    if (got == 0) break;
    out.append(buf, got);
  }
  ifs_->Close(fd);
  return out;
}

}  // namespace image::testing
