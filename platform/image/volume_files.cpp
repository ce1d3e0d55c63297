// One attached volume: open files and their cluster chains. Data goes
// straight to the image, but only into clusters that no entry on the image
// holds: a file changed below the size its entry on the image gives is
// copied to a new chain first (see Fork), so a power cut leaves it whole,
// old or new.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/image/dir_entry.h"
#include "platform/image/volume.h"

namespace image {
namespace {

constexpr int64_t kMaxFileBytes = 0xFFFFFFFF;
// The buffer of a copy from chain to chain.
constexpr size_t kCopyBlock = 256 << 10;

}  // namespace

uint8_t* Volume::EntryOf(Node& n) {
  if (!n.linked) return n.own;
  return dirs_.at(n.dir)->Slot(n.slot);
}

uint8_t* Volume::ChangeEntry(Node& n) {
  if (!n.linked) return n.own;
  return Change(*dirs_.at(n.dir), n.slot, false);
}

int Volume::ClusterAt(Node& n, uint32_t index, uint32_t& c) {
  uint32_t i = 0;
  uint32_t at = StartOf(EntryOf(n), fat32());
  if (n.at_cluster != 0 && n.at_index <= index) {
    i = n.at_index;
    at = n.at_cluster;
  }
  if (!fat_.IsNext(at) || index - i > fat_.Clusters()) return EIO;
  for (; i < index; ++i) {
    at = fat_.Get(at);
    if (!fat_.IsNext(at)) return EIO;
  }
  n.at_index = index;
  n.at_cluster = at;
  c = at;
  return 0;
}

int Volume::Extend(Node& n, uint32_t want, uint32_t& have) {
  // The walk along the chain moves the node's place; the place is put back
  // after, so that the transfer that follows (at the old end, a few
  // clusters before the new one) walks on from there instead of from the
  // chain's start: else every block written would walk the whole chain.
  struct KeepPlace {
    Node& n;
    uint32_t index, cluster;
    ~KeepPlace() {
      if (cluster == 0) return;
      n.at_index = index;
      n.at_cluster = cluster;
    }
  } keep{n, n.at_index, n.at_cluster};
  have = 0;
  uint32_t tail = 0;
  if (StartOf(EntryOf(n), fat32()) != 0) {
    // From where the last walk got to, until `want` clusters are known or
    // the chain ends (Open checked it whole, so nothing past is read).
    uint32_t index = n.at_cluster != 0 ? n.at_index : 0;
    if (int err = ClusterAt(n, index, tail)) return err;
    for (uint32_t steps = 0; index + 1 < want; ++steps) {
      const uint32_t next = fat_.Get(tail);
      if (fat_.IsEnd(next)) break;
      if (!fat_.IsNext(next) || steps > fat_.Clusters()) return EIO;
      tail = next;
      ++index;
    }
    n.at_index = index;
    n.at_cluster = tail;
    have = index + 1;
  }
  while (have < want) {  // `tail` the chain's end
    const uint32_t c = fat_.Allocate(tail);
    if (c == 0) break;  // full: the caller writes what fits
    if (tail != 0)
      fat_.Set(tail, c);
    else
      SetStart(ChangeEntry(n), c, fat32());
    tail = c;
    n.at_index = have++;
    n.at_cluster = c;
  }
  return 0;
}

int Volume::RunAt(Node& n, int64_t pos, size_t count, int64_t& at, size_t& bytes) {
  const uint32_t cb = ClusterBytes();
  const uint32_t index = static_cast<uint32_t>(pos / cb);
  const uint32_t off = static_cast<uint32_t>(pos % cb);
  uint32_t c = 0;
  if (int err = ClusterAt(n, index, c)) return err;
  uint32_t run = 1;
  while (uint64_t{run} * cb - off < count) {
    uint32_t next = 0;
    if (int err = ClusterAt(n, index + run, next)) return err;
    if (next != c + run) break;
    ++run;
  }
  at = ClusterOffset(c) + off;
  bytes = std::min<size_t>(count, size_t{run} * cb - off);
  return 0;
}

int Volume::TransferRuns(Node& n, int64_t pos, void* buf, size_t count, bool write) {
  auto* p = static_cast<uint8_t*>(buf);
  while (count > 0) {
    // The clusters that follow in a row on the image go in the same call.
    int64_t at = 0;
    size_t n_bytes = 0;
    if (int err = RunAt(n, pos, count, at, n_bytes)) return err;
    if (int err = write ? WriteAt(at, p, n_bytes) : ReadAt(at, p, n_bytes)) return err;
    p += n_bytes;
    pos += static_cast<int64_t>(n_bytes);
    count -= n_bytes;
  }
  return 0;
}

int Volume::CopyRuns(Node& n, int64_t pos, int src_fd, size_t count, size_t& moved) {
  moved = 0;
  if (readonly_) return EROFS;
  while (moved < count) {
    int64_t run_at = 0;
    size_t want = 0;
    if (int err = RunAt(n, pos, count - moved, run_at, want)) return err;
    int64_t at = 0;
    if (int err = fs_.Seek(fd_, run_at, at)) return err;
    data_unsynced_ = true;
    for (size_t got = 0; got < want;) {
      size_t k = 0;
      const int err = fs_.CopyRange(src_fd, fd_, want - got, k);
      got += k;
      moved += k;
      pos += static_cast<int64_t>(k);
      if (err != 0) return err;
      if (k == 0) return 0;  // the source's end
    }
  }
  return 0;
}

int Volume::CutChain(Node& n, uint32_t keep) {
  uint8_t* e = ChangeEntry(n);
  const uint32_t start = StartOf(e, fat32());
  if (start == 0) return 0;
  if (keep == 0) {
    FreeChain(start);
    SetStart(e, 0, fat32());
  } else {
    uint32_t last = 0;
    if (int err = ClusterAt(n, keep - 1, last)) return err;
    const uint32_t rest = fat_.Get(last);
    if (fat_.IsNext(rest)) {
      fat_.Set(last, fat_.EndMark());
      FreeChain(rest);
    }
  }
  n.at_cluster = 0;
  return 0;
}

void Volume::FreeChain(uint32_t start) {
  uint32_t c = start;
  for (uint32_t steps = 0; fat_.IsNext(c) && steps < fat_.Clusters(); ++steps) {
    const uint32_t next = fat_.Get(c);
    if (next == 0) return;  // freed already: a chain cut before
    fat_.Set(c, 0);
    c = next;
  }
}

int Volume::CopyChain(uint32_t start, uint32_t size, uint32_t& copy) {
  copy = 0;
  const uint32_t cb = ClusterBytes();
  const uint32_t clusters = static_cast<uint32_t>((uint64_t{size} + cb - 1) / cb);
  if (clusters == 0) return 0;
  if (fat_.Free() < clusters) return ENOSPC;
  Node from, to;
  from.linked = to.linked = false;
  SetStart(from.own, start, fat32());
  uint32_t have = 0;
  if (int err = Extend(to, clusters, have)) return err;
  copy = StartOf(to.own, fat32());
  to.at_cluster = 0;
  std::vector<uint8_t> buf(std::min<size_t>(kCopyBlock, size));
  for (int64_t pos = 0; pos < size;) {
    const size_t n = std::min<size_t>(buf.size(), static_cast<size_t>(size - pos));
    int err = TransferRuns(from, pos, buf.data(), n, false);
    if (err == 0) err = TransferRuns(to, pos, buf.data(), n, true);
    if (err) {
      FreeChain(copy);
      copy = 0;
      return err;
    }
    pos += static_cast<int64_t>(n);
  }
  return 0;
}

int Volume::Fork(Node& n) {
  const uint8_t* e = EntryOf(n);
  const uint32_t old = StartOf(e, fat32());
  uint32_t copy = 0;
  if (int err = CopyChain(old, SizeOf(e), copy)) return err;
  SetStart(ChangeEntry(n), copy, fat32());
  FreeChain(old);
  n.at_cluster = 0;
  return 0;
}

int Volume::WriteAtFile(Node& n, int64_t pos, const void* buf, size_t count, size_t& done,
                        int src_fd) {
  done = 0;
  if (count == 0) return 0;
  if (pos >= kMaxFileBytes) return EFBIG;
  count = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(count), kMaxFileBytes - pos));
  int64_t size = SizeOf(EntryOf(n));
  if (pos > size) {
    // The gap reads as zeros.
    std::vector<uint8_t> zeros(std::min<int64_t>(pos - size, kCopyBlock), 0);
    while (size < pos) {
      size_t put = 0;
      const size_t want = static_cast<size_t>(std::min<int64_t>(pos - size, zeros.size()));
      if (int err = WriteAtFile(n, size, zeros.data(), want, put)) return err;
      if (put < want) return ENOSPC;
      size += static_cast<int64_t>(put);
    }
  }
  // Below what the image's entry holds, the file moves to a new chain
  // first; past it, nothing on the image reads what is written.
  const uint8_t* e = EntryOf(n);
  const uint32_t start = StartOf(e, fat32());
  if (start != 0 && fat_.IsNext(start) && fat_.Disk(start) != 0) {
    int64_t committed = size;
    if (n.linked) {
      const Dir& d = *dirs_.at(n.dir);
      const uint8_t* on_image = (d.disk.empty() ? d.live : d.disk).data() + n.slot * kSlotBytes;
      if (StartOf(on_image, fat32()) == start) committed = SizeOf(on_image);
    }
    if (pos < committed)
      if (int err = Fork(n)) return err;
  }
  const uint32_t cb = ClusterBytes();
  const uint32_t want = static_cast<uint32_t>((pos + static_cast<int64_t>(count) + cb - 1) / cb);
  uint32_t have = 0;
  if (int err = Extend(n, want, have)) return err;
  const int64_t room = int64_t{have} * cb - pos;
  size_t put = static_cast<size_t>(std::clamp<int64_t>(room, 0, static_cast<int64_t>(count)));
  if (put == 0) return ENOSPC;
  if (src_fd < 0) {
    if (int err = TransferRuns(n, pos, const_cast<void*>(buf), put, true)) return err;
  } else {
    size_t moved = 0;
    const int err = CopyRuns(n, pos, src_fd, put, moved);
    if (moved < put) {
      // The source ended, or the host copied less or not at all: the
      // clusters allocated for the rest go again, so that no chain runs
      // past its file's size.
      const int64_t end = std::max(size, pos + static_cast<int64_t>(moved));
      if (int cut = CutChain(n, static_cast<uint32_t>((end + cb - 1) / cb))) return cut;
      put = moved;
    }
    if (put == 0) return err;
  }
  uint8_t* changed = ChangeEntry(n);
  if (pos + static_cast<int64_t>(put) > size)
    SetSize(changed, static_cast<uint32_t>(pos + static_cast<int64_t>(put)));
  StampNow(changed, false);
  changed[11] |= kAttrArchive;
  done = put;
  return 0;
}

std::shared_ptr<Node> Volume::NodeOf(Dir& d, uint32_t slot) {
  const uint64_t ino = InoOf(d, slot);
  auto it = nodes_.find(ino);
  if (it != nodes_.end())
    if (auto n = it->second.lock()) return n;
  auto n = std::make_shared<Node>();
  n->dir = d.first;
  n->slot = slot;
  n->ino = ino;
  ++d.pins;
  nodes_[ino] = n;
  return n;
}

bool Volume::Detach(Dir& d, uint32_t slot) {
  auto it = nodes_.find(InoOf(d, slot));
  if (it == nodes_.end()) return false;
  auto n = it->second.lock();
  nodes_.erase(it);
  if (!n) return false;
  std::memcpy(n->own, d.Slot(slot), kSlotBytes);
  n->linked = false;
  --d.pins;
  return true;
}

void Volume::MoveNode(Dir& from, uint32_t from_slot, Dir& to, uint32_t to_slot) {
  auto it = nodes_.find(InoOf(from, from_slot));
  if (it == nodes_.end()) return;
  auto n = it->second.lock();
  nodes_.erase(it);
  if (!n) return;
  --from.pins;
  ++to.pins;
  n->dir = to.first;
  n->slot = to_slot;
  n->ino = InoOf(to, to_slot);
  n->at_cluster = 0;
  nodes_[n->ino] = n;
}

int Volume::Fstat(OpenFile& f, host::HostStat& out) {
  if (f.stale) return EIO;
  StatEntry(EntryOf(*f.node), f.node->ino, f.node->linked ? 1 : 0, out);
  return 0;
}

int Volume::Read(OpenFile& f, void* buf, size_t count, size_t& done) {
  done = 0;
  if (f.stale) return EIO;
  if (!f.can_read) return EBADF;
  ++op_;
  const int64_t size = SizeOf(EntryOf(*f.node));
  if (f.pos >= size || count == 0) return 0;
  const size_t n =
      static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(count), size - f.pos));
  if (int err = TransferRuns(*f.node, f.pos, buf, n, false)) return err;
  f.pos += static_cast<int64_t>(n);
  done = n;
  return 0;
}

int Volume::CopyIn(OpenFile& f, int src_fd, size_t count, size_t& done) {
  done = 0;
  if (f.stale) return EIO;
  if (!f.can_write) return EBADF;
  ++op_;
  int err = WriteAtFile(*f.node, f.pos, nullptr, count, done, src_fd);
  f.pos += static_cast<int64_t>(done);
  return done > 0 ? 0 : err;
}

int Volume::Write(OpenFile& f, const void* buf, size_t count, size_t& done) {
  done = 0;
  if (f.stale) return EIO;
  if (!f.can_write) return EBADF;
  ++op_;
  int err = WriteAtFile(*f.node, f.pos, buf, count, done);
  f.pos += static_cast<int64_t>(done);
  return done > 0 ? 0 : err;
}

int Volume::Truncate(OpenFile& f, int64_t size) {
  if (f.stale) return EIO;
  if (!f.can_write) return EBADF;
  if (size < 0) return EINVAL;
  if (size > kMaxFileBytes) return EFBIG;
  ++op_;
  Node& n = *f.node;
  const int64_t now = SizeOf(EntryOf(n));
  if (size > now) {
    // Growing writes zeros: the same path as a write past the end.
    size_t put = 0;
    const uint8_t zero = 0;
    if (int err = WriteAtFile(n, size - 1, &zero, 1, put)) return err;
    return put == 1 ? 0 : ENOSPC;
  }
  if (size < now) {
    const uint32_t cb = ClusterBytes();
    if (int err = CutChain(n, static_cast<uint32_t>((size + cb - 1) / cb))) return err;
    SetSize(ChangeEntry(n), static_cast<uint32_t>(size));
  }
  uint8_t* e = ChangeEntry(n);
  StampNow(e, false);
  e[11] |= kAttrArchive;
  return 0;
}

void Volume::Close(OpenFile& f) {
  if (f.stale) return;
  Node& n = *f.node;
  if (--n.opens > 0) return;
  if (!n.linked) {
    FreeChain(StartOf(n.own, fat32()));  // its name went while it was open
    return;
  }
  auto d = dirs_.find(n.dir);
  if (d != dirs_.end()) --d->second->pins;
  nodes_.erase(n.ino);
}

}  // namespace image
