// The state behind dos::System that the drive and file code shares: the
// drive table, the table of open files, and the lookup of DOS paths on the
// host. Private to the files of platform/dos/.
#pragma once

#include <array>
#include <cerrno>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/dos/dos.h"
#include "platform/dos/dospath.h"
#include "platform/host/hostfs.h"
#include "platform/image/image_fs.h"

namespace dos {

// The host interface's names, as the layer's own code uses them.
using host::HostEntry;
using host::HostOp;
using host::HostStat;
using host::HostType;
using host::IsEntryName;
using host::JoinPath;
using host::OpenMode;
using host::PathInside;

// DOS gives a program 20 handles, 5 of them taken by the standard devices.
inline constexpr int kMaxOpenFiles = 15;

// The host errors that mean the disk took less than was written: to a DOS
// program a full disk is a short write, not a failure.
inline bool DiskFull(int err) { return err == ENOSPC || err == EDQUOT || err == EFBIG; }

// The real host directories a lookup on a drive went through, kept so that
// the next lookup below them starts where this one got to instead of at the
// root. Only directories reached as plain host directories are kept: after
// a symbolic link the chain ends, as the link may be pointed elsewhere
// without any directory on the chain changing.
struct KnownDirs {
  std::vector<std::string> parts;  // canonical DOS parts, the root's children first
  std::vector<std::string> given;  // the same parts in the case they were given
  // Whether the part's host entry was the only visible one of its DOS name:
  // then any spelling of the part finds it, not only the one given.
  std::vector<bool> any_case;
  std::vector<std::string> dirs;  // dirs[0] the root, dirs[i] the host dir of parts[i-1]
  std::vector<uint64_t> devs;     // device and inode of dirs[i], i >= 1 (index i - 1)
  std::vector<uint64_t> inos;
  // Whether devs and inos hold them yet: a directory changed into is known
  // from its listed kind, and its device and inode come with the first
  // check of it.
  std::vector<bool> stated;
};

struct Drive {
  bool mapped = false;
  std::string root;       // real path of the host directory, no trailing '/'
  int64_t capacity = -1;  // bytes, -1 for none
  bool readonly = false;
  bool implicit = false;  // not given with --drive: programs on it are not run
  // On a disk image: names are the stored 8.3 entries in slot order and
  // attributes the stored bits (see find.cpp), and the image layer keeps
  // the volume's own order of its writes.
  bool image = false;
  int64_t used = 0;              // bytes of the files under `root` (with a capacity)
  std::vector<std::string> cwd;  // canonical parts of the current directory
  KnownDirs known;               // of the drive's last lookup
};

// What a stat of a directory says about its entries: while the device, the
// inode, mtime and ctime are unchanged, so are the names in it (the host
// moves both times whenever an entry is added, removed or renamed).
struct DirStamp {
  uint64_t dev = 0;
  uint64_t ino = 0;
  int64_t mtime = 0;
  int64_t mtime_nsec = 0;
  int64_t ctime = 0;
  int64_t ctime_nsec = 0;
  bool operator==(const DirStamp&) const = default;
};

// A host directory entry that DOS can see (a file, a directory or a link,
// with a valid 8.3 name), its DOS name already worked out.
struct ListedEntry {
  std::string name;                  // the raw host name
  HostType type = HostType::kOther;  // not following links
  int attr = -1;                     // an image entry's attribute byte, else -1
  std::string dos;                   // the upper-case DOS name
  std::string cp437;                 // the host name in CP437, its case kept
};
// The entries of one listing in the host's order. A long listing is
// indexed by DOS name at the first lookup of a name in it; Add and Remove
// keep that index (nothing else changes a listing once it is made).
class Listing : public std::vector<ListedEntry> {
 public:
  // Calls f(entry) for every entry of the upper-case DOS name `dos`.
  template <class F>
  void ForEachNamed(const std::string& dos, F&& f) const {
    if (size() < kIndexed) {
      for (const ListedEntry& e : *this)
        if (e.dos == dos) f(e);
      return;
    }
    if (index_.empty()) MakeIndex();
    auto [it, end] = index_.equal_range(dos);
    for (; it != end; ++it) f((*this)[it->second]);
  }
  void Add(ListedEntry e);
  // Removes the entry of host name `name`; false when there is none.
  bool Remove(const std::string& name);

 private:
  // Shorter listings are searched entry by entry: an index would cost more
  // to make than the few lookups a directory of a walk sees.
  static constexpr size_t kIndexed = 64;
  void MakeIndex() const;
  mutable std::unordered_multimap<std::string, size_t> index_;  // DOS name to position
};

enum class SlotKind : uint8_t { kFree, kByte, kTextIn, kTextOut };

struct Slot {
  SlotKind kind = SlotKind::kFree;
  uint32_t generation = 0;  // part of the handle, so a stale copy is refused
  int fd = -1;
  char drive = 0;
  bool can_read = false;
  bool can_write = false;
  int64_t pos = 0;  // the descriptor's offset, kept here for Eof
  uint64_t dev = 0;
  uint64_t ino = 0;
  // Read-ahead of a text file opened for reading.
  std::vector<char> buf;
  size_t buf_pos = 0;
  size_t buf_len = 0;
  bool at_end = false;        // the host reported the end (or a read failed)
  bool lf_ends_line = false;  // opened with LineEnds::kCrOrLf
};

// A DOS path canonicalised and checked against the drive table, not yet
// looked up on the host.
struct DosName {
  uint16_t error = kOk;
  char drive = 0;
  CanonicalPath canon;
};

// A DOS path looked up on the host.
struct HostLookup {
  uint16_t error = kOk;
  std::string host_path;   // the entry, or for a missing last part its new name
  std::string entry_path;  // the directory entry itself: for a link, the link
                           // (host_path is then where it leads)
  bool exists = false;
  bool linked = false;  // a part was a link leading elsewhere (see Resolved)
  HostStat st;          // of the entry (links followed) when it exists
  // The real directories the lookup went through, the root first and the
  // entry last when it is a directory.
  std::vector<std::string> chain;
  // With kPathNotFound: a directory on the way is there but the host would not
  // list it (no permission, an I/O error), so the path may well exist.
  bool unreadable = false;
};

struct System::Impl {
  explicit Impl(System& s) : sys(s) {}

  System& sys;
  std::array<Drive, 26> drives;
  std::array<Slot, kMaxOpenFiles> slots;

  Drive& DriveOf(char letter) { return drives[static_cast<size_t>(letter - 'A')]; }
  // kOk for a mapped drive; else kDriveNotReady for a floppy drive that is
  // not ready, kPathNotFound from a path function and kInvalidDrive from a
  // drive-number function.
  uint16_t DriveError(char letter, bool path_function) const;

  // Canonicalises `path` on its drive (the current one when none is given).
  DosName Name(std::string_view path, bool allow_wild);
  // Looks up the first `count` parts of a canonical path, one directory
  // listing per part, starting below the drive's known directories where
  // the path leads through them. Every part but the last must be a
  // directory (else kPathNotFound); a missing last part is not an error (exists stays
  // false).
  // With `stat_last` false, a last part that its directory's listing shows
  // to be a directory is not looked at on the host: st then holds its kind
  // alone (for a change of directory, which needs no more).
  HostLookup Lookup(char drive, const CanonicalPath& canon, size_t count, bool stat_last = true);
  HostLookup Lookup(const DosName& name, bool stat_last = true) {
    return Lookup(name.drive, name.canon, name.canon.parts.size(), stat_last);
  }
  // The phases of Lookup. How many of the first `count` parts the drive's
  // known directories cover, 0 unless a stat (left in `here`) shows the
  // deepest of them still there.
  // When the deepest of them is to be listed by the walk (fewer than
  // `count` covered) and its check read its listing too (see CheckDir),
  // that listing is left in `listing`.
  size_t KnownDepth(Drive& d, const CanonicalPath& canon, size_t count, HostStat& here,
                    std::shared_ptr<Listing>& listing);
  // Keeps the first `m` known directories of a drive, the root always.
  static void KeepKnown(Drive& d, size_t m);
  // Looks up parts `from` to `count` of a path, one listing each, from the
  // directory r.chain.back() (with `from` > 0, `here` is a stat of it),
  // adding the plain directories it enters to the drive's known ones.
  // `listing`, when set, is that of r.chain.back(), read with `here`.
  void Walk(Drive& d, const CanonicalPath& canon, size_t from, size_t count, HostStat here,
            bool stat_last, HostLookup& r, std::shared_ptr<Listing> listing);
  // The visible host entry of one DOS name in a host directory, as
  // FindEntry finds it.
  struct FoundEntry {
    // kOk (the fields below filled), kFileNotFound when there is none,
    // kPathNotFound when the directory is gone, kReadFault when the host
    // will not list it.
    uint16_t error = kOk;
    std::string entry_path;  // the directory entry (for a link, the link)
    std::string host_path;   // where it leads
    HostStat st;             // of host_path
    bool only = false;       // no other entry has that DOS name
    bool stated = true;      // st comes from a stat, not from the listing alone
  };
  // Finds the entry of DOS name `upper` (spelt `given`) in the host
  // directory chain.back(); `dir_st` is a stat of that directory made in
  // this call, if any. With `stat_dir` false, an entry listed as a
  // directory (no link) is not looked at: `st` holds its kind alone, and
  // `stated` is false.
  // `listing`, when set, is the directory's, read with `dir_st`.
  FoundEntry FindEntry(const Drive& d, const std::vector<std::string>& chain,
                       const HostStat* dir_st, const std::string& upper, const std::string& given,
                       bool stat_dir, std::shared_ptr<Listing> listing = nullptr);
  // The real path and stat of a symbolic link, when it leads to a file or a
  // directory inside the drive, and not to one of the directories `chain`
  // went through: a DOS tree has no cycles, and a walk over it (the HIMEM.SYS
  // search) must end.
  bool FollowLink(const Drive& d, const std::vector<std::string>& chain, const std::string& link,
                  std::string& real, HostStat& st);

  // The bytes of the regular files under a drive's root, in one walk.
  int64_t CountBytes(const Drive& d);

  // --- recent directory listings ---
  // The visible entries of a host directory: a kept listing when a stat of
  // the directory still shows its stamp, else a new one (kept in turn).
  // `dir_st` is a stat of `dir` made in this call, if any; it saves asking
  // again. Null with the host's error in `err` when the listing fails.
  // `read`, when set, is a listing of `dir` read with that stat in this
  // call (see CheckDir): it is taken as a new one.
  std::shared_ptr<const Listing> ListDir(const std::string& dir, const HostStat* dir_st, int& err,
                                         std::shared_ptr<Listing> read = nullptr);
  // The layer changed the entries of a host directory in a way it cannot
  // follow (a host call that failed may have changed them all the same):
  // its kept listing goes, whatever the host's times say.
  void Changed(const std::string& dir);
  // Of the directory that holds a host path.
  void ChangedEntry(const std::string& path);
  // The layer's own host call that returned `err` (non-zero: it failed, or
  // did not do what was asked) made the entry `path` (of `type`), removed
  // it, or renamed `from` to `to` (replacing an entry of that name when
  // `replaced`; `type` that of the entry moved). The kept listings of the
  // directories concerned are brought up to date in place (see
  // listing_cache.cpp); after a failure they go.
  void Made(const std::string& path, HostType type, int err);
  void Removed(const std::string& path, int err);
  void Moved(const std::string& from, const std::string& to, bool replaced, HostType type, int err);
  // Anything may have changed (a child program ran).
  void ForgetListings() {
    listings.clear();
    call_stats.clear();
  }

  // One DOS call that looks up several paths (a rename's two names): while
  // it lasts, the stat of a directory that ListDir made to check a kept
  // listing answers the later lookups in the same directory too, so that
  // each directory is checked once per call. A change made outside between
  // two calls is still seen by the next one.
  class OneCall {
   public:
    explicit OneCall(Impl& impl) : impl_(impl), outer_(!impl.in_call) { impl_.in_call = true; }
    ~OneCall() {
      if (!outer_) return;  // within a System::CallGroup
      impl_.in_call = false;
      impl_.call_stats.clear();
    }
    OneCall(const OneCall&) = delete;
    OneCall& operator=(const OneCall&) = delete;

   private:
    Impl& impl_;
    bool outer_;
  };
  // An lstat of a host directory: within a OneCall or a System::CallGroup, the
  // one made there before, if any.
  int DirLstat(const std::string& dir, HostStat& st);
  // The check of a known directory that a lookup starts in: an lstat (as
  // DirLstat), or, when the lookup will list the directory (`listing` not
  // null) and nothing is kept of it, the host's one call that opens it,
  // stats it and reads it into *listing.
  int CheckDir(const std::string& dir, HostStat& st, std::shared_ptr<Listing>* listing);
  // The host's ListStat of `dir`, the stat kept for this call as DirLstat
  // keeps it; false when the host did not answer it (the caller then makes
  // the two calls).
  bool ListAndStat(const std::string& dir, HostStat& st, std::shared_ptr<Listing>& entries);
  // Whether this call has a stat of `dir` already (see DirLstat).
  bool StatInCall(const std::string& dir) const;
  // Neither a kept listing nor a stat of this call for `dir`.
  bool Unchecked(const std::string& dir) const;
  bool in_call = false;
  std::vector<std::pair<std::string, HostStat>> call_stats;  // (dir, its stat)

  struct KeptListing {
    std::string dir;
    DirStamp stamp;
    std::shared_ptr<Listing> entries;
    uint64_t used = 0;  // the tick of its last use
    // Brought up to date by the layer's own change within the step of the
    // stamp's times: used while that step lasts, listed again after it.
    bool provisional = false;
  };
  // The layer's own change of `dir`: `gone` names left it, then `made` (when
  // not empty, of `type`) arrived.
  void OwnChange(const std::string& dir, const std::vector<std::string>& gone,
                 const std::string& made, HostType type);
  std::vector<KeptListing> listings;
  uint64_t listing_tick = 0;
  // Lets the least recently used listings go, past kKeptListings of them
  // off the drives' known directories or kMaxKeptListings in all; never the
  // one kept last.
  void EvictListings();

  // --- the table of open files ---
  Slot* SlotOf(int handle);
  // The slot of an open byte file; of an open text file (for reading or
  // writing). Null for any other handle.
  Slot* ByteSlot(int handle);
  Slot* TextSlot(int handle);
  static int HandleOf(const Slot& s, size_t index);
  bool IsOpen(uint64_t dev, uint64_t ino) const;

  // kScratch: a Rewrite of a scratch file that is not there yet.
  enum class Purpose : uint8_t { kReset, kTextReset, kRewrite, kAppend, kScratch };
  // Opens a file for a byte or text variable; returns the DOS code. A
  // scratch file is marked in use in `hold`.
  uint16_t Open(std::string_view path, Purpose purpose, uint8_t access, SlotKind kind, int& handle,
                ScratchHold* hold = nullptr);
  // The phases of Open. Looks the path up and refuses what DOS would refuse
  // before any host open: a directory, a missing file that is not created,
  // a read-only file for writing, a file open elsewhere to be cut, a create
  // on a readonly drive.
  uint16_t CheckOpen(std::string_view path, Purpose purpose, uint8_t access, DosName& n,
                     HostLookup& h);
  // How the host file is opened for `purpose`.
  static OpenMode HostModeOf(Purpose purpose, uint8_t access, bool readonly);
  // Opens the host file and checks that a regular file was opened; with a
  // `hold`, marks it in use (see MarkScratch).
  uint16_t OpenHost(const HostLookup& h, OpenMode mode, int& fd, HostStat& st,
                    ScratchHold* hold = nullptr);
  // Marks the scratch file just made on `fd` in use: a second descriptor of
  // it, in `hold`, locked. kOk, or kSharingViolation when another run holds the lock
  // (a cleaner looking at it that very moment). No mark, and kOk, when the host
  // cannot lock.
  uint16_t MarkScratch(int fd, ScratchHold& hold);
  // Removes one scratch file `name` of the host directory `dir` when no run
  // marks it; true when it is gone.
  bool RemoveIfLeft(Drive& d, const std::string& dir, const std::string& name);
  // What the slot of a new open may do: read, write or both.
  static void SetAccess(Slot& s, Purpose purpose, uint8_t access);
  // Puts an Append's slot at the end of its file of `size` bytes, the file
  // cut first at a Ctrl-Z near its end.
  uint16_t SeekAppendEnd(Slot& s, Drive& d, int64_t size);
  void Release(Slot& s);
  // Closes a slot; returns the DOS code of the close.
  uint16_t CloseSlot(Slot& s);

  struct Transfer {
    size_t done = 0;
    uint16_t error = kOk;
  };
  // Writes at the slot's position, short when the drive's capacity or the
  // host disk is reached (no error then).
  Transfer WriteSlot(Slot& s, const char* data, size_t count);
  Transfer ReadSlot(Slot& s, char* data, size_t count);
  // The next byte of a text file opened for reading, -1 at the end; a failed
  // read leaves kDiskReadError in `error`.
  int PeekText(Slot& s, uint16_t& error);

  // --- the operations behind System's, each returning its DOS code ---
  // The `s` of each is the slot of its file variable, null when the
  // variable is not open as that kind of file.
  uint16_t ChDir(std::string_view path);
  uint16_t MkDir(std::string_view path);
  uint16_t SyncHost(std::string_view dir, bool whole_drive);
  uint16_t Erase(std::string_view path);
  uint16_t Rename(std::string_view from, std::string_view to, bool replace);
  // Rename's host call, once the names are checked: `hs` the source, `hd`
  // the target (replaced when it exists), both on drive `d`.
  uint16_t MoveEntry(Drive& d, const HostLookup& hs, const HostLookup& hd);
  uint16_t Truncate(Slot* s);
  // One BlockCopy: bytes read, bytes written, the code.
  BlockStep CopyBlock(Slot* in, Slot* out, void* buf, uint16_t count);
  // The same as a BlockRead into `buf` and a BlockWrite of what came.
  BlockStep CopyThroughBuffer(Slot& in, Slot& out, void* buf, uint16_t count);
  // The kernel's part of a BlockCopyRun: steps[0..k) filled, k returned;
  // `go_on` tells whether the blocks after them are still to be done one by
  // one.
  int KernelRun(Slot& in, Slot& out, uint16_t count, int blocks, BlockStep* steps, bool& go_on);
  // ReadLn into `line`; Eof of a text file into `at_end`; Write.
  uint16_t ReadLine(Slot* s, size_t max, std::string& line);
  uint16_t TextEnd(Slot* s, bool& at_end);
  uint16_t WriteText(Slot* s, std::string_view text);
};

// Host errno values in DOS terms.
uint16_t HostLookupError(int err);  // opening, creating, making, deleting
uint16_t HostReadError(int err);
uint16_t HostWriteError(int err);
// Listing or looking at the entries of a directory that a lookup found:
// kPathNotFound when it is gone meanwhile, else kReadFault (the disk cannot
// be read there).
uint16_t HostSearchError(int err);

}  // namespace dos
