/*
 * Replays a log of writes and syncs against disk images held in memory, builds at chosen points
 * the states a power cut could leave, and hands them to the caller's check. ExploreImages drives
 * an Explorer, which keeps for each image the durable bytes and the sectors written since its last
 * sync; a state is an ImageView, the durable bytes overlaid with some of those sectors.
 * ReadFatVolume works apart from the explorer: it parses the FAT volume seen through one view into
 * a Tree and stops at the first inconsistency. Views borrow their bytes by pointer, so they must
 * not outlive the strings behind them.
 */
#include "tests/crash/image_model.h"

#include <algorithm>
#include <cstring>
#include <set>
#include <utility>

namespace crash {

// --- the view ---------------------------------------------------------------

std::string ImageView::Read(int64_t offset, size_t n) const {
  // Zero filled at the start, so whatever the loop does not copy reads as 0 and the result is n
  // bytes long in all cases. Boot relies on that for its fixed offsets.
  std::string out(n, '\0');
  for (size_t done = 0; done < n;) {
    const int64_t at = offset + static_cast<int64_t>(done);
    const int64_t sector = at / kSector;
    const size_t in = static_cast<size_t>(at % kSector);
    // A round stops at the sector boundary because the next sector may come from another source:
    // 20 bytes from offset 500 take 12 from sector 0, then 8 from sector 1.
    const size_t take = std::min(n - done, static_cast<size_t>(kSector) - in);
    auto it = over_.find(sector);
    if (it != over_.end()) {
      std::memcpy(&out[done], it->second->data() + in, take);
    } else if (at < static_cast<int64_t>(base_->size())) {
      // The base may end inside a sector, so the copy is clipped to what is left of it.
      const size_t have = std::min(take, base_->size() - static_cast<size_t>(at));
      std::memcpy(&out[done], base_->data() + at, have);
    }
    done += take;
  }
  return out;
}

std::string ImageView::Bytes() const {
  std::string out = *base_;
  for (const auto& [sector, content] : over_) {
    const size_t at = static_cast<size_t>(sector * kSector);
    // An overlaid sector may lie beyond the base when a write grew the image; the gap up to it
    // becomes zeros, which agrees with what Read returns there.
    if (out.size() < at + kSector) out.resize(at + kSector, '\0');
    std::memcpy(&out[at], content->data(), kSector);
  }
  return out;
}

// --- the reader ---------------------------------------------------------------

namespace {

uint32_t Le16(const std::string& b, size_t at) {
  // The casts to uint8_t keep a byte of 0x80 or more from being sign-extended over the high bits.
  return static_cast<uint8_t>(b[at]) | static_cast<uint32_t>(static_cast<uint8_t>(b[at + 1])) << 8;
}
uint32_t Le32(const std::string& b, size_t at) { return Le16(b, at) | Le16(b, at + 2) << 16; }

// One reader serves one volume and one call of Read: Boot sets the geometry the other methods
// compute with, and the marks in owner_ last from chain to chain, which is how a cluster shared by
// two files is found.
class FatReader {
 public:
  FatReader(const ImageView& image, int64_t offset) : image_(image), offset_(offset) {}

  // On an error the tree keeps what was read up to there, so the returned string has to be looked
  // at before the tree.
  std::string Read(const std::string& prefix, Tree& tree) {
    if (std::string e = Boot(); !e.empty()) return e;
    tree.dirs.push_back(prefix);
    std::string root;
    if (bits_ == 32) {
      std::vector<uint32_t> chain;
      if (std::string e = Chain(root_cluster_, "the root", chain); !e.empty()) return e;
      root = Clusters(chain);
    } else {
      // On FAT12 and FAT16 the root is a fixed run of 32-byte entries ahead of the data area. It
      // has no chain, so no cluster gets marked for it.
      root = image_.Read(offset_ + static_cast<int64_t>(root_sector_) * kSector,
                         static_cast<size_t>(root_entries_) * 32);
    }
    return Dir(root, prefix, tree, 0);
  }

 private:
  std::string Boot() {
    const std::string b = image_.Read(offset_, kSector);
    if (static_cast<uint8_t>(b[510]) != 0x55 || static_cast<uint8_t>(b[511]) != 0xAA)
      return "no boot sector";
    const uint32_t bps = Le16(b, 11), spc = static_cast<uint8_t>(b[13]);
    const uint32_t reserved = Le16(b, 14), fats = static_cast<uint8_t>(b[16]);
    root_entries_ = Le16(b, 17);
    // A 16-bit count of 0 means that the value is in the 32-bit field instead; the FAT size below
    // follows the same rule.
    const uint32_t total = Le16(b, 19) ? Le16(b, 19) : Le32(b, 32);
    const uint32_t fat_size = Le16(b, 22) ? Le16(b, 22) : Le32(b, 36);
    if (bps != 512 || spc == 0 || (spc & (spc - 1)) != 0 || reserved == 0 || fats == 0 ||
        fat_size == 0)
      return "a boot sector that is no FAT one";
    cluster_bytes_ = spc * 512;
    root_sector_ = reserved + fats * fat_size;
    // The root is rounded up to whole sectors. With 1 reserved sector, 2 FATs of 9 and 224 root
    // entries, the root starts at sector 19, takes 14, and data starts at 33.
    first_data_ = root_sector_ + (root_entries_ * 32 + 511) / 512;
    // Must come before the subtraction below, which is unsigned and would wrap to a huge cluster
    // count.
    if (total <= first_data_) return "a volume with no data area";
    clusters_ = (total - first_data_) / spc;
    // The number of clusters alone decides the FAT width, not a label in the boot sector: 2880
    // sectors with data from 33 and 1 sector per cluster give 2847 clusters, so 12 bits.
    bits_ = clusters_ < 4085 ? 12 : clusters_ < 65525 ? 16 : 32;
    root_cluster_ = Le32(b, 44);
    fat_ = image_.Read(offset_ + static_cast<int64_t>(reserved) * kSector,
                       static_cast<size_t>(fat_size) * kSector);
    // Two extra slots, since cluster numbers start at 2 and the table is indexed by the number
    // itself.
    owner_.assign(clusters_ + 2, 0);
    return "";
  }

  uint32_t Next(uint32_t c) const {
    if (bits_ == 12) {
      // Two 12-bit entries share 3 bytes. Cluster 4 is the low 12 bits of the word at byte 6,
      // cluster 5 the high 12 bits of the word at byte 7.
      const uint32_t v = Le16(fat_, c * 3 / 2);
      return (c & 1) ? v >> 4 : v & 0xFFF;
    }
    if (bits_ == 16) return Le16(fat_, c * 2);
    // The top 4 bits of a FAT32 entry are reserved and not part of the cluster number.
    return Le32(fat_, c * 4) & 0x0FFFFFFF;
  }
  bool End(uint32_t v) const {
    return v >= (bits_ == 12 ? 0xFF8u : bits_ == 16 ? 0xFFF8u : 0x0FFFFFF8u);
  }

  // The clusters of the chain from `start`, each marked as the one owner's.
  std::string Chain(uint32_t start, const std::string& what, std::vector<uint32_t>& out) {
    // Numbers start at 1, so 0 in owner_ can mean that no chain holds the cluster.
    ++owners_;
    for (uint32_t c = start;;) {
      if (c < 2 || c >= clusters_ + 2) return what + ": its chain leaves the volume";
      // Tested before the check for another owner, or a loop would be reported as a cluster shared
      // with another file.
      if (owner_[c] == owners_) return what + ": its chain loops";
      if (owner_[c] != 0) return what + ": cluster " + std::to_string(c) + " is another file's too";
      owner_[c] = owners_;
      out.push_back(c);
      const uint32_t next = Next(c);
      if (End(next)) return "";
      // End comes first, so what is left here is a link of 0 (free) or 1 (no valid cluster). A
      // link too high is caught at the top of the next round.
      if (next < 2) return what + ": its chain runs into a free cluster";
      c = next;
    }
  }

  std::string Clusters(const std::vector<uint32_t>& chain) const {
    std::string out;
    out.reserve(chain.size() * cluster_bytes_);
    // Cluster 2 is the first of the data area: with data from sector 33 and 1 sector per cluster,
    // cluster 5 is sector 36 of the volume. Chain has already rejected numbers below 2.
    for (uint32_t c : chain)
      out += image_.Read(offset_ + (static_cast<int64_t>(first_data_) +
                                    static_cast<int64_t>(c - 2) * (cluster_bytes_ / 512)) *
                                       kSector,
                         cluster_bytes_);
    return out;
  }

  static std::string Name(const std::string& e) {
    std::string base = e.substr(0, 8), ext = e.substr(8, 3);
    // A name that really begins with 0xE5 is stored with 0x05, because 0xE5 in that place marks a
    // deleted entry.
    if (static_cast<uint8_t>(base[0]) == 0x05) base[0] = static_cast<char>(0xE5);
    while (!base.empty() && base.back() == ' ') base.pop_back();
    while (!ext.empty() && ext.back() == ' ') ext.pop_back();
    return ext.empty() ? base : base + "." + ext;
  }
  // The sum that long name entries carry of the 11 raw name bytes, padding included: rotate right
  // by one bit, then add the next byte. It therefore takes the entry, not the result of Name.
  static uint8_t Checksum(const std::string& e) {
    uint8_t sum = 0;
    for (int i = 0; i < 11; ++i)
      sum = static_cast<uint8_t>(((sum & 1) << 7) + (sum >> 1) + static_cast<uint8_t>(e[i]));
    return sum;
  }

  std::string Dir(const std::string& bytes, const std::string& path, Tree& tree, int depth) {
    if (depth > 32) return path + ": directories nested too deep";
    bool long_name = false;
    uint8_t long_sum = 0;
    for (size_t at = 0; at + 32 <= bytes.size(); at += 32) {
      const std::string e = bytes.substr(at, 32);
      const uint8_t first = static_cast<uint8_t>(e[0]);
      const uint8_t attr = static_cast<uint8_t>(e[11]);
      if (first == 0) break;
      if (first == 0xE5) {
        if (long_name) return path + ": a long name before a deleted entry";
        continue;
      }
      // A long name entry sets the four low attribute bits together, the label bit among them, so
      // it has to be recognised before the label test.
      if ((attr & 0x3F) == 0x0F) {
        long_name = true;
        long_sum = static_cast<uint8_t>(e[13]);
        continue;
      }
      const std::string name = Name(e);
      if (long_name && long_sum != Checksum(e)) return path + "/" + name + ": an orphan long name";
      long_name = false;
      if (attr & 0x08) continue;  // the label
      // These point back at this directory and its parent; following them would report their
      // clusters as looped or shared.
      if (name == "." || name == "..") continue;
      uint32_t start = Le16(e, 26);
      // The high half of the start cluster is used on FAT32 only.
      if (bits_ == 32) start |= Le16(e, 20) << 16;
      const uint32_t size = Le32(e, 28);
      const std::string here = path + "/" + name;
      if (tree.Get(here) || std::count(tree.dirs.begin(), tree.dirs.end(), here))
        return here + ": two entries of one name";
      std::vector<uint32_t> chain;
      if (attr & 0x10) {
        if (std::string err = Chain(start, here, chain); !err.empty()) return err;
        tree.dirs.push_back(here);
        if (std::string err = Dir(Clusters(chain), here, tree, depth + 1); !err.empty()) return err;
        continue;
      }
      // An empty file has no cluster and keeps an empty chain. A size with start 0 still goes to
      // Chain, which rejects cluster 0.
      if (start != 0 || size != 0) {
        if (std::string err = Chain(start, here, chain); !err.empty()) return err;
      }
      // A chain longer than the size is freed by fsck.fat -a without a byte
      // of the file changing; a shorter one would cut the file.
      if (static_cast<uint64_t>(chain.size()) * cluster_bytes_ < size)
        return here + ": its chain is shorter than its size";
      std::string content = Clusters(chain);
      // Drops the slack of the last cluster: 700 bytes in two clusters of 512 are read as 1024 and
      // cut to 700.
      content.resize(size);
      tree.files[here] = std::make_shared<const std::string>(std::move(content));
    }
    if (long_name) return path + ": a long name at the end of the directory";
    return "";
  }

  const ImageView& image_;
  int64_t offset_;
  int bits_ = 12;
  uint32_t cluster_bytes_ = 512, root_entries_ = 0, root_sector_ = 0, first_data_ = 0;
  // Valid cluster numbers run from 2 to clusters_ + 1.
  uint32_t clusters_ = 0, root_cluster_ = 0;
  std::string fat_;
  std::vector<uint32_t> owner_;  // the number of the chain that holds a cluster
  uint32_t owners_ = 0;
};

}  // namespace

std::string ReadFatVolume(const ImageView& image, int64_t offset, const std::string& prefix,
                          Tree& tree) {
  return FatReader(image, offset).Read(prefix, tree);
}

// --- the explorer ---------------------------------------------------------------

namespace {

struct ImageState {
  std::string durable;
  // The sectors written since the last fsync: their newest content.
  std::map<int64_t, std::string> pending;
};

struct Bit {
  size_t image;
  int64_t sector;
};

class Explorer {
 public:
  Explorer(const std::vector<ImageFile>& images,
           const std::function<std::string(const std::vector<ImageView>&)>& check,
           std::vector<std::string>& problems, int max_bits)
      : images_(images), check_(check), problems_(problems), max_bits_(max_bits) {
    for (const ImageFile& f : images) states_.push_back({f.before, {}});
  }

  // Checks the states possible at this moment. A choice holds one flag per pending sector of all
  // images together, true for the new content, so combinations across images are covered too.
  void Point(const std::string& where) {
    ++counts.points;
    std::vector<Bit> bits;
    for (size_t i = 0; i < states_.size(); ++i)
      for (const auto& entry : states_[i].pending) bits.push_back({i, entry.first});
    std::vector<std::vector<bool>> choices;
    const size_t k = bits.size();
    if (k <= static_cast<size_t>(max_bits_)) {
      // Bit b of m decides sector b: 3 pending sectors give 8 choices, and none pending gives one,
      // the durable bytes alone.
      for (uint64_t m = 0; m < (uint64_t{1} << k); ++m) {
        std::vector<bool> c(k);
        for (size_t b = 0; b < k; ++b) c[b] = (m >> b) & 1;
        choices.push_back(std::move(c));
      }
    } else {
      choices.emplace_back(k, true);
      choices.emplace_back(k, false);
      // Each sector against all the rest, spread over the run of them.
      const size_t step = std::max<size_t>(1, k / 96);
      // With 200 sectors the step is 2, so 100 of them are singled out, each once as the only old
      // and once as the only new one.
      for (size_t b = 0; b < k; b += step) {
        std::vector<bool> one_old(k, true), one_new(k, false);
        one_old[b] = false;
        one_new[b] = true;
        choices.push_back(std::move(one_old));
        choices.push_back(std::move(one_new));
      }
      // Seeded from the point's number, so a rerun meets the same choices and a failure can be
      // repeated.
      uint64_t seed = 0x9E3779B97F4A7C15ull ^ counts.points;
      for (int r = 0; r < 32; ++r) {
        std::vector<bool> c(k);
        for (size_t b = 0; b < k; ++b) {
          seed = seed * 6364136223846793005ull + 1442695040888963407ull;
          // A high bit is taken because the low bits of such a generator repeat after short
          // periods.
          c[b] = (seed >> 33) & 1;
        }
        choices.push_back(std::move(c));
      }
    }
    for (const std::vector<bool>& c : choices) {
      std::vector<ImageView> views;
      for (const ImageState& s : states_) views.emplace_back(&s.durable);
      // The views point into durable and pending, which must stay unchanged until the check
      // returns.
      for (size_t b = 0; b < k; ++b)
        if (c[b])
          views[bits[b].image].Put(bits[b].sector,
                                   &states_[bits[b].image].pending.at(bits[b].sector));
      ++counts.states;
      std::string problem = check_(views);
      if (!problem.empty() && problems_.size() < 5) {
        size_t newer = static_cast<size_t>(std::count(c.begin(), c.end(), true));
        problems_.push_back(where + " (" + std::to_string(newer) + " of " + std::to_string(k) +
                            " sectors new): " + problem);
      }
    }
  }

  void Run(const std::vector<Op>& ops) {
    for (size_t i = 0; i < ops.size(); ++i) {
      const Op& op = ops[i];
      const std::string where = "before call " + std::to_string(i);
      if (op.kind == Op::kSyncFs) {
        Point(where + " (syncfs)");
        for (size_t k = 0; k < states_.size(); ++k) Sync(k);
        continue;
      }
      const size_t k = ImageOf(op.path);
      if (k == states_.size()) continue;
      if (op.kind == Op::kFsync) {
        // With nothing pending here the sync changes nothing. Sectors pending in other images stay
        // pending and are looked at later.
        if (!states_[k].pending.empty()) Point(where + " (fsync of " + op.path + ")");
        Sync(k);
      } else if (op.kind == Op::kWrite) {
        ImageState& s = states_[k];
        const int64_t first = op.offset / kSector;
        const int64_t last = (op.offset + static_cast<int64_t>(op.data.size()) - 1) / kSector;
        bool again = false;
        for (int64_t sec = first; sec <= last && !again; ++sec) again = s.pending.count(sec) > 0;
        // The point comes before the write is applied, since pending keeps one content per sector
        // and the earlier one would be lost unchecked.
        if (again) Point(where + " (a sector written again)");
        for (int64_t sec = first; sec <= last; ++sec) {
          auto it = s.pending.find(sec);
          // A write may cover part of a sector, so it is laid over the newest content: the pending
          // one if there is one, else the durable one.
          std::string content = it != s.pending.end() ? it->second : Sector(s.durable, sec);
          const int64_t from = std::max(op.offset, sec * kSector);
          const int64_t to =
              std::min(op.offset + static_cast<int64_t>(op.data.size()), (sec + 1) * kSector);
          std::memcpy(&content[static_cast<size_t>(from - sec * kSector)],
                      op.data.data() + (from - op.offset), static_cast<size_t>(to - from));
          s.pending[sec] = std::move(content);
        }
      }
    }
    Point("at the end");
  }

  ImageCounts counts;

 private:
  size_t ImageOf(const std::string& path) const {
    for (size_t k = 0; k < images_.size(); ++k)
      if (images_[k].path == path) return k;
    return images_.size();
  }
  static std::string Sector(const std::string& bytes, int64_t sec) {
    std::string out(kSector, '\0');
    const size_t at = static_cast<size_t>(sec * kSector);
    if (at < bytes.size())
      std::memcpy(&out[0], bytes.data() + at, std::min<size_t>(kSector, bytes.size() - at));
    return out;
  }
  void Sync(size_t k) {
    ImageState& s = states_[k];
    for (const auto& [sec, content] : s.pending) {
      const size_t at = static_cast<size_t>(sec * kSector);
      if (s.durable.size() < at + kSector) s.durable.resize(at + kSector, '\0');
      std::memcpy(&s.durable[at], content.data(), kSector);
    }
    s.pending.clear();
  }

  const std::vector<ImageFile>& images_;
  const std::function<std::string(const std::vector<ImageView>&)>& check_;
  std::vector<std::string>& problems_;
  int max_bits_;
  std::vector<ImageState> states_;
};

}  // namespace

ImageCounts ExploreImages(const std::vector<ImageFile>& images, const std::vector<Op>& ops,
                          const std::function<std::string(const std::vector<ImageView>&)>& check,
                          std::vector<std::string>& problems, int max_bits) {
  Explorer e(images, check, problems, max_bits);
  e.Run(ops);
  return e.counts;
}

}  // namespace crash
