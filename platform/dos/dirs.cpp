// The current directory of a drive, changing it, making a directory, and
// making a directory's entries reach the disk.
#include <cerrno>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "platform/dos/dos.h"
#include "platform/dos/dospath.h"
#include "platform/dos/impl.h"
#include "platform/host/hostfs.h"

namespace dos {

std::string System::GetDir(uint8_t drive) {
  char letter = drive == 0 ? current_drive_ : static_cast<char>('A' + drive - 1);
  std::string root = std::string(1, letter) + ":\\";
  result_ = drive > 26 ? uint16_t{kInvalidDrive} : impl_->DriveError(letter, false);
  if (result_ != kOk) return root;
  const Drive& d = impl_->DriveOf(letter);
  return root + JoinParts(d.cwd, d.cwd.size());
}

void System::ChDir(std::string_view path) { result_ = impl_->ChDir(path); }

uint16_t System::Impl::ChDir(std::string_view path) {
  if (path.size() > kMaxPathInput) return kPathNotFound;
  PathSplit split = SplitPath(path);
  if (split.drive != 0) {
    // As Pascal's ChDir: the drive is selected first, and stays selected
    // even when the directory change that follows fails.
    if (uint16_t e = DriveError(split.drive, false)) return e;
    sys.current_drive_ = split.drive;
    if (path.size() == 2) return kOk;
  }
  if (path.empty()) return kPathNotFound;
  DosName n = Name(path, false);
  // The change-directory call knows one error only (a drive that is not
  // ready aside).
  if (n.error) return n.error == kDriveNotReady ? kDriveNotReady : kPathNotFound;
  // "C:\GAMES\" fails as it does in DOS; only a root may end in a backslash.
  if (n.canon.trailing_separator ||
      JoinedLength(n.canon.parts, n.canon.parts.size()) > kMaxDirPath)
    return kPathNotFound;
  // A directory that its parent's listing shows is changed into without a
  // stat of its own: the next call that looks there checks it.
  HostLookup h = Lookup(n, false);
  if (h.error || !h.exists || h.st.type != HostType::kDir) return kPathNotFound;
  DriveOf(n.drive).cwd = std::move(n.canon.parts);
  return kOk;
}

void System::MkDir(std::string_view path) { result_ = impl_->MkDir(path); }

uint16_t System::Impl::MkDir(std::string_view path) {
  DosName n = Name(path, false);
  if (n.error) return n.error;
  if (n.canon.parts.empty()) return kAccessDenied;  // the root is always there
  if (n.canon.trailing_separator ||
      JoinedLength(n.canon.parts, n.canon.parts.size()) > kMaxDirPath)
    return kPathNotFound;
  HostLookup h = Lookup(n);
  if (h.error) return h.error;
  if (h.exists) return kAccessDenied;  // a file or a directory of that name
  if (DriveOf(n.drive).readonly) return kWriteProtected;
  int err = sys.fs_.Mkdir(h.host_path);
  Made(h.host_path, HostType::kDir, err);
  return err == ENOENT ? uint16_t{kPathNotFound} : HostLookupError(err);
}

void System::SyncDir(std::string_view dir) { result_ = impl_->SyncHost(dir, false); }
void System::SyncDrive(std::string_view dir) { result_ = impl_->SyncHost(dir, true); }

uint16_t System::Impl::SyncHost(std::string_view dir, bool whole_drive) {
  DosName n = Name(dir, false);
  if (n.error) return n.error;
  auto sync = [&](const std::string& host_path) {
    return whole_drive ? sys.fs_.SyncFs(host_path) : sys.fs_.SyncDir(host_path);
  };
  if (n.canon.parts.empty()) {
    // The drive's own folder needs no lookup: the sync opens it as a
    // directory, following no link, and fails when it is not one (gone, or
    // swapped for a link or a file).
    int err = sync(DriveOf(n.drive).root);
    return err == ENOENT || err == ENOTDIR || err == ELOOP ? uint16_t{kPathNotFound}
                                                           : HostWriteError(err);
  }
  HostLookup h = Lookup(n);
  if (h.error) return h.error;
  if (!h.exists || h.st.type != HostType::kDir) return kPathNotFound;
  return HostWriteError(sync(h.host_path));
}

}  // namespace dos
