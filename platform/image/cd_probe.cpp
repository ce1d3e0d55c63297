// Telling a CD image from a disk image, before the disk image's volume is
// looked for: by the signatures of the formats, and by the names that
// only CD images carry.
#include <cstring>
#include <string_view>

#include "platform/image/cd_volume.h"
#include "platform/image/sectors.h"

namespace image {
namespace {

constexpr int64_t kIsoSector = 2048;
constexpr int64_t kRawSector = 2352;
// The sync pattern that opens every raw data sector.
constexpr std::string_view kSync("\x00\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\x00", 12);

// The lower-case extension of the last part of `path`, without its dot.
std::string ExtensionOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  const size_t dot = path.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
  std::string ext = path.substr(dot + 1);
  for (char& c : ext)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return ext;
}

class Prober {
 public:
  Prober(host::HostFs& fs, int fd, int64_t bytes) : fs_(fs), fd_(fd), bytes_(bytes) {}
  // Whether the file holds `sig` at `offset` (0 or the read's error in `err`).
  bool Has(int64_t offset, std::string_view sig, int& err) const {
    const size_t n = sig.size();
    if (offset < 0 || offset + static_cast<int64_t>(n) > bytes_) return false;
    uint8_t buf[16] = {};
    if (n > sizeof buf) return false;
    if ((err = ReadAt(fs_, fd_, offset, buf, n)) != 0) return false;
    return std::memcmp(buf, sig.data(), n) == 0;
  }

 private:
  host::HostFs& fs_;
  int fd_;
  int64_t bytes_;
};

}  // namespace

std::string ProbeCd(host::HostFs& fs, const std::string& real, int64_t bytes,
                    const std::string& name, CdProbe& probe) {
  probe = CdProbe{};
  probe.path = real;
  const std::string ext = ExtensionOf(name);
  int fd = -1;
  if (int err = fs.Open(real, host::OpenMode::kRead, fd)) return name + ": " + std::strerror(err);
  Prober p(fs, fd, bytes);
  int err = 0;
  // The volume descriptor of ISO 9660 is at sector 16, in 2048-byte
  // sectors; in raw ones after the sync and header of 16 bytes.
  const bool iso = p.Has(16 * kIsoSector + 1, "CD001", err);
  const bool raw = !iso && p.Has(0, kSync, err);
  const bool nero = !iso && (p.Has(bytes - 12, "NER5", err) || p.Has(bytes - 8, "NERO", err));
  fs.Close(fd);
  if (err != 0) return name + ": " + ReadError(0, err);
  if (iso) {
    probe.cd = true;
  } else if (ext == "cue" || ext == "toc") {
    probe.cd = true;
    probe.format = ext == "cue" ? host::CdFormat::kCue : host::CdFormat::kToc;
  } else if (nero || ext == "nrg") {
    probe.cd = true;
    probe.format = host::CdFormat::kNrg;
  } else if (raw && bytes % kRawSector == 0) {
    // Raw sectors say nothing of their tracks: the cue sheet beside them does.
    const size_t dot = real.rfind('.');
    const std::string stem = dot == std::string::npos || real.find('/', dot) != std::string::npos
                                 ? real
                                 : real.substr(0, dot);
    host::HostStat st;
    for (const char* cue : {".cue", ".CUE"})
      if (probe.path == real && fs.Stat(stem + cue, st) == 0 && st.type == host::HostType::kFile)
        probe.path = stem + cue;
    if (probe.path == real)
      return name + ": the raw sectors of a CD image, without the cue sheet beside it (" +
             stem.substr(stem.rfind('/') + 1) + ".cue); give the .cue file";
    probe.cd = true;
    probe.format = host::CdFormat::kCue;
  } else if (ext == "iso") {
    return name + ": not an ISO 9660 CD image (no volume descriptor at sector 16)";
  }
  return {};
}

}  // namespace image
