// One attached FAT volume: its clusters read and written through the image
// file's descriptor, its directories cached, its open files, and the
// commit that brings the image up to date. Private to platform/image/.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/host/hostfs.h"
#include "platform/image/fat_table.h"
#include "platform/image/locate.h"

namespace image {

// A directory's slots as they are now (live) and, while they differ, as
// the image holds them (disk).
struct Dir {
  uint32_t first = 0;              // first cluster; 0 the fixed root of FAT12 and FAT16
  std::vector<uint32_t> clusters;  // its chain (none for the fixed root)
  std::vector<uint8_t> live;
  std::vector<uint8_t> disk;                        // empty while the directory is as on the image
  std::set<uint32_t> unwritten;                     // sectors (from the directory's start) to write
  std::vector<bool> moved_out;                      // slots left by a move to another directory
  std::unordered_map<std::string, uint32_t> names;  // listed name to slot, built on demand
  uint64_t used = 0;                                // the operation that used it last
  int pins = 0;                                     // open files whose entry is here
  size_t Slots() const { return live.size() / 32; }
  uint8_t* Slot(size_t i) { return live.data() + i * 32; }
};

// An entry that is open: its slot while it has one, else a copy of it.
struct Node {
  uint32_t dir = 0;  // the key of the directory that holds the entry
  uint32_t slot = 0;
  bool linked = true;
  uint8_t own[32] = {};  // the entry once it has lost its name
  uint64_t ino = 0;
  int opens = 0;
  // Where the last walk of the chain got to: cluster `at_cluster` is the
  // `at_index`th of the file (at_cluster 0: nowhere yet).
  uint32_t at_index = 0;
  uint32_t at_cluster = 0;
};

struct OpenFile {
  std::shared_ptr<Node> node;
  int64_t pos = 0;
  bool can_read = false;
  bool can_write = false;
  bool stale = false;  // opened before a Release: the image may have changed since
};

class Volume {
 public:
  Volume(host::HostFs& fs, char letter, std::string file, int fd, const Geometry& geo,
         bool readonly);
  ~Volume();
  Volume(const Volume&) = delete;
  Volume& operator=(const Volume&) = delete;

  // Reads the FAT (and the FSInfo sector) and forgets every directory: 0
  // or EIO (a table that does not fit) or the host's error.
  int Load(const Geometry& geo);
  // Drops everything cached (after a Commit); open files turn stale.
  void Forget();
  // Writes every change out in the order explained in volume.cpp.
  int Commit();

  int fd() const { return fd_; }
  const std::string& file() const { return file_; }
  const Geometry& geometry() const { return geo_; }
  bool readonly() const { return readonly_; }
  size_t MemoryBytes() const;

  // The calls on a path of this volume, given as its parts below the root.
  using Parts = std::vector<std::string>;
  int List(const Parts& dir, std::vector<host::HostEntry>& out);
  int Stat(const Parts& path, host::HostStat& out);
  int Open(const Parts& path, host::OpenMode mode, std::shared_ptr<OpenFile>& out);
  int Mkdir(const Parts& path);
  int Unlink(const Parts& path);
  int Rename(const Parts& from, const Parts& to, bool replace);

  int Fstat(OpenFile& f, host::HostStat& out);
  int Read(OpenFile& f, void* buf, size_t count, size_t& done);
  int Write(OpenFile& f, const void* buf, size_t count, size_t& done);
  // A write whose bytes come from the host file `src_fd`, at its offset,
  // copied into the clusters by the host's kernel (HostFs::CopyRange):
  // `done` as for Write, the source's offset moved on by as much. A host
  // that cannot copy answers as HostFs::CopyRange says, nothing moved.
  int CopyIn(OpenFile& f, int src_fd, size_t count, size_t& done);
  int Truncate(OpenFile& f, int64_t size);
  // The last descriptor of `f` is gone.
  void Close(OpenFile& f);

 private:
  // A looked-up path: the directory holding the entry and its slot, or
  // the root (dir null).
  struct Where {
    Dir* dir = nullptr;
    uint32_t slot = 0;
    bool found = false;
    std::string name;  // the last part
  };
  bool fat32() const { return geo_.fat_bits == 32; }
  uint32_t ClusterBytes() const { return geo_.cluster_sectors * geo_.sector_bytes; }
  int64_t ClusterOffset(uint32_t c) const;
  // Where the fixed root of FAT12 and FAT16 starts, and where byte `byte`
  // of directory `d` lies, in the image file.
  int64_t RootOffset() const;
  int64_t DirOffset(const Dir& d, int64_t byte) const;
  uint32_t RootKey() const { return fat32() ? geo_.root_cluster : 0; }

  // Image I/O at a byte offset of the image file.
  int ReadAt(int64_t offset, void* buf, size_t n);
  int WriteAt(int64_t offset, const void* buf, size_t n);
  int64_t StampOf(uint32_t dir_key);
  void Touch(uint32_t dir_key);

  // Directories (volume_dirs.cpp).
  int LoadDir(uint32_t key, Dir*& out);
  void Evict();
  // With `short_last`, a last part that is not listed also finds the entry
  // whose 8.3 name it would make (for a name about to be made).
  int Find(const Parts& path, Where& w, bool short_last = false);
  int FindIn(Dir& d, const std::string& name, bool by_short_name, uint32_t& slot);
  uint64_t InoOf(const Dir& d, uint32_t slot) const;
  // The slot before change: the disk copy made, the stamp moved.
  uint8_t* Change(Dir& d, uint32_t slot, bool names);
  // The entry just made in `slot` goes into the names of `d`, if made.
  void Listed(Dir& d, uint32_t slot);
  int FreeSlot(Dir& d, uint32_t& slot);
  void DropLongName(Dir& d, uint32_t slot);
  void RemoveSlot(Dir& d, uint32_t slot, bool moved);
  void StatEntry(const uint8_t* slot, uint64_t ino, uint64_t links, host::HostStat& out);
  void StatRoot(host::HostStat& out);

  // Files and chains (volume_files.cpp).
  uint8_t* EntryOf(Node& n);
  uint8_t* ChangeEntry(Node& n);
  int ClusterAt(Node& n, uint32_t index, uint32_t& c);
  int Extend(Node& n, uint32_t want, uint32_t& have);
  // `buf` the bytes, or with src_fd >= 0 none: they come from that host
  // file (see CopyIn).
  int WriteAtFile(Node& n, int64_t pos, const void* buf, size_t count, size_t& done,
                  int src_fd = -1);
  // The clusters of `n` past the first `keep` go back to the free ones.
  int CutChain(Node& n, uint32_t keep);
  // Copies up to `count` bytes from `src_fd` into the clusters of `n` from
  // `pos` (allocated already) by the kernel; `moved` how many.
  int CopyRuns(Node& n, int64_t pos, int src_fd, size_t count, size_t& moved);
  int Fork(Node& n);
  int CopyChain(uint32_t start, uint32_t size, uint32_t& copy);
  void FreeChain(uint32_t start);
  int TransferRuns(Node& n, int64_t pos, void* buf, size_t count, bool write);
  // Where byte `pos` of `n` lies in the image file (`at`), and how many of
  // the `count` bytes from there lie in clusters in a row on it (`bytes`).
  int RunAt(Node& n, int64_t pos, size_t count, int64_t& at, size_t& bytes);
  std::shared_ptr<Node> NodeOf(Dir& d, uint32_t slot);
  // Whether the chain from `start` ends within the volume and holds `size`.
  int CheckChain(uint32_t start, uint32_t size);
  // An open entry that loses its slot keeps a copy of it (true); false
  // when the entry is not open.
  bool Detach(Dir& d, uint32_t slot);
  void MoveNode(Dir& from, uint32_t from_slot, Dir& to, uint32_t to_slot);

  // The commit's steps.
  int WriteFat();
  int WriteDirs(int phase);
  int WriteFsInfo(bool known);
  int Sync();

  host::HostFs& fs_;
  char letter_;
  std::string file_;
  int fd_;
  Geometry geo_;
  bool readonly_;
  FatTable fat_;
  std::map<uint32_t, std::unique_ptr<Dir>> dirs_;
  // The bytes of the cached directories as of their loads (a directory
  // that grew since is counted at the next eviction).
  size_t dir_bytes_ = 0;
  std::unordered_map<uint32_t, int64_t> stamps_;  // directory key to its stamp
  int64_t stamp_seq_ = 0;
  uint64_t op_ = 0;
  std::map<uint64_t, std::weak_ptr<Node>> nodes_;  // by ino
  std::vector<std::weak_ptr<OpenFile>> files_;     // for Forget
  bool data_unsynced_ = false;
  // FSInfo, FAT32 only: its sector, and whether the image holds a count
  // that is known right.
  std::vector<uint8_t> fsinfo_;
  bool fsinfo_known_ = false;
};

}  // namespace image
