// ImageFs: the paths below an attached image's root answered from its FAT
// volume, every other call handed to the host.
#include "platform/image/image_fs.h"

#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/image/cd_volume.h"
#include "platform/image/volume.h"

namespace image {

using host::HostEntry;
using host::HostStat;
using host::OpenMode;

namespace {

// Image descriptors start here, far above any the host gives out.
constexpr int kFirstImageFd = 1 << 28;

std::string Why(const std::string& file, int err) { return file + ": " + std::strerror(err); }

}  // namespace

// One drive letter's FAT volume. Attach builds it and puts it in volumes_ only when every step has
// worked, and it stays there until the destructor. Handles keep plain pointers to it, which hold
// as volumes_ grows because the vector stores unique_ptrs.
struct ImageFs::Attached {
  char letter = 0;
  std::string file;  // as given, for messages
  std::string real;  // resolved, for the host
  std::string root;  // "image:" and the letter
  int partition = 0;
  bool write = false;   // opened for writing
  // False for a shared opening and on a host that cannot lock, so that the unlocking code skips
  // both.
  bool locked = false;  // holds the image's locks
  // Set by Release and cleared by a Resume that succeeds. While it is set, calls by path on this
  // volume get EIO.
  bool released = false;
  // Another partition of an image attached before: its descriptor is a
  // second one of that opening, whose locks hold for both.
  bool shared = false;
  // ImageFs, not the caller, closes this volume's descriptor: in Attach on failure, otherwise in
  // the destructor.
  std::unique_ptr<Volume> vol;
};

struct ImageFs::Cd {
  char letter = 0;
  std::string root;  // "image:" and the letter
  std::unique_ptr<CdVolume> vol;
};

// A descriptor: of a file on a FAT volume (a, f) or on a CD image (cd, c).
struct ImageFs::Handle {
  Attached* a = nullptr;
  // Dup copies the pointer, so duplicated descriptors share one OpenFile and its position.
  std::shared_ptr<OpenFile> f;
  Cd* cd = nullptr;
  std::shared_ptr<CdFile> c;
};

namespace {

// Whether `path` is `root` or below it; its parts below the root in
// `parts`, and `ok` false when one of them is empty, "." or "..".
bool Below(const std::string& root, const std::string& path, std::vector<std::string>& parts,
           bool& ok) {
  // The slash is part of the test so that root "image:C" does not claim a path such as "image:CX".
  if (path != root && !path.starts_with(root + "/")) return false;
  // `at` stands on the slash before the next part. For root "image:C" and "image:C/GAMES/Q.EXE",
  // at is 7 and next 13, which gives "GAMES"; then at is 13 and no slash follows, so the rest,
  // "Q.EXE", is the last part.
  for (size_t at = root.size(); at < path.size();) {
    const size_t next = path.find('/', at + 1);
    std::string part =
        path.substr(at + 1, next == std::string::npos ? std::string::npos : next - at - 1);
    if (part == "." || part == "..") ok = false;
    // A doubled or trailing slash adds no part: "image:C/GAMES/" gives GAMES alone, and "image:C/"
    // is the root with no parts.
    if (!part.empty()) parts.push_back(std::move(part));
    if (next == std::string::npos) break;
    at = next;
  }
  return true;
}

}  // namespace

// `inner` is kept as a reference and used up to the destructor, so it must outlive this object.
ImageFs::ImageFs(host::HostFs& inner, Locator locate)
    : inner_(inner), locate_(locate), next_fd_(kFirstImageFd) {}

ImageFs::~ImageFs() {
  // Pending changes go out while the descriptors are still open and the locks still held. A
  // destructor has no way to report the error; a caller that needs it calls Flush first.
  [[maybe_unused]] int err = Flush();
  handles_.clear();
  for (auto& a : volumes_) {
    if (a->locked) inner_.LockImage(a->vol->fd(), false, a->write);
    inner_.Close(a->vol->fd());
  }
}

// Success and "this host has no locks" both return an empty string; only a.locked tells them
// apart, and the later unlocking goes by it.
std::string ImageFs::LockImage(Attached& a) {
  a.locked = false;
  const int err = inner_.LockImage(a.vol->fd(), true, a.write);
  if (err == 0) {
    a.locked = true;
    return {};
  }
  if (err == EAGAIN || err == EWOULDBLOCK)
    return a.file + ": in use by another program; quit the emulator first";
  if (err == ENOSYS || err == ENOLCK || err == EOPNOTSUPP) return {};  // goes on unlocked
  return Why(a.file, err);
}

std::string ImageFs::Attach(char letter, const std::string& file, int partition, bool readonly,
                            std::string& root, bool& write_protected) {
  // Roots are compared by exact case, so the letter is made upper case once, here: 'c' and 'C' are
  // the same drive and both give "image:C".
  if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
  write_protected = false;
  for (const auto& a : volumes_)
    if (a->letter == letter) return std::string("drive ") + letter + ": has an image already";
  // A letter must be unique over both tables, since a CD and a FAT volume with the same letter
  // would have the same root.
  for (const auto& c : cds_)
    if (c->letter == letter) return std::string("drive ") + letter + ": has an image already";
  auto a = std::make_unique<Attached>();
  a->letter = letter;
  a->file = file;
  a->partition = partition;
  a->root = std::string("image:") + letter;
  // The resolved path is what the checks below compare, so one image reached by two names is still
  // seen as one file.
  if (int err = inner_.RealPath(file, a->real)) return Why(file, err);
  HostStat st;
  if (int err = inner_.Stat(a->real, st)) return Why(file, err);
  if (st.type != host::HostType::kFile) return file + ": not a disk image file";
  CdProbe cd;
  if (std::string why = ProbeCd(inner_, a->real, st.size, file, cd); !why.empty()) return why;
  if (cd.cd) {
    // Tells the caller of a protection it did not ask for; with `readonly` set there is nothing to
    // tell.
    write_protected = !readonly;
    return AttachCd(letter, file, cd, partition, root);
  }
  // Another partition of an image already attached (C: and D: on one hard
  // disk, as DOS gives them) shares that opening and its locks: a second
  // opening would find the image locked by the first.
  Attached* same = nullptr;
  // Only the entry that is not shared is taken, the one that went through LockImage. A third
  // partition therefore duplicates the first opening, not the second.
  for (const auto& other : volumes_)
    if (other->real == a->real && !other->shared) same = other.get();
  int fd = -1;
  int err = 0;
  if (same) {
    // A duplicate can do no more than the opening it came from. If C: was attached read-only, D:
    // on the same image is too, and write_protected reports it when `readonly` was not asked for.
    a->write = same->write && !readonly;
    a->shared = true;
    err = inner_.Dup(same->vol->fd(), fd);
  } else {
    a->write = !readonly && st.owner_write;
    err = inner_.Open(a->real, a->write ? OpenMode::kReadWrite : OpenMode::kRead, fd);
    // The owner's write bit does not settle it: a read-only mount, for one, still refuses with
    // EROFS. Such an image is attached for reading instead of being turned down.
    if (a->write && (err == EACCES || err == EPERM || err == EROFS)) {
      a->write = false;
      err = inner_.Open(a->real, OpenMode::kRead, fd);
    }
  }
  if (err) return Why(file, err);
  write_protected = !readonly && !a->write;
  Geometry geo;
  std::string why = locate_(inner_, fd, st.size, file, partition, geo);
  // Compares offsets, not partition numbers, because partition 0 means the first FAT partition
  // found. If that is number 1, asking for 0 and then 1 gives the same offset, and two Volume
  // objects would each keep their own changes to one FAT.
  for (const auto& other : volumes_)
    if (why.empty() && other->real == a->real && other->vol->geometry().offset == geo.offset)
      why = file + ": that volume is drive " + std::string(1, other->letter) + ": already";
  if (!why.empty()) {
    inner_.Close(fd);
    return why;
  }
  a->vol = std::make_unique<Volume>(inner_, letter, a->real, fd, geo, !a->write);
  // The locks come before Load, so that the FAT is read only after another program's hold on the
  // image would have been noticed.
  if (!a->shared) why = LockImage(*a);
  if (why.empty()) {
    if (int e = a->vol->Load(geo))
      why = file + ": the volume's FAT cannot be read: " + std::strerror(e);
  }
  // From here a failure has to undo the lock as well as the descriptor, and the unlock needs the
  // descriptor still open.
  if (!why.empty()) {
    if (a->locked) inner_.LockImage(fd, false, a->write);
    inner_.Close(fd);
    return why;
  }
  root = a->root;
  volumes_.push_back(std::move(a));
  return {};
}

// Attach has already checked the letter and resolved the file. The entry joins cds_ only once
// CdVolume::Open succeeds, so a refusal leaves nothing behind.
std::string ImageFs::AttachCd(char letter, const std::string& file, const CdProbe& probe,
                              int partition, std::string& root) {
  if (partition != 0) return file + ": partition= is for a disk image, not a CD image";
  auto c = std::make_unique<Cd>();
  c->letter = letter;
  c->root = std::string("image:") + letter;
  if (std::string why = CdVolume::Open(letter, probe.path, file, probe.format, c->vol);
      !why.empty())
    return why;
  root = c->root;
  cds_.push_back(std::move(c));
  return {};
}

bool ImageFs::IsCd(const std::string& root) const {
  for (const auto& c : cds_)
    if (c->root == root) return true;
  return false;
}

// Searches the FAT volumes alone, so a CD image's root answers false. `file` receives the resolved
// path, not the one given to Attach.
bool ImageFs::Describe(const std::string& root, std::string& file, int64_t& offset) const {
  for (const auto& a : volumes_)
    if (a->root == root) {
      file = a->real;
      offset = a->vol->geometry().offset;
      return true;
    }
  return false;
}

// Looks at the prefix alone: a path with a ".." part still counts as on the image, and is not
// handed to the host.
bool ImageFs::OnImage(const std::string& path) const {
  for (const auto& a : volumes_)
    if (path == a->root || path.starts_with(a->root + "/")) return true;
  for (const auto& c : cds_)
    if (path == c->root || path.starts_with(c->root + "/")) return true;
  return false;
}

// A malformed path on an image still returns its volume, with `ok` false, so the caller can refuse
// it instead of taking it for a host path. `ok` is set to true first because Below only ever
// clears it.
ImageFs::Attached* ImageFs::VolumeOf(const std::string& path, std::vector<std::string>& parts,
                                     bool& ok) {
  ok = true;
  parts.clear();
  for (auto& a : volumes_)
    if (Below(a->root, path, parts, ok)) return a.get();
  return nullptr;
}

ImageFs::Cd* ImageFs::CdOf(const std::string& path, std::vector<std::string>& parts, bool& ok) {
  ok = true;
  parts.clear();
  for (auto& c : cds_)
    if (Below(c->root, path, parts, ok)) return c.get();
  return nullptr;
}

// Null means the number is not an open image descriptor, and callers then pass it to the host. The
// pointer holds until that descriptor is closed.
ImageFs::Handle* ImageFs::HandleOf(int fd) {
  auto it = handles_.find(fd);
  return it == handles_.end() ? nullptr : it->second.get();
}

// An error does not stop the loop: the remaining volumes are still committed and released, and the
// first error is the one returned.
std::string ImageFs::Release() {
  std::string why;
  for (auto& a : volumes_) {
    if (a->released) continue;
    if (int err = a->vol->Commit(); err != 0 && why.empty()) why = Why(a->file, err);
    if (a->locked) inner_.LockImage(a->vol->fd(), false, a->write);
    a->locked = false;
    a->vol->Forget();
    a->released = true;
  }
  return why;
}

std::string ImageFs::Resume() {
  std::string why;
  for (auto& a : volumes_) {
    if (!a->released) continue;
    // A shared volume takes no lock itself. The opening it duplicates was attached earlier, so it
    // stands earlier in volumes_ and has been through this loop already.
    std::string w = a->shared ? std::string() : LockImage(*a);
    HostStat st;
    Geometry geo;
    // The size and the volume's place are worked out again, as the program may have resized or
    // repartitioned the image.
    if (w.empty()) {
      if (int err = inner_.Fstat(a->vol->fd(), st)) w = Why(a->file, err);
    }
    if (w.empty()) w = locate_(inner_, a->vol->fd(), st.size, a->file, a->partition, geo);
    if (w.empty()) {
      if (int err = a->vol->Load(geo))
        w = a->file + ": the volume's FAT cannot be read: " + std::strerror(err);
    }
    // A volume that fails stays released and goes on answering EIO; a later Resume tries it again.
    a->released = !w.empty();
    if (why.empty()) why = w;
  }
  return why;
}

// Tries every volume that is not released, even after an error, and returns the first error.
int ImageFs::Flush() {
  int first = 0;
  for (auto& a : volumes_) {
    if (a->released) continue;
    if (int err = a->vol->Commit(); err != 0 && first == 0) first = err;
  }
  return first;
}

// A volume that is released answers nothing until it is resumed.
#define QI_ON_IMAGE(path, parts, a)                \
  std::vector<std::string> parts;                  \
  bool parts##_ok = true;                          \
  Attached* a = VolumeOf(path, parts, parts##_ok); \
  if (a != nullptr && (!parts##_ok || a->released)) return a->released ? EIO : ENOENT;

// A path on a CD image: `c` and its parts, or null.
#define QI_ON_CD(path, parts, c)         \
  std::vector<std::string> parts;        \
  bool parts##_ok = true;                \
  Cd* c = CdOf(path, parts, parts##_ok); \
  if (c != nullptr && !parts##_ok) return ENOENT;

// The pattern of the calls by path: each macro may return from the function itself, and leaves
// null when the path is not its kind. The macros declare variables, so each use in one function
// needs names of its own. What neither claims goes to the host.
int ImageFs::List(const std::string& dir, std::vector<HostEntry>& out) {
  QI_ON_CD(dir, cd_parts, c);
  if (c) return c->vol->List(cd_parts, out);
  QI_ON_IMAGE(dir, parts, a);
  if (!a) return inner_.List(dir, out);
  return a->vol->List(parts, out);
}

int ImageFs::Stat(const std::string& path, HostStat& out) {
  QI_ON_CD(path, cd_parts, c);
  if (c) return c->vol->Stat(cd_parts, out);
  QI_ON_IMAGE(path, parts, a);
  if (!a) return inner_.Stat(path, out);
  return a->vol->Stat(parts, out);
}

int ImageFs::ListStat(const std::string& dir, std::vector<HostEntry>& out, HostStat& st) {
  QI_ON_CD(dir, cd_parts, c);
  if (c) return ENOSYS;  // from memory: the two calls cost nothing
  QI_ON_IMAGE(dir, parts, a);
  if (!a) return inner_.ListStat(dir, out, st);
  return ENOSYS;
}
// On an image this answers as Stat does: a FAT directory has no symbolic links to tell apart.
int ImageFs::Lstat(const std::string& path, HostStat& out) {
  QI_ON_CD(path, cd_parts, c);
  if (c) return c->vol->Stat(cd_parts, out);
  QI_ON_IMAGE(path, parts, a);
  if (!a) return inner_.Lstat(path, out);
  return a->vol->Stat(parts, out);
}

// The result is the directory's own error, and errs holds one per name. A missing name therefore
// sets its errs entry to ENOENT while the call still returns 0.
int ImageFs::LstatIn(const std::string& dir, const std::vector<std::string>& names,
                     std::vector<HostStat>& out, std::vector<int>& errs) {
  // The directory's volume and parts, found once: each name is one part
  // more below them.
  std::vector<std::string> parts;
  bool ok = true;
  Cd* c = CdOf(dir, parts, ok);
  Attached* a = c != nullptr ? nullptr : VolumeOf(dir, parts, ok);
  if (c == nullptr && a == nullptr) return inner_.LstatIn(dir, names, out, errs);
  // Captures `parts` by reference, so what it looks up follows the names pushed and popped below.
  auto stat = [&](HostStat& st) {
    return c != nullptr ? c->vol->Stat(parts, st) : a->vol->Stat(parts, st);
  };
  out.assign(names.size(), HostStat{});
  errs.assign(names.size(), 0);
  HostStat st;
  // The same precedence as the macro: a released volume gives EIO before a bad path gives ENOENT.
  int err = a != nullptr && a->released ? EIO : !ok ? ENOENT : stat(st);
  if (err == 0 && st.type != host::HostType::kDir) err = ENOTDIR;
  for (size_t i = 0; i < names.size(); ++i) {
    if (err != 0 || !host::IsEntryName(names[i])) {
      errs[i] = err != 0 ? err : ENOENT;
      continue;
    }
    parts.push_back(names[i]);
    errs[i] = stat(out[i]);
    // Without this the next name would be looked up below the last: A and B in GAMES would become
    // GAMES/A and GAMES/A/B.
    parts.pop_back();
  }
  return err;
}

int ImageFs::Fstat(int fd, HostStat& out) {
  Handle* h = HandleOf(fd);
  if (!h) return inner_.Fstat(fd, out);
  if (h->cd) return h->cd->vol->Fstat(*h->c, out);
  return h->a->vol->Fstat(*h->f, out);
}

// An image path is its own resolved form, returned as given once Stat finds it; `out` is left
// alone on an error.
int ImageFs::RealPath(const std::string& path, std::string& out) {
  if (!OnImage(path)) return inner_.RealPath(path, out);
  HostStat st;
  if (int err = Stat(path, st)) return err;
  out = path;
  return 0;
}

int ImageFs::Open(const std::string& path, OpenMode mode, int& fd) {
  QI_ON_CD(path, cd_parts, c);
  QI_ON_IMAGE(path, parts, a);
  if (!a && !c) return inner_.Open(path, mode, fd);
  auto h = std::make_unique<Handle>();
  if (c) {
    h->cd = c;
    if (int err = c->vol->Open(cd_parts, mode, h->c)) return err;
    // A number is used up only after the volume has opened the file. next_fd_ only counts up, so a
    // closed descriptor's number is not handed out again by the next Open.
    fd = next_fd_++;
    handles_.emplace(fd, std::move(h));
    return 0;
  }
  h->a = a;
  if (int err = a->vol->Open(parts, mode, h->f)) return err;
  fd = next_fd_++;
  handles_.emplace(fd, std::move(h));
  return 0;
}

int ImageFs::Read(int fd, void* buf, size_t count, size_t& done) {
  Handle* h = HandleOf(fd);
  if (!h) return inner_.Read(fd, buf, count, done);
  if (h->cd) return h->cd->vol->Read(*h->c, buf, count, done);
  return h->a->vol->Read(*h->f, buf, count, done);
}

int ImageFs::Write(int fd, const void* buf, size_t count, size_t& done) {
  Handle* h = HandleOf(fd);
  if (!h) return inner_.Write(fd, buf, count, done);
  if (h->cd) {  // opened for reading alone
    done = 0;
    return EBADF;
  }
  return h->a->vol->Write(*h->f, buf, count, done);
}

int ImageFs::Seek(int fd, int64_t offset, int64_t& pos) {
  Handle* h = HandleOf(fd);
  if (!h) return inner_.Seek(fd, offset, pos);
  // The offset is absolute and is not checked against the file's size. The position is in the
  // shared file object, so it moves for every duplicate of this descriptor.
  if (offset < 0) return EINVAL;
  (h->cd ? h->c->pos : h->f->pos) = pos = offset;
  return 0;
}

int ImageFs::Truncate(int fd, int64_t size) {
  Handle* h = HandleOf(fd);
  if (!h) return inner_.Truncate(fd, size);
  if (h->cd) return EBADF;
  return h->a->vol->Truncate(*h->f, size);
}

int ImageFs::Close(int fd) {
  auto it = handles_.find(fd);
  if (it == handles_.end()) return inner_.Close(fd);
  if (it->second->cd) {
    handles_.erase(it);
    return 0;
  }
  // Both are taken out before erase destroys the handle. With two descriptors as the only holders,
  // the first Close counts 2 here (this copy and the other handle) and leaves the file open; the
  // second counts 1 and closes it in the volume.
  std::shared_ptr<OpenFile> f = std::move(it->second->f);
  Attached* a = it->second->a;
  handles_.erase(it);
  if (f.use_count() == 1) a->vol->Close(*f);  // its last descriptor
  return 0;
}

int ImageFs::Mkdir(const std::string& path) {
  QI_ON_CD(path, cd_parts, c);
  if (c) return EROFS;
  QI_ON_IMAGE(path, parts, a);
  if (!a) return inner_.Mkdir(path);
  return a->vol->Mkdir(parts);
}

int ImageFs::Unlink(const std::string& path) {
  QI_ON_CD(path, cd_parts, c);
  if (c) return EROFS;
  QI_ON_IMAGE(path, parts, a);
  if (!a) return inner_.Unlink(path);
  return a->vol->Unlink(parts);
}

int ImageFs::Rename(const std::string& from, const std::string& to, bool replace) {
  QI_ON_CD(from, from_cd, c);
  QI_ON_CD(to, to_cd, d);
  // Within one CD the rename is refused as read-only; with a CD on just one side, or two CDs, it
  // is a move between file systems.
  if (c || d) return c == d ? EROFS : EXDEV;
  QI_ON_IMAGE(from, from_parts, a);
  QI_ON_IMAGE(to, to_parts, b);
  if (!a && !b) return inner_.Rename(from, to, replace);
  // Two partitions of one image are separate entries, so a move from C: to D: gets EXDEV as well.
  if (a != b) return EXDEV;  // between an image and the host, or two images
  return a->vol->Rename(from_parts, to_parts, replace);
}

// From a host file into an image, the host's kernel copies into the
// clusters (the installation's copy from a CD or folder); out of an image,
// or between images, the caller copies through a buffer.
int ImageFs::CopyRange(int fd_in, int fd_out, size_t count, size_t& done) {
  done = 0;
  Handle* out = HandleOf(fd_out);
  // An image source is refused whatever the destination is, with `done` at 0. Past this line fd_in
  // is a descriptor of the host.
  if (HandleOf(fd_in)) return ENOSYS;
  if (!out) return inner_.CopyRange(fd_in, fd_out, count, done);
  return out->a->vol->CopyIn(*out->f, fd_in, count, done);
}

// The whole image is this run's under its own locks.
int ImageFs::Lock(int fd) { return HandleOf(fd) ? 0 : inner_.Lock(fd); }

int ImageFs::Dup(int fd, int& out) {
  Handle* h = HandleOf(fd);
  if (!h) return inner_.Dup(fd, out);
  // Copies the pointers, not the file, so both descriptors read, write and seek through one
  // position.
  auto copy = std::make_unique<Handle>(*h);
  out = next_fd_++;
  handles_.emplace(out, std::move(copy));
  return 0;
}

// The host interface's call on a descriptor; the images' own locks go through the overload that
// takes an Attached.
int ImageFs::LockImage(int fd, bool take, bool write) {
  return HandleOf(fd) ? ENOSYS : inner_.LockImage(fd, take, write);
}

int ImageFs::Fsync(int fd) {
  Handle* h = HandleOf(fd);
  if (!h) return inner_.Fsync(fd);
  if (h->cd) return 0;  // nothing was written
  // Checked before Commit, whose success would speak for the volume and not for this file.
  if (h->f->stale) return EIO;
  return h->a->vol->Commit();
}

// Commits the whole volume. The path only selects it and is not looked up, so a directory that
// does not exist is no error here.
int ImageFs::SyncDir(const std::string& dir) {
  QI_ON_CD(dir, cd_parts, c);
  if (c) return 0;
  QI_ON_IMAGE(dir, parts, a);
  if (!a) return inner_.SyncDir(dir);
  return a->vol->Commit();
}

// Reaches only the volume that holds `path`; another partition of the same image is committed
// separately.
int ImageFs::SyncFs(const std::string& path) {
  QI_ON_CD(path, cd_parts, c);
  if (c) return 0;
  QI_ON_IMAGE(path, parts, a);
  if (!a) return inner_.SyncFs(path);
  return a->vol->Commit();
}

// An image root is no path of the host's, so it is not passed on.
void ImageFs::ConfineBelow(const std::string& root) {
  if (!OnImage(root)) inner_.ConfineBelow(root);
}

// Image stamps are exact: what the host says holds for the rest.
bool ImageFs::ListingsReusable() const { return inner_.ListingsReusable(); }

}  // namespace image
