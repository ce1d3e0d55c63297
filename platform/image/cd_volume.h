// CD images as drives: the ISO 9660 volume of a CD image file (read
// through host::CdImage) as a read-only tree of directories and files, as
// DOS's CD extensions show a CD-ROM: the recorded names without their
// version (";1") and without the "." of a name that has no extension, in
// upper case, in the order of the directory; files read-only (01),
// directories 10, the hidden bit of a record that asks for it added; the
// recorded date and time taken as local time. Nothing on it changes, so
// every stamp is constant. Private to platform/image/ (ImageFs uses it).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/host/cd_image.h"
#include "platform/host/hostfs.h"

namespace image {

// Whether image file `real` (of `bytes` bytes, `name` in messages) is a CD
// image, and how libcdio is to read it: a volume descriptor of ISO 9660 at
// sector 16 (an .iso, or a .bin of 2048-byte sectors), a .cue or .toc
// file, a Nero image (.nrg, or its footer), a .bin of raw 2352-byte
// sectors (read through the cue sheet beside it).
struct CdProbe {
  bool cd = false;  // false: a disk image, for Locate
  host::CdFormat format = host::CdFormat::kIso;
  std::string path;  // what libcdio opens: the file, or the cue sheet of a raw .bin
};
// "" with `probe` filled, or the refusal, one line: a file named .iso that
// holds no ISO 9660 volume, a raw .bin without its cue sheet, a host error.
std::string ProbeCd(host::HostFs& fs, const std::string& real, int64_t bytes,
                    const std::string& name, CdProbe& probe);

// An open file of a CD volume.
struct CdFile {
  host::CdRecord rec;
  int64_t pos = 0;
};

class CdVolume {
 public:
  // Opens CD image `real` for drive `letter`: "" with `out` set, or why
  // not, one line that names `name`.
  static std::string Open(char letter, const std::string& real, const std::string& name,
                          host::CdFormat format, std::unique_ptr<CdVolume>& out);

  // The calls on a path of the volume, given as its parts below the root.
  // Open gives files for reading only (EROFS for any other mode).
  using Parts = std::vector<std::string>;
  int List(const Parts& dir, std::vector<host::HostEntry>& out);
  int Stat(const Parts& path, host::HostStat& out);
  int Open(const Parts& path, host::OpenMode mode, std::shared_ptr<CdFile>& out);
  int Fstat(const CdFile& f, host::HostStat& out) const;
  int Read(CdFile& f, void* buf, size_t count, size_t& done);

 private:
  struct Entry {
    std::string name;  // as listed
    host::CdRecord rec;
  };
  CdVolume(char letter, std::unique_ptr<host::CdImage> image)
      : letter_(letter), image_(std::move(image)) {}
  // The entries of a directory, read once.
  int EntriesOf(const host::CdRecord& dir, const std::vector<Entry>*& out);
  int Find(const Parts& path, host::CdRecord& out);
  void StatOf(const host::CdRecord& r, host::HostStat& out) const;

  char letter_;
  std::unique_ptr<host::CdImage> image_;
  std::map<uint64_t, std::vector<Entry>> dirs_;  // by the directory's record position
};

}  // namespace image
