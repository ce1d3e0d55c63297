// A CD image file read through libcdio: an ISO 9660 image (.iso), or the
// image formats libcdio's drivers read (a cue sheet and its .bin, a
// cdrdao TOC file, a Nero NRG image). libcdio opens and reads the file
// itself, by its path, which is why this lives in the host layer.
//
// What it gives is the ISO 9660 volume of the primary volume descriptor as
// it is recorded: each directory's records in the order of the directory,
// under their recorded names ("README.TXT;1", "SUB"), and a file's bytes.
// Rock Ridge and Joliet are not looked at. Every call returns 0 or an
// errno value and never throws.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace host {

// How libcdio is to open a file.
enum class CdFormat : uint8_t {
  kIso,  // an ISO 9660 volume in 2048-byte sectors from the file's start
  kCue,  // a cue sheet (or the .bin beside one)
  kToc,  // a cdrdao TOC file
  kNrg,  // a Nero image
};

// One directory record, the sections of a multi-extent file joined.
struct CdRecord {
  std::string name;  // as recorded: the version (";1") and all
  bool dir = false;
  bool hidden = false;  // the record's existence bit
  // A file whose sections do not follow each other on the disc, or that is
  // recorded interleaved: listed, but its bytes cannot be read (EIO).
  bool unreadable = false;
  uint32_t extent = 0;  // first logical sector
  uint64_t size = 0;    // bytes
  uint64_t where = 0;   // the record's own byte position on the disc, unique to it
  // The recording date and time as recorded (the local time of whoever
  // made the disc); zone is its offset from UTC in quarter hours.
  int year = 1970, month = 1, day = 1, hour = 0, minute = 0, second = 0, zone = 0;
};

class CdImage {
 public:
  // Opens `path` as `format`: 0, or ENOENT, EACCES and the like when the
  // file cannot be opened, EINVAL when libcdio reads no CD image of that
  // format from it, EMEDIUMTYPE when the image holds no ISO 9660 volume (an
  // audio CD, a data track of another file system). `detail` gets the last
  // thing libcdio said about it, if anything.
  static int Open(const std::string& path, CdFormat format, std::unique_ptr<CdImage>& out,
                  std::string& detail);
  virtual ~CdImage() = default;

  // The record of the root directory.
  const CdRecord& Root() const { return root_; }
  // The records of directory `dir` in their order, "." and ".." and the
  // associated files left out: 0, or EIO for a directory that cannot be
  // read or whose records do not fit it.
  int List(const CdRecord& dir, std::vector<CdRecord>& out);
  // Up to `count` bytes of file `file` from byte `offset`; `done` says how
  // many (fewer at the end of the file). EIO when the image cannot give them.
  int Read(const CdRecord& file, uint64_t offset, void* buf, size_t count, size_t& done);

 protected:
  CdImage() = default;
  // Reads `count` 2048-byte sectors from logical sector `lsn`: true when all came.
  virtual bool ReadSectors(uint32_t lsn, void* buf, uint32_t count) = 0;

  CdRecord root_;
};

}  // namespace host
