// The ISO 9660 volume of a CD image as a read-only tree: its directories
// read once and kept (a CD's are small), names as DOS shows them, paths
// looked up by those names.
#include "platform/image/cd_volume.h"

#include <cerrno>
#include <cstring>
#include <set>

#include "platform/base/ascii.h"
#include "platform/image/dir_entry.h"

namespace image {
namespace {

// The name a record is listed by: "README.TXT;1" is README.TXT, "NOEXT.;1"
// is NOEXT.
std::string ListedName(const std::string& recorded) {
  std::string name = recorded.substr(0, recorded.find(';'));
  if (!name.empty() && name.back() == '.') name.pop_back();
  return base::UpperAscii(name);
}

// The recorded date and time as the local time it was when recorded (as
// DOS shows it, with no zone of its own).
int64_t TimeOf(const host::CdRecord& r) {
  return LocalSeconds(r.year, r.month, r.day, r.hour, r.minute, r.second);
}

host::HostType TypeOf(const host::CdRecord& r) {
  return r.dir ? host::HostType::kDir : host::HostType::kFile;
}

// Files read-only, directories 10, the hidden bit of a record that asks
// for it added.
int AttrOf(const host::CdRecord& r) {
  return (r.dir ? kAttrDir : kAttrReadOnly) | (r.hidden ? kAttrHidden : 0);
}

}  // namespace

std::string CdVolume::Open(char letter, const std::string& real, const std::string& name,
                           host::CdFormat format, std::unique_ptr<CdVolume>& out) {
  std::unique_ptr<host::CdImage> image;
  std::string detail;
  const int err = host::CdImage::Open(real, format, image, detail);
  if (err == 0) {
    out.reset(new CdVolume(letter, std::move(image)));
    return {};
  }
  const std::string said = detail.empty() ? std::string() : " (" + detail + ")";
  if (err == EINVAL) return name + ": not a CD image that libcdio can read" + said;
  if (err == EMEDIUMTYPE) return name + ": the CD image holds no ISO 9660 volume" + said;
  return name + ": " + std::strerror(err);
}

int CdVolume::EntriesOf(const host::CdRecord& dir, const std::vector<Entry>*& out) {
  auto it = dirs_.find(dir.where);
  if (it == dirs_.end()) {
    std::vector<host::CdRecord> records;
    if (int err = image_->List(dir, records)) return err;
    std::vector<Entry> entries;
    std::set<std::string> seen;
    for (host::CdRecord& r : records) {
      std::string name = ListedName(r.name);
      // Older versions of a file follow the newest under the same name.
      if (name.empty() || !seen.insert(name).second) continue;
      entries.push_back({std::move(name), std::move(r)});
    }
    it = dirs_.emplace(dir.where, std::move(entries)).first;
  }
  out = &it->second;
  return 0;
}

int CdVolume::Find(const Parts& path, host::CdRecord& out) {
  host::CdRecord at = image_->Root();
  for (const std::string& part : path) {
    if (!at.dir) return ENOTDIR;
    const std::vector<Entry>* entries = nullptr;
    if (int err = EntriesOf(at, entries)) return err;
    const Entry* found = nullptr;
    for (const Entry& e : *entries)  // no name twice: EntriesOf keeps the first
      if (e.name == part) {
        found = &e;
        break;
      }
    if (found == nullptr) return ENOENT;
    at = found->rec;
  }
  out = std::move(at);
  return 0;
}

void CdVolume::StatOf(const host::CdRecord& r, host::HostStat& out) const {
  out = host::HostStat{};
  out.dev = 0xCD7000 + static_cast<uint64_t>(letter_);
  out.ino = r.where == 0 ? 1 : r.where;  // the root's record is the volume descriptor's
  out.links = 1;
  out.mtime = TimeOf(r);
  out.ctime = kStampBase;
  out.type = TypeOf(r);
  out.attr = AttrOf(r);
  if (r.dir)
    out.all_execute = true;
  else
    out.size = static_cast<int64_t>(r.size);
}

int CdVolume::List(const Parts& dir, std::vector<host::HostEntry>& out) {
  out.clear();
  host::CdRecord r;
  if (int err = Find(dir, r)) return err;
  if (!r.dir) return ENOTDIR;
  const std::vector<Entry>* entries = nullptr;
  if (int err = EntriesOf(r, entries)) return err;
  for (const Entry& e : *entries) out.push_back({e.name, TypeOf(e.rec), AttrOf(e.rec)});
  return 0;
}

int CdVolume::Stat(const Parts& path, host::HostStat& out) {
  host::CdRecord r;
  if (int err = Find(path, r)) return err;
  StatOf(r, out);
  return 0;
}

int CdVolume::Open(const Parts& path, host::OpenMode mode, std::shared_ptr<CdFile>& out) {
  if (mode != host::OpenMode::kRead) return EROFS;
  host::CdRecord r;
  if (int err = Find(path, r)) return err;
  if (r.dir) return EISDIR;
  out = std::make_shared<CdFile>();
  out->rec = std::move(r);
  return 0;
}

int CdVolume::Fstat(const CdFile& f, host::HostStat& out) const {
  StatOf(f.rec, out);
  return 0;
}

int CdVolume::Read(CdFile& f, void* buf, size_t count, size_t& done) {
  const int err = image_->Read(f.rec, static_cast<uint64_t>(f.pos), buf, count, done);
  f.pos += static_cast<int64_t>(done);
  return err;
}

}  // namespace image
