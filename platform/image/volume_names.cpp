// One attached volume: the calls that make, rename and remove entries.
#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/image/dir_entry.h"
#include "platform/image/volume.h"

namespace image {

int Volume::CheckChain(uint32_t start, uint32_t size) {
  const uint64_t cb = ClusterBytes();
  if (start == 0) return size == 0 ? 0 : EIO;
  uint64_t clusters = 0;
  for (uint32_t c = start;;) {
    if (!fat_.IsNext(c) || ++clusters > fat_.Clusters()) return EIO;
    const uint32_t next = fat_.Get(c);
    if (fat_.IsEnd(next)) break;
    c = next;
  }
  return clusters * cb < size ? EIO : 0;
}

int Volume::Open(const Parts& path, host::OpenMode mode, std::shared_ptr<OpenFile>& out) {
  using host::OpenMode;
  ++op_;
  if (path.empty()) return EISDIR;
  const bool writes = mode != OpenMode::kRead;
  if (writes && readonly_) return EROFS;
  Where w;
  const bool creates = mode == OpenMode::kCreate || mode == OpenMode::kCreateNew;
  if (int err = Find(path, w, creates)) return err;
  Dir& d = *w.dir;
  std::shared_ptr<Node> node;
  if (w.found) {
    const uint8_t* s = d.Slot(w.slot);
    if (s[11] & kAttrDir) return EISDIR;
    if (mode == OpenMode::kCreateNew) return EEXIST;
    if (writes && (s[11] & kAttrReadOnly)) return EACCES;
    const uint32_t start = StartOf(s, fat32());
    if (int err = CheckChain(start, SizeOf(s))) return err;
    node = NodeOf(d, w.slot);
    if (mode == OpenMode::kCreate && (start != 0 || SizeOf(s) != 0)) {
      // Emptied: the chain is freed at the next commit, once the entry
      // on the image no longer holds it.
      uint8_t* e = Change(d, w.slot, false);
      FreeChain(start);
      SetStart(e, 0, fat32());
      SetSize(e, 0);
      StampNow(e, false);
      e[11] |= kAttrArchive;
      node->at_cluster = 0;
    }
  } else {
    if (mode != OpenMode::kCreate && mode != OpenMode::kCreateNew) return ENOENT;
    uint8_t raw[11];
    if (!ShortNameOf(w.name, raw)) return EINVAL;
    uint32_t slot = 0;
    if (int err = FreeSlot(d, slot)) return err;
    MakeEntry(Change(d, slot, false), raw, kAttrArchive, 0, fat32());
    Listed(d, slot);
    node = NodeOf(d, slot);
  }
  auto f = std::make_shared<OpenFile>();
  f->node = std::move(node);
  ++f->node->opens;
  f->can_read = mode != OpenMode::kWrite;
  f->can_write = writes;
  std::erase_if(files_, [](const std::weak_ptr<OpenFile>& x) { return x.expired(); });
  files_.push_back(f);
  out = std::move(f);
  return 0;
}

int Volume::Mkdir(const Parts& path) {
  ++op_;
  if (path.empty()) return EEXIST;
  if (readonly_) return EROFS;
  Where w;
  if (int err = Find(path, w, true)) return err;
  if (w.found) return EEXIST;
  uint8_t raw[11];
  if (!ShortNameOf(w.name, raw)) return EINVAL;
  Dir& d = *w.dir;
  uint32_t slot = 0;
  if (int err = FreeSlot(d, slot)) return err;
  const uint32_t c = fat_.Allocate(0);
  if (c == 0) return ENOSPC;
  // The new directory's cluster goes to the image now, as data: "." and
  // ".." (0 for the root), the rest zeros.
  std::vector<uint8_t> cluster(ClusterBytes(), 0);
  uint8_t dot[11], dotdot[11];
  std::memset(dot, ' ', 11);
  std::memset(dotdot, ' ', 11);
  dot[0] = dotdot[0] = dotdot[1] = '.';
  MakeEntry(cluster.data(), dot, kAttrDir, c, fat32());
  MakeEntry(cluster.data() + kSlotBytes, dotdot, kAttrDir, d.first == RootKey() ? 0 : d.first,
            fat32());
  if (int err = WriteAt(ClusterOffset(c), cluster.data(), cluster.size())) {
    fat_.Set(c, 0);
    return err;
  }
  MakeEntry(Change(d, slot, false), raw, kAttrDir, c, fat32());
  Listed(d, slot);
  Touch(c);
  return 0;
}

int Volume::Unlink(const Parts& path) {
  ++op_;
  if (path.empty()) return EISDIR;
  if (readonly_) return EROFS;
  Where w;
  if (int err = Find(path, w)) return err;
  if (!w.found) return ENOENT;
  Dir& d = *w.dir;
  const uint8_t* s = d.Slot(w.slot);
  if (s[11] & kAttrDir) return EISDIR;
  if (s[11] & kAttrReadOnly) return EACCES;
  const uint32_t start = StartOf(s, fat32());
  if (!Detach(d, w.slot)) FreeChain(start);  // else at the last close
  RemoveSlot(d, w.slot, false);
  return 0;
}

int Volume::Rename(const Parts& from, const Parts& to, bool replace) {
  ++op_;
  if (from.empty() || to.empty()) return EBUSY;
  if (readonly_) return EROFS;
  Where a, b;
  if (int err = Find(from, a)) return err;
  if (!a.found) return ENOENT;
  if (int err = Find(to, b, true)) return err;
  Dir& sd = *a.dir;
  Dir& td = *b.dir;
  uint8_t src[32];
  std::memcpy(src, sd.Slot(a.slot), kSlotBytes);
  const bool is_dir = src[11] & kAttrDir;
  const bool same_dir = &sd == &td;
  if (b.found && same_dir && a.slot == b.slot) return 0;
  if (b.found && !replace) return EEXIST;
  if (b.found && (td.Slot(b.slot)[11] & kAttrDir)) return is_dir ? EXDEV : EISDIR;
  if (b.found && is_dir) return ENOTDIR;
  if (!same_dir && is_dir) return EXDEV;  // directories move only within one
  uint8_t raw[11];
  if (!b.found && !ShortNameOf(b.name, raw)) return EINVAL;

  // The target's entry: it takes the source's chain (or, in another
  // directory, a copy of it), size, time and attributes, and keeps its own
  // slot and name (so the names listed stay); an entry that was there
  // loses its content.
  auto take = [&](uint32_t slot, uint32_t start) {
    uint8_t* e = Change(td, slot, false);
    std::memcpy(e + 11, src + 11, kSlotBytes - 11);
    SetStart(e, start, fat32());
  };
  auto clear_target = [&] {
    const uint32_t old = StartOf(td.Slot(b.slot), fat32());
    if (!Detach(td, b.slot)) FreeChain(old);
    DropLongName(td, b.slot);
  };

  if (same_dir) {
    if (!b.found) {
      DropLongName(sd, a.slot);
      std::memcpy(Change(sd, a.slot, true), raw, 11);
      return 0;
    }
    clear_target();
    take(b.slot, StartOf(src, fat32()));
    MoveNode(sd, a.slot, td, b.slot);
    RemoveSlot(sd, a.slot, false);
    return 0;
  }

  // To another directory: a copy in new clusters under the target's entry;
  // the source goes only after that entry is on the image.
  uint32_t copy = 0;
  if (int err = CopyChain(StartOf(src, fat32()), SizeOf(src), copy)) return err;
  uint32_t slot = b.slot;
  if (b.found) {
    clear_target();
  } else {
    if (int err = FreeSlot(td, slot)) {
      FreeChain(copy);
      return err;
    }
    MakeEntry(Change(td, slot, false), raw, src[11], 0, fat32());
    Listed(td, slot);
  }
  take(slot, copy);
  MoveNode(sd, a.slot, td, slot);
  if (!Detach(sd, a.slot)) FreeChain(StartOf(src, fat32()));
  RemoveSlot(sd, a.slot, true);
  return 0;
}

}  // namespace image
