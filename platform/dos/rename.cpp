// Renaming a file (DOS function 56h), with an optional replacing form that
// swaps a new copy in for an existing file in one host step.
#include <algorithm>
#include <cerrno>

#include "platform/dos/dos.h"
#include "platform/dos/impl.h"

namespace dos {
namespace {

// Either name of a rename: a file's path, neither a directory's (ending in
// a backslash) nor a root.
uint16_t CheckName(const DosName& n) {
  if (n.error) return n.error;
  if (n.canon.trailing_separator || n.canon.parts.empty()) return kPathNotFound;
  return kOk;
}

// The source found on the host: only files are renamed here; nothing needs
// to move a directory.
uint16_t CheckSource(const HostLookup& hs) {
  if (hs.error) return hs.error;
  if (!hs.exists) return kFileNotFound;
  if (hs.st.type != HostType::kFile) return kAccessDenied;
  return kOk;
}

// An existing target `hd` of the source `hs`: replaced only with `replace`,
// and only what Rewrite could cut, a writable file that no handle in the
// table reads (`open` tells whether one does).
uint16_t CheckReplace(const HostLookup& hs, const HostLookup& hd, bool replace, bool open) {
  // A second name of the same file (a link or a hard link): rename(2) would
  // either do nothing or leave a link that points at itself, and the file
  // would be gone. Refused.
  const bool same_file = hd.st.dev == hs.st.dev && hd.st.ino == hs.st.ino;
  if (!replace || same_file || hd.st.type != HostType::kFile || !hd.st.owner_write || open)
    return kAccessDenied;
  return kOk;
}

}  // namespace

void System::Rename(std::string_view from, std::string_view to, bool replace) {
  result_ = impl_->Rename(from, to, replace);
}

uint16_t System::Impl::Rename(std::string_view from, std::string_view to, bool replace) {
  DosName src = Name(from, false);
  if (uint16_t e = CheckName(src)) return e;
  // Both names are looked up in this one call: a directory on the way of
  // both is checked once.
  OneCall call(*this);
  HostLookup hs = Lookup(src);
  if (uint16_t e = CheckSource(hs)) return e;

  DosName dst = Name(to, false);
  if (uint16_t e = CheckName(dst)) return e;
  if (dst.drive != src.drive) return kNotSameDevice;
  HostLookup hd = Lookup(dst);
  if (hd.error) return hd.error;
  if (hd.exists) {
    // The same directory entry under another spelling: replacing it with
    // itself is nothing to do.
    if (replace && hd.entry_path == hs.entry_path) return kOk;
    if (uint16_t e = CheckReplace(hs, hd, replace, IsOpen(hd.st.dev, hd.st.ino))) return e;
  }
  Drive& d = DriveOf(src.drive);
  if (d.readonly) return kWriteProtected;
  return MoveEntry(d, hs, hd);
}

uint16_t System::Impl::MoveEntry(Drive& d, const HostLookup& hs, const HostLookup& hd) {
  // A link on the drive is renamed or replaced as an entry of its own, as
  // Erase removes it; the file it leads to stays where it is. A name that
  // DOS does not see (an off-drive link, a FIFO) is never replaced: the host
  // call is told to replace only when DOS found a file there.
  const std::string& target = hd.exists ? hd.entry_path : hd.host_path;
  int err = sys.fs_.Rename(hs.entry_path, target, hd.exists);
  Moved(hs.entry_path, target, hd.exists,
        hs.entry_path != hs.host_path ? HostType::kSymlink : HostType::kFile, err);
  // Both names on one drive, but on two host file systems (a mount point
  // inside the drive's directory).
  if (err == EXDEV) return kNotSameDevice;
  if (err == 0 && hd.exists && hd.entry_path == hd.host_path && d.capacity >= 0)
    d.used = std::max<int64_t>(0, d.used - hd.st.size);
  return HostLookupError(err);
}

}  // namespace dos
