// Disk images as host file systems: ImageFs answers the calls on paths
// below an attached image's root ("image:C", "image:C/GAMES/Q.EXE") from the
// FAT volume inside the image file, and hands every other call to the host
// file system it wraps. Above it, an image drive is a tree of directories
// and files as a folder is, with three differences the DOS layer honours:
// names are the stored 8.3 entries (List gives them in the order of the
// directory's slots), HostStat::attr and HostEntry::attr hold the entry's attribute byte, and
// what the volume can hold is what the FAT has free (a write past it comes
// back short, then ENOSPC).
//
// Durability. Data goes into free clusters; the FAT and the directories
// change in memory, and reach the image at the next Fsync, SyncDir or
// SyncFs (of any path on the image) or at Flush, in phases with the image
// synced between them: the data, then the new chains in the FAT, then the
// long-name entries that go, the entries that go, then the entries that
// come or change, and last the clusters freed. A power cut at any point
// leaves every file its old or its new self, and at worst lost clusters or
// a second FAT that lags. A cluster freed is not given out again before
// the entry that held it is gone on the image.
//
// A CD image (cd_volume.h) is attached the same way, as a read-only volume
// of its own kind: every call that would change it answers EROFS, and it
// has nothing to write out, lock or read afresh.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/host/hostfs.h"
#include "platform/image/cd_volume.h"
#include "platform/image/locate.h"

namespace image {

class Volume;
class CdVolume;
struct CdFile;

class ImageFs final : public host::HostFs {
 public:
  // How a volume is found in an image file: Locate, or a stand-in.
  using Locator = std::string (*)(host::HostFs& fs, int fd, int64_t file_bytes,
                                  const std::string& name, int partition, Geometry& geo);
  explicit ImageFs(host::HostFs& inner, Locator locate = &Locate);
  ~ImageFs() override;  // flushes and releases every image
  ImageFs(const ImageFs&) = delete;
  ImageFs& operator=(const ImageFs&) = delete;

  // Attaches the FAT volume of image file `file` (a host path) for drive
  // `letter`: partition as for Locate; `readonly` opens it for reading
  // alone (as does an image the user may not write: `write_protected`
  // then tells). Takes the image's locks for the whole time it is
  // attached. "" with the tree's root ("image:" and the letter) in `root`,
  // or why not, one line (a refusal of Locate; "FILE: in use by another
  // program; quit the emulator first"; a host error). A CD image (see
  // ProbeCd) is attached as one, write-protected; partition= on it is a
  // refusal.
  std::string Attach(char letter, const std::string& file, int partition, bool readonly,
                     std::string& root, bool& write_protected);
  // The image file and the volume's byte offset in it, for a root that
  // Attach gave; false for any other path.
  bool Describe(const std::string& root, std::string& file, int64_t& offset) const;
  // Whether `path` is an attached root or lies below one.
  bool OnImage(const std::string& path) const;
  // Whether `root` is the root of an attached CD image.
  bool IsCd(const std::string& root) const;

  // Around a program that is given the image files: Release writes every
  // change out (as SyncFs) and drops the locks; Resume takes them again
  // and reads each volume afresh (what the program changed is seen).
  // Errors as for Attach; "" when all went well.
  std::string Release();
  std::string Resume();
  // Writes every change out, as SyncFs does: 0 or the host's error.
  int Flush();

  // host::HostFs
  int List(const std::string& dir, std::vector<host::HostEntry>& out) override;
  // On a folder, the inner host's; on an image or a CD, ENOSYS.
  int ListStat(const std::string& dir, std::vector<host::HostEntry>& out,
               host::HostStat& st) override;
  int Stat(const std::string& path, host::HostStat& out) override;
  int Lstat(const std::string& path, host::HostStat& out) override;
  int LstatIn(const std::string& dir, const std::vector<std::string>& names,
              std::vector<host::HostStat>& out, std::vector<int>& errs) override;
  int Fstat(int fd, host::HostStat& out) override;
  int RealPath(const std::string& path, std::string& out) override;
  int Open(const std::string& path, host::OpenMode mode, int& fd) override;
  int Read(int fd, void* buf, size_t count, size_t& done) override;
  int Write(int fd, const void* buf, size_t count, size_t& done) override;
  int Seek(int fd, int64_t offset, int64_t& pos) override;
  int Truncate(int fd, int64_t size) override;
  int Close(int fd) override;
  int Mkdir(const std::string& path) override;
  int Unlink(const std::string& path) override;
  int Rename(const std::string& from, const std::string& to, bool replace) override;
  int CopyRange(int fd_in, int fd_out, size_t count, size_t& done) override;
  int Lock(int fd) override;
  int Dup(int fd, int& out) override;
  int LockImage(int fd, bool take, bool write) override;
  int Fsync(int fd) override;
  int SyncDir(const std::string& dir) override;
  int SyncFs(const std::string& path) override;
  void ConfineBelow(const std::string& root) override;
  bool ListingsReusable() const override;

 private:
  struct Attached;
  struct Handle;
  // CD images are kept in a table of their own beside the FAT volumes':
  // none of the FAT volume's commit, locks, release and resume applies to
  // them, and the two kinds share no code worth an interface.
  struct Cd;
  // Attaches a CD image that ProbeCd found.
  std::string AttachCd(char letter, const std::string& file, const CdProbe& probe, int partition,
                       std::string& root);
  // The CD image that `path` is on and its parts below the root, as VolumeOf.
  Cd* CdOf(const std::string& path, std::vector<std::string>& parts, bool& ok);
  // The volume that `path` is on and its parts below the root; null for a
  // host path. False for a path on an image that names nothing (an empty,
  // "." or ".." part).
  Attached* VolumeOf(const std::string& path, std::vector<std::string>& parts, bool& ok);
  Handle* HandleOf(int fd);
  // Takes the image's locks: "" or why not.
  std::string LockImage(Attached& a);

  host::HostFs& inner_;
  Locator locate_;
  std::vector<std::unique_ptr<Attached>> volumes_;
  std::vector<std::unique_ptr<Cd>> cds_;
  std::map<int, std::unique_ptr<Handle>> handles_;
  int next_fd_;
};

}  // namespace image
