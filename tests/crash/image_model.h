// Power cuts on disk images, in memory.
//
// A disk image is one host file with no journal of its own: what a power
// cut leaves of it is decided sector by sector. The model: every sector
// written since the image's last fsync may hold its old or its new content,
// in any combination (a sector written twice since then: the old, or either
// of the new ones the writes left, as of the crash point); an fsync (or a
// syncfs) makes everything written before it durable. The log of the
// writes is the one crash::Recorder keeps of a run whose images lie below
// its root.
//
// The states are read back as DOS reads a FAT volume (boot sector, FAT 1,
// the directories), by a reader of this test's own that shares nothing with
// the program's image layer.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "tests/crash/crash_model.h"

namespace crash {

inline constexpr int64_t kSector = 512;

// An image as a crash left it: the durable bytes, and over them the sectors
// chosen to hold a newer content.
class ImageView {
 public:
  explicit ImageView(const std::string* base) : base_(base) {}
  // Bytes [offset, offset + n): beyond the end of the image they read as 0.
  std::string Read(int64_t offset, size_t n) const;
  void Put(int64_t sector, const std::string* content) { over_[sector] = content; }
  // The whole image, for a tool to read.
  std::string Bytes() const;

 private:
  const std::string* base_;
  std::map<int64_t, const std::string*> over_;  // a sector's 512 bytes
};

// Reads the FAT volume whose boot sector lies at byte `offset` of `image`
// into `tree`, every file and directory under `prefix` ("c" gives
// "c/CONFIG.SYS", "c/QUORVANE.CFG"). "" when the volume is sound, else what
// is wrong with it beyond what fsck.fat -a repairs without touching a file
// (lost clusters, a second FAT that lags): a cluster in two files or twice
// in one, a chain that loops, leaves the volume or ends before its size, a
// long name with no entry after it, a boot sector that is no FAT one.
std::string ReadFatVolume(const ImageView& image, int64_t offset, const std::string& prefix,
                          Tree& tree);

// An image of a run: its file below the recorder's root ("c.img"), its
// content before the run, and where its volume starts.
struct ImageFile {
  std::string path;
  std::string before;
  int64_t volume = 0;
};

struct ImageCounts {
  size_t points = 0;  // crash points looked at
  size_t states = 0;  // image states checked
};

// For every crash point of `ops` that can leave a state no earlier point
// leaves (before each fsync of an image, before a write over a sector
// written since its last one, and at the end), the states of the images
// (bounded: every combination while there are at most 2^`max_bits`, else
// each sector old and each new against the rest, and a fixed spread of
// others). `check` gets each state's views, in the order of `images`, and
// returns "" or what is wrong; the first problems (with the point) go to
// `problems`.
ImageCounts ExploreImages(const std::vector<ImageFile>& images, const std::vector<Op>& ops,
                          const std::function<std::string(const std::vector<ImageView>&)>& check,
                          std::vector<std::string>& problems, int max_bits = 10);

}  // namespace crash
