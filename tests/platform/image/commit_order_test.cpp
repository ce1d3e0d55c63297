// The commit's order on the image, and what a power cut at any point of it
// leaves: every write and sync that reaches the host is recorded, and the
// image is rebuilt as a cut would leave it.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "platform/host/hostfs.h"
#include "platform/image/image_fs.h"
#include "tests/platform/image/image_fixture.h"

namespace image::testing {
namespace {

using host::OpenMode;

// Records where each write to a descriptor lands and what it holds.
class Recorder final : public host::ForwardingHostFs {
 public:
  using ForwardingHostFs::ForwardingHostFs;
  struct Event {
    bool sync = false;
    int64_t offset = 0;
    std::string data;
  };
  int Seek(int fd, int64_t offset, int64_t& pos) override {
    int err = inner_.Seek(fd, offset, pos);
    if (err == 0) at_[fd] = pos;
    return err;
  }
  int Write(int fd, const void* buf, size_t count, size_t& done) override {
    int err = inner_.Write(fd, buf, count, done);
    events.push_back({false, at_[fd], std::string(static_cast<const char*>(buf), done)});
    at_[fd] += static_cast<int64_t>(done);
    return err;
  }
  int Fsync(int fd) override {
    events.push_back({true, 0, {}});
    return inner_.Fsync(fd);
  }
  std::vector<Event> events;

 private:
  std::map<int, int64_t> at_;
};

class CommitOrder : public ImageTest {
 protected:
  // The region of the volume a byte of the image lies in: F the FATs, R
  // the fixed root, D the clusters.
  char RegionOf(int64_t offset) const {
    const int64_t s = offset / geo_.sector_bytes;
    if (s < geo_.reserved_sectors + geo_.fats * geo_.fat_sectors) return 'F';
    return s < geo_.first_data_sector ? 'R' : 'D';
  }
  void SetUpImage() {
    MakeFat("-F 16 -s 4", 16384);
    PutFile("OLD.TXT", Pattern(5000, 1));
    PutFile("Long Name Gone.txt", Pattern(3000, 2));
    PutFile("MOVE.BIN", Pattern(6000, 3));
    Mtools("mmd", "::DEST");
    int fd = -1;
    ASSERT_EQ(posix_.Open(img_, OpenMode::kRead, fd), 0);
    ASSERT_EQ(BootSectorAtStart(posix_, fd, 0, img_, 0, geo_), "");
    posix_.Close(fd);
  }
  // One commit of: a file replaced in its directory, one with a long name
  // removed, one moved to another directory.
  void RunChanges(host::HostFs& fs) {
    ImageFs ifs(fs, &BootSectorAtStart);
    bool wp = false;
    ASSERT_EQ(ifs.Attach('C', img_, 0, false, root_, wp), "");
    int fd = -1;
    ASSERT_EQ(ifs.Open(root_ + "/REPL.TMP", OpenMode::kCreateNew, fd), 0);
    const std::string data = Pattern(7000, 4);
    size_t done = 0;
    ASSERT_EQ(ifs.Write(fd, data.data(), data.size(), done), 0);
    ASSERT_EQ(ifs.Fsync(fd), 0);  // the scratch file on the image before it replaces
    ASSERT_EQ(ifs.Close(fd), 0);
    ASSERT_EQ(ifs.Rename(root_ + "/REPL.TMP", root_ + "/OLD.TXT", true), 0);
    ASSERT_EQ(ifs.Unlink(root_ + "/LONGNA~1.TXT"), 0);
    ASSERT_EQ(ifs.Rename(root_ + "/MOVE.BIN", root_ + "/DEST/MOVE.BIN", false), 0);
    ASSERT_EQ(ifs.SyncFs(root_), 0);
  }
  Geometry geo_;
};

TEST_F(CommitOrder, DataThenAllocationsThenEntriesThenFrees) {
  QI_NEED_TOOLS("mkfs.fat", "mcopy", "mmd");
  SetUpImage();
  Recorder rec(posix_);
  host::FaultyHostFs faulty(rec);
  ASSERT_EQ(faulty.Arm("trace"), "");
  RunChanges(faulty);
  // The traced calls in order, each write named by the region it reached.
  std::string order;
  size_t write = 0;
  std::vector<const Recorder::Event*> writes;
  for (const auto& e : rec.events)
    if (!e.sync) writes.push_back(&e);
  for (const std::string& line : faulty.Traced()) {
    char token = 0;
    if (line.starts_with("fsync ")) token = 'S';
    if (line.starts_with("write ")) {
      ASSERT_LT(write, writes.size());
      token = RegionOf(writes[write++]->offset);
    }
    if (token != 0 && (order.empty() || order.back() != token)) order += token;
  }
  // The scratch file's commit: its data, its chain, its entry. Then the
  // moved file's copy; its chain; the long name gone; the entries gone
  // (the long-named one, the scratch file); the replaced entry and the
  // moved one's new entry (in DEST's cluster); the moved one's source;
  // the frees.
  EXPECT_EQ(order,
            "DSFSRS"
            "DSFSRSRSRDSRSFS");
}

// A power cut during the commit: the image as it was at each sync, with
// none, all, one or all but one of the writes after it that the next sync
// would have made durable.
TEST_F(CommitOrder, APowerCutAnywhereLeavesEveryFileOldOrNew) {
  QI_NEED_TOOLS("mkfs.fat", "mcopy", "mmd", "fsck.fat");
  SetUpImage();
  const std::string before = ReadHostFile(img_);
  Recorder rec(posix_);
  RunChanges(rec);
  std::vector<std::vector<const Recorder::Event*>> phases(1);
  for (const auto& e : rec.events) {
    if (e.sync)
      phases.emplace_back();
    else
      phases.back().push_back(&e);
  }
  auto apply = [](std::string& image, const Recorder::Event& e) {
    image.replace(static_cast<size_t>(e.offset), e.data.size(), e.data);
  };
  std::string durable = before;
  int states = 0;
  for (const auto& phase : phases) {
    std::vector<std::vector<bool>> picks = {std::vector<bool>(phase.size(), false),
                                            std::vector<bool>(phase.size(), true)};
    for (size_t i = 0; i < phase.size() && phase.size() > 1; ++i) {
      picks.emplace_back(phase.size(), false);
      picks.back()[i] = true;
      picks.emplace_back(phase.size(), true);
      picks.back()[i] = false;
    }
    for (const auto& pick : picks) {
      std::string image = durable;
      for (size_t i = 0; i < phase.size(); ++i)
        if (pick[i]) apply(image, *phase[i]);
      WriteHostFile(img_, image);
      SCOPED_TRACE("state " + std::to_string(states++));
      const std::string report = FsckProblems();
      // Lost clusters and a second FAT behind the first are all a cut may
      // leave.
      std::string rest;
      for (size_t at = 0; at < report.size();) {
        size_t nl = report.find('\n', at);
        std::string line = report.substr(at, nl == std::string::npos ? nl : nl - at);
        at = nl == std::string::npos ? report.size() : nl + 1;
        for (const char* ok : {"fsck.fat", "Checking", "Reclaimed", "unused clusters",
                               "FATs differ", "Free cluster summary", "Leaving filesystem",
                               "files,", "Using first", "  Auto-correcting", "  Correcting"})
          if (line.find(ok) != std::string::npos) line.clear();
        if (!line.empty()) rest += line + "\n";
      }
      EXPECT_EQ(rest, "") << report;
      const std::string old_txt = TypeFile("OLD.TXT");
      EXPECT_TRUE(old_txt == Pattern(5000, 1) || old_txt == Pattern(7000, 4));
      const std::string root = Mtools("mdir", "-b ::");
      const std::string dest = Mtools("mdir", "-b ::DEST");
      const bool in_root = root.find("MOVE.BIN") != std::string::npos;
      const bool in_dest = dest.find("MOVE.BIN") != std::string::npos;
      EXPECT_TRUE(in_root || in_dest) << root << dest;
      if (in_root) {
        EXPECT_EQ(TypeFile("MOVE.BIN"), Pattern(6000, 3));
      }
      if (in_dest) {
        EXPECT_EQ(TypeFile("DEST/MOVE.BIN"), Pattern(6000, 3));
      }
      if (root.find("LONGNA~1.TXT") != std::string::npos) {
        EXPECT_EQ(TypeFile("LONGNA~1.TXT"), Pattern(3000, 2));
      }
    }
    for (const auto* e : phase) apply(durable, *e);
  }
  EXPECT_GT(states, 10);
  WriteHostFile(img_, durable);
  EXPECT_EQ(FsckProblems(), "");
}

}  // namespace
}  // namespace image::testing
