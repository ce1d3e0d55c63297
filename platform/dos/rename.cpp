// Renaming a file (DOS function 56h), with an optional replacing form that
// swaps a new copy in for an existing file in one host step.
#include <algorithm>
#include <cerrno>

#include "platform/dos/dos.h"
#include "platform/dos/impl.h"

namespace dos {

void System::Rename(std::string_view from, std::string_view to, bool replace) {
  DosName src = impl_->Name(from, false);
  if (src.error) {
    result_ = src.error;
    return;
  }
  if (src.canon.trailing_separator || src.canon.parts.empty()) {
    result_ = kPathNotFound;
    return;
  }
  // Both names are looked up in this one call: a directory on the way of
  // both is checked once.
  Impl::OneCall call(*impl_);
  HostLookup hs = impl_->Lookup(src);
  if (hs.error) {
    result_ = hs.error;
    return;
  }
  if (!hs.exists) {
    result_ = kFileNotFound;
    return;
  }
  // Only files are renamed here; nothing needs to move a directory.
  if (hs.st.type != HostType::kFile) {
    result_ = kAccessDenied;
    return;
  }

  DosName dst = impl_->Name(to, false);
  if (dst.error) {
    result_ = dst.error;
    return;
  }
  if (dst.canon.trailing_separator || dst.canon.parts.empty()) {
    result_ = kPathNotFound;
    return;
  }
  if (dst.drive != src.drive) {
    result_ = kNotSameDevice;
    return;
  }
  HostLookup hd = impl_->Lookup(dst);
  if (hd.error) {
    result_ = hd.error;
    return;
  }
  if (hd.exists) {
    // The same directory entry under another spelling: replacing it with
    // itself is nothing to do.
    if (replace && hd.entry_path == hs.entry_path) {
      result_ = kOk;
      return;
    }
    // A second name of the same file (a link or a hard link): rename(2)
    // would either do nothing or leave a link that points at itself, and
    // the file would be gone. Refused.
    const bool same_file = hd.st.dev == hs.st.dev && hd.st.ino == hs.st.ino;
    // Only what Rewrite could cut is replaced: a writable file that no
    // handle in the table reads.
    if (!replace || same_file || hd.st.type != HostType::kFile || !hd.st.owner_write ||
        impl_->IsOpen(hd.st.dev, hd.st.ino)) {
      result_ = kAccessDenied;
      return;
    }
  }
  Drive& d = impl_->DriveOf(src.drive);
  if (d.readonly) {
    result_ = kWriteProtected;
    return;
  }
  // A link on the drive is renamed or replaced as an entry of its own, as
  // Erase removes it; the file it leads to stays where it is. A name that
  // DOS does not see (an off-drive link, a FIFO) is never replaced: the host
  // call is told to replace only when DOS found a file there.
  const std::string& target = hd.exists ? hd.entry_path : hd.host_path;
  int err = fs_.Rename(hs.entry_path, target, hd.exists);
  impl_->Moved(hs.entry_path, target, hd.exists,
               hs.entry_path != hs.host_path ? HostType::kSymlink : HostType::kFile, err);
  if (err == EXDEV) {
    // Both names on one drive, but on two host file systems (a mount point
    // inside the drive's directory).
    result_ = kNotSameDevice;
    return;
  }
  result_ = HostLookupError(err);
  if (err == 0 && hd.exists && hd.entry_path == hd.host_path && d.capacity >= 0)
    d.used = std::max<int64_t>(0, d.used - hd.st.size);
}

}  // namespace dos
