// A CD image read through libcdio: iso9660_open_ext for a plain ISO 9660
// file, cdio_open with the driver of the format for the others; the
// primary volume descriptor from iso9660_ifs_read_pvd or
// iso9660_fs_read_pvd, and sectors from iso9660_iso_seek_read or
// cdio_read_data_sectors.
//
// The directories are walked here, record by record in libcdio's
// iso9660_dir_t, rather than through iso9660_ifs_readdir: that one names
// an entry by its Rock Ridge name whenever the image has one (whatever
// extensions were asked for), and the recorded ISO 9660 name is lost.
#include "platform/host/cd_image.h"

#include <cdio/bytesex.h>
#include <cdio/cdio.h>
#include <cdio/iso9660.h>
#include <cdio/logging.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>

namespace host {
namespace {

constexpr uint32_t kSector = ISO_BLOCKSIZE;
// The largest directory read: far more than any CD holds, far less than
// a broken size could ask for.
constexpr uint64_t kMaxDirBytes = 32u << 20;
// The fixed part of a directory record, up to its name.
constexpr size_t kRecordHead = offsetof(iso9660_dir_t, filename) + 1;

// libcdio says what it finds on stderr, and ends the process on an
// "error"; here the first thing it said is kept for the caller instead.
std::string& LastSaid() {
  static std::string said;
  return said;
}
void KeepSaid(cdio_log_level_t level, const char* message) {
  if (level >= CDIO_LOG_WARN && message != nullptr && LastSaid().empty()) LastSaid() = message;
}
void QuietLibrary() {
  static const bool once = [] {
    cdio_log_set_handler(&KeepSaid);
    return true;
  }();
  (void)once;
}

// The record at `p` (checked to hold its name) at disc position `where`.
CdRecord RecordOf(const uint8_t* p, uint64_t where) {
  iso9660_dir_t d;
  std::memcpy(&d, p, sizeof d);
  CdRecord r;
  const uint8_t flags = d.file_flags;
  r.dir = flags & ISO_DIRECTORY;
  r.hidden = flags & ISO_EXISTENCE;
  r.unreadable = d.file_unit_size != 0 || d.interleave_gap != 0;
  r.extent = from_733(d.extent);
  r.size = from_733(d.size);
  r.where = where;
  r.name.assign(reinterpret_cast<const char*>(p) + kRecordHead, from_711(d.filename.len));
  const iso9660_dtime_t& t = d.recording_time;
  r.year = 1900 + t.dt_year;
  r.month = t.dt_month;
  r.day = t.dt_day;
  r.hour = t.dt_hour;
  r.minute = t.dt_minute;
  r.second = t.dt_second;
  r.zone = static_cast<int8_t>(t.dt_gmtoff);
  return r;
}

// The root directory's record, from the primary volume descriptor: false
// when the volume's sectors are not of 2048 bytes.
bool RootOf(const iso9660_pvd_t& pvd, CdRecord& root) {
  if (from_723(pvd.logical_block_size) != kSector) return false;
  // The record and its one-byte name, which follows it in the descriptor.
  uint8_t rec[sizeof(iso9660_dir_t) + 1];
  static_assert(offsetof(iso9660_pvd_t, root_directory_filename) ==
                offsetof(iso9660_pvd_t, root_directory_record) + sizeof(iso9660_dir_t));
  std::memcpy(rec, &pvd.root_directory_record, sizeof rec);
  root = RecordOf(rec, 0);
  root.name.clear();
  return root.dir;
}

class IsoFile final : public CdImage {
 public:
  explicit IsoFile(iso9660_t* iso) : iso_(iso) {}
  ~IsoFile() override { iso9660_close(iso_); }
  IsoFile(const IsoFile&) = delete;
  IsoFile& operator=(const IsoFile&) = delete;
  bool Start() {
    iso9660_pvd_t pvd;
    if (!iso9660_ifs_read_pvd(iso_, &pvd)) return false;
    return RootOf(pvd, root_);
  }

 private:
  bool ReadSectors(uint32_t lsn, void* buf, uint32_t count) override {
    return iso9660_iso_seek_read(iso_, buf, lsn, count) == static_cast<long>(count) * kSector;
  }
  iso9660_t* iso_;
};

class DiscImage final : public CdImage {
 public:
  explicit DiscImage(CdIo_t* cdio) : cdio_(cdio) {}
  ~DiscImage() override { cdio_destroy(cdio_); }
  DiscImage(const DiscImage&) = delete;
  DiscImage& operator=(const DiscImage&) = delete;
  bool Start() {
    iso9660_pvd_t pvd;
    if (!iso9660_fs_read_pvd(cdio_, &pvd)) return false;
    return RootOf(pvd, root_);
  }

 private:
  bool ReadSectors(uint32_t lsn, void* buf, uint32_t count) override {
    return cdio_read_data_sectors(cdio_, buf, lsn, kSector, count) == DRIVER_OP_SUCCESS;
  }
  CdIo_t* cdio_;
};

}  // namespace

int CdImage::Open(const std::string& path, CdFormat format, std::unique_ptr<CdImage>& out,
                  std::string& detail) {
  out.reset();
  detail.clear();
  // libcdio says only that it failed; the host says why it cannot be opened.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno;
  ::close(fd);
  QuietLibrary();
  LastSaid().clear();
  int err = 0;
  if (format == CdFormat::kIso) {
    iso9660_t* iso = iso9660_open_ext(path.c_str(), ISO_EXTENSION_NONE);
    if (iso == nullptr) {
      err = EMEDIUMTYPE;
    } else {
      auto image = std::make_unique<IsoFile>(iso);
      if (image->Start())
        out = std::move(image);
      else
        err = EMEDIUMTYPE;
    }
  } else {
    const driver_id_t driver = format == CdFormat::kCue   ? DRIVER_BINCUE
                               : format == CdFormat::kToc ? DRIVER_CDRDAO
                                                          : DRIVER_NRG;
    CdIo_t* cdio = cdio_open(path.c_str(), driver);
    if (cdio == nullptr) {
      err = EINVAL;
    } else {
      // libcdio's cue driver reads every data sector as a raw one of 2352
      // bytes, whatever the track says: the .bin of a MODE1/2048 track is
      // read as the plain ISO 9660 image it is.
      const char* bin = format == CdFormat::kCue ? cdio_get_arg(cdio, "source") : nullptr;
      const std::string cooked = bin != nullptr ? bin : "";
      auto image = std::make_unique<DiscImage>(cdio);
      if (image->Start()) {
        out = std::move(image);
      } else {
        image.reset();
        iso9660_t* iso =
            cooked.empty() ? nullptr : iso9660_open_ext(cooked.c_str(), ISO_EXTENSION_NONE);
        auto plain = iso != nullptr ? std::make_unique<IsoFile>(iso) : nullptr;
        if (plain && plain->Start())
          out = std::move(plain);
        else
          err = EMEDIUMTYPE;
      }
    }
  }
  if (err != 0) detail = LastSaid();
  return err;
}

int CdImage::List(const CdRecord& dir, std::vector<CdRecord>& out) {
  out.clear();
  if (!dir.dir) return ENOTDIR;
  if (dir.size > kMaxDirBytes || dir.unreadable) return EIO;
  const uint32_t sectors = static_cast<uint32_t>((dir.size + kSector - 1) / kSector);
  std::vector<uint8_t> buf(size_t{sectors} * kSector);
  if (sectors > 0 && !ReadSectors(dir.extent, buf.data(), sectors)) return EIO;
  CdRecord pending;  // the sections so far of a multi-extent file
  bool in_file = false;
  for (size_t at = 0; at < buf.size();) {
    const uint8_t* p = buf.data() + at;
    const size_t len = iso9660_get_dir_len(reinterpret_cast<const iso9660_dir_t*>(p));
    if (len == 0) {  // the rest of this sector is unused
      at = (at / kSector + 1) * kSector;
      continue;
    }
    const size_t name_len = p[offsetof(iso9660_dir_t, filename)];
    if (len < kRecordHead || at % kSector + len > kSector || kRecordHead + name_len > len)
      return EIO;
    at += len;
    const uint8_t flags = p[offsetof(iso9660_dir_t, file_flags)];
    if (name_len == 1 && p[kRecordHead] <= 1) continue;  // "." and ".."
    if (flags & ISO_ASSOCIATED) continue;
    CdRecord r = RecordOf(p, uint64_t{dir.extent} * kSector + (p - buf.data()));
    if (in_file) {
      // A later section joins when it is the same file's and lies right
      // after the sections before it.
      if (r.name == pending.name) {
        const bool follows = pending.size % kSector == 0 &&
                             uint64_t{pending.extent} + pending.size / kSector == r.extent;
        pending.unreadable = pending.unreadable || r.unreadable || !follows;
        pending.size += r.size;
        if (flags & ISO_MULTIEXTENT) continue;
        out.push_back(std::move(pending));
        in_file = false;
        continue;
      }
      pending.unreadable = true;  // its last section never came
      out.push_back(std::move(pending));
      in_file = false;
    }
    if (flags & ISO_MULTIEXTENT) {
      pending = std::move(r);
      in_file = true;
      continue;
    }
    out.push_back(std::move(r));
  }
  if (in_file) {
    pending.unreadable = true;
    out.push_back(std::move(pending));
  }
  return 0;
}

int CdImage::Read(const CdRecord& file, uint64_t offset, void* buf, size_t count, size_t& done) {
  done = 0;
  if (file.dir) return EISDIR;
  if (offset >= file.size || count == 0) return 0;
  if (file.unreadable) return EIO;
  count = static_cast<size_t>(std::min<uint64_t>(count, file.size - offset));
  auto* to = static_cast<uint8_t*>(buf);
  uint8_t sector[kSector];
  while (done < count) {
    const uint64_t pos = offset + done;
    const uint64_t lsn = file.extent + pos / kSector;
    const size_t within = pos % kSector;
    const size_t left = count - done;
    if (lsn > UINT32_MAX) return EIO;
    if (within == 0 && left >= kSector) {
      // Whole sectors straight into the caller's buffer, a run at a time.
      const uint32_t n = static_cast<uint32_t>(std::min<size_t>(left / kSector, 64));
      if (!ReadSectors(static_cast<uint32_t>(lsn), to + done, n)) return EIO;
      done += size_t{n} * kSector;
      continue;
    }
    if (!ReadSectors(static_cast<uint32_t>(lsn), sector, 1)) return EIO;
    const size_t n = std::min(left, kSector - within);
    std::memcpy(to + done, sector + within, n);
    done += n;
  }
  return 0;
}

}  // namespace host
