// Scratch files between runs: the mark of a scratch file in use, and the
// removal of the ones that runs which did not finish left behind.
//
// A run that is killed (SIGKILL, a power cut) cannot remove its scratch
// file, so the next run does, in the directories it writes. What tells a
// left file from one a live run is writing is the mark: an exclusive flock
// on the file, taken by its creator right after the creation and held until
// the file has its final name or is gone. The lock dies with the process
// that holds it, however that process ends.
//
// The one moment without a mark is between the creation and the lock. A
// cleaner that meets the file then can take the lock itself and remove the
// file. The creator closes that gap on its side: once it holds the lock, it
// looks at its file again, and a file that has lost its name (its link
// count is 0) or whose lock another holds is given up for another name.
// The cleaner, for its part, removes a name only while it holds the lock of
// the very file under that name: it locks the file it opened, then checks
// that the name still leads to it. No one but a holder of the lock renames
// or removes a marked scratch file, so the name cannot change in between.
// Creations are exclusive (never of a file that is there), so no two runs
// ever share one scratch file.
#include <algorithm>
#include <cerrno>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos/dos.h"
#include "platform/dos/impl.h"
#include "platform/host/hostfs.h"

namespace dos {
namespace {

// QI, six digits and .TMP, in any case: the names of the layer's scratch
// files and of nothing else.
bool IsScratchName(const std::string& name) {
  if (name.size() != 12) return false;
  auto is = [&](size_t i, char upper) { return (name[i] & ~0x20) == upper; };
  for (size_t i = 2; i < 8; ++i)
    if (name[i] < '0' || name[i] > '9') return false;
  return is(0, 'Q') && is(1, 'I') && name[8] == '.' && is(9, 'T') && is(10, 'M') && is(11, 'P');
}

// The file `name` of the directory named `dir` by the caller, as a message
// names it.
std::string NameIn(std::string_view dir, const std::string& name) {
  if (dir.empty()) return name;
  std::string path(dir);
  if (path.back() != '\\' && path.back() != ':') path += '\\';
  return path + name;
}

}  // namespace

void ScratchHold::Release() {
  if (fd_ < 0) return;
  // Only the lock goes with this descriptor: the file's data went through
  // (and was closed by) its own handle.
  [[maybe_unused]] int err = fs_->Close(fd_);
  fd_ = -1;
}

uint16_t System::Impl::MarkScratch(int fd, ScratchHold& hold) {
  hold.Release();
  int second = -1;
  if (sys.fs_.Dup(fd, second) != 0) return kOk;  // no descriptor to spare: unmarked
  int err = sys.fs_.Lock(second);
  if (err == 0) {
    hold.fs_ = &sys.fs_;
    hold.fd_ = second;
    return kOk;
  }
  sys.fs_.Close(second);
  // Any other answer is a host that cannot lock: the file stays unmarked,
  // and no cleaner on that host can see a mark either, so none removes it.
  return err == EWOULDBLOCK ? uint16_t{kSharingViolation} : uint16_t{kOk};
}

void System::CreateScratch(File& f, std::string_view path, ScratchHold& hold) {
  Close(f);
  result_ = impl_->Open(path, Impl::Purpose::kScratch, 2, SlotKind::kByte, f.handle, &hold);
}

void System::CreateScratch(Text& t, std::string_view path, ScratchHold& hold) {
  Close(t);
  result_ = impl_->Open(path, Impl::Purpose::kScratch, 1, SlotKind::kTextOut, t.handle, &hold);
}

bool System::Impl::RemoveIfLeft(Drive& d, const std::string& dir, const std::string& name) {
  const std::string path = JoinPath(dir, name);
  HostFs& fs = sys.fs_;
  int fd = -1;
  // Opened for reading only, following no link, without waiting on a FIFO.
  if (fs.Open(path, OpenMode::kRead, fd) != 0) return false;
  HostStat st, now;
  // A file that a run marks (this one's own too: the lock belongs to the
  // other opening) is in use. A read-only one was kept on purpose.
  const bool left = fs.Fstat(fd, st) == 0 && st.type == HostType::kFile && st.owner_write &&
                    !IsOpen(st.dev, st.ino) && fs.Lock(fd) == 0 &&
                    // Still the file under that name, now that it is locked.
                    fs.Lstat(path, now) == 0 && now.type == HostType::kFile && now.dev == st.dev &&
                    now.ino == st.ino;
  int err = left ? fs.Unlink(path) : -1;
  if (left) Removed(path, err);
  fs.Close(fd);
  if (err != 0) return false;
  if (d.capacity >= 0) d.used = std::max<int64_t>(0, d.used - st.size);
  return true;
}

void System::RemoveLeftScratch(std::string_view dir) {
  DosName n = impl_->Name(dir.empty() ? std::string_view(".") : dir, false);
  if (n.error) return;
  Drive& d = impl_->DriveOf(n.drive);
  if (d.readonly) return;
  Impl::OneCall call(*impl_);
  n.canon.trailing_separator = false;  // "C:\QUORVANE\" names the directory too
  HostLookup h = impl_->Lookup(n);
  if (h.error || !h.exists || h.st.type != HostType::kDir) return;
  int err = 0;
  std::shared_ptr<const Listing> listing = impl_->ListDir(h.host_path, &h.st, err);
  if (!listing) return;
  // Only the names: removing changes the listing.
  std::vector<std::pair<std::string, std::string>> found;  // host name, DOS name
  for (const ListedEntry& e : *listing)
    if (e.type == HostType::kFile && IsScratchName(e.name)) found.emplace_back(e.name, e.dos);
  std::sort(found.begin(), found.end(),
            [](const auto& a, const auto& b) { return a.second < b.second; });
  for (const auto& [host_name, dos_name] : found)
    if (impl_->RemoveIfLeft(d, h.host_path, host_name))
      notes_.push_back("removed " + NameIn(dir, dos_name) + ", left by a run that did not finish");
}

}  // namespace dos
