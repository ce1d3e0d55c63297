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
  if (drive > 26) {
    result_ = kInvalidDrive;
    return root;
  }
  if (uint16_t e = impl_->DriveError(letter, false)) {
    result_ = e;
    return root;
  }
  result_ = kOk;
  const Drive& d = impl_->DriveOf(letter);
  return root + JoinParts(d.cwd, d.cwd.size());
}

void System::ChDir(std::string_view path) {
  if (path.size() > kMaxPathInput) {
    result_ = kPathNotFound;
    return;
  }
  PathSplit split = SplitPath(path);
  if (split.drive != 0) {
    // As Pascal's ChDir: the drive is selected first, and stays selected
    // even when the directory change that follows fails.
    if (uint16_t e = impl_->DriveError(split.drive, false)) {
      result_ = e;
      return;
    }
    current_drive_ = split.drive;
    if (path.size() == 2) {
      result_ = kOk;
      return;
    }
  }
  if (path.empty()) {
    result_ = kPathNotFound;
    return;
  }
  DosName n = impl_->Name(path, false);
  if (n.error) {
    // The change-directory call knows one error only (a drive that is not
    // ready aside).
    result_ = n.error == kDriveNotReady ? kDriveNotReady : kPathNotFound;
    return;
  }
  // "C:\GAMES\" fails as it does in DOS; only a root may end in a backslash.
  if (n.canon.trailing_separator ||
      JoinParts(n.canon.parts, n.canon.parts.size()).size() > kMaxDirPath) {
    result_ = kPathNotFound;
    return;
  }
  // A directory that its parent's listing shows is changed into without a
  // stat of its own: the next call that looks there checks it.
  HostLookup h = impl_->Lookup(n, false);
  if (h.error || !h.exists || h.st.type != HostType::kDir) {
    result_ = kPathNotFound;
    return;
  }
  impl_->DriveOf(n.drive).cwd = std::move(n.canon.parts);
  result_ = kOk;
}

void System::MkDir(std::string_view path) {
  DosName n = impl_->Name(path, false);
  if (n.error) {
    result_ = n.error;
    return;
  }
  if (n.canon.parts.empty()) {
    result_ = kAccessDenied;  // the root is always there
    return;
  }
  if (n.canon.trailing_separator ||
      JoinParts(n.canon.parts, n.canon.parts.size()).size() > kMaxDirPath) {
    result_ = kPathNotFound;
    return;
  }
  HostLookup h = impl_->Lookup(n);
  if (h.error) {
    result_ = h.error;
    return;
  }
  if (h.exists) {
    result_ = kAccessDenied;  // a file or a directory of that name
    return;
  }
  if (impl_->DriveOf(n.drive).readonly) {
    result_ = kWriteProtected;
    return;
  }
  int err = fs_.Mkdir(h.host_path);
  impl_->Made(h.host_path, HostType::kDir, err);
  result_ = err == ENOENT ? uint16_t{kPathNotFound} : HostLookupError(err);
}

void System::SyncDir(std::string_view dir) { SyncHost(dir, false); }
void System::SyncDrive(std::string_view dir) { SyncHost(dir, true); }

void System::SyncHost(std::string_view dir, bool whole_drive) {
  DosName n = impl_->Name(dir, false);
  if (n.error) {
    result_ = n.error;
    return;
  }
  auto sync = [&](const std::string& host_path) {
    return whole_drive ? fs_.SyncFs(host_path) : fs_.SyncDir(host_path);
  };
  if (n.canon.parts.empty()) {
    // The drive's own folder needs no lookup: the sync opens it as a
    // directory, following no link, and fails when it is not one (gone, or
    // swapped for a link or a file).
    int err = sync(impl_->DriveOf(n.drive).root);
    result_ = err == ENOENT || err == ENOTDIR || err == ELOOP ? uint16_t{kPathNotFound}
                                                              : HostWriteError(err);
    return;
  }
  HostLookup h = impl_->Lookup(n);
  if (h.error) {
    result_ = h.error;
    return;
  }
  if (!h.exists || h.st.type != HostType::kDir) {
    result_ = kPathNotFound;
    return;
  }
  result_ = HostWriteError(sync(h.host_path));
}

}  // namespace dos
