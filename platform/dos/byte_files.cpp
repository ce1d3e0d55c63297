// Byte files (record size 1): opening, block reads and writes, the end and
// the size, closing, committing, and erasing a file.
#include <algorithm>
#include <climits>

#include "platform/dos/dos.h"
#include "platform/dos/impl.h"

namespace dos {
namespace {

// The stat of the byte file open on `s`.
uint16_t StatOf(HostFs& fs, const Slot* s, HostStat& st) {
  if (s == nullptr) return kFileNotOpen;
  if (int err = fs.Fstat(s->fd, st)) return HostReadError(err);
  return kOk;
}

}  // namespace

void System::Reset(File& f, std::string_view path) {
  Close(f);
  uint8_t access = file_mode_ & 0x07;  // the sharing bits above do not matter here
  result_ = access > 2
                ? uint16_t{kInvalidAccess}
                : impl_->Open(path, Impl::Purpose::kReset, access, SlotKind::kByte, f.handle);
}

void System::Rewrite(File& f, std::string_view path) {
  Close(f);
  result_ = impl_->Open(path, Impl::Purpose::kRewrite, 2, SlotKind::kByte, f.handle);
}

uint16_t System::BlockRead(File& f, void* buf, uint16_t count) {
  Slot* s = impl_->ByteSlot(f.handle);
  Impl::Transfer t = s == nullptr ? Impl::Transfer{0, kFileNotOpen}
                                  : impl_->ReadSlot(*s, static_cast<char*>(buf), count);
  result_ = t.error;
  return static_cast<uint16_t>(t.done);
}

uint16_t System::BlockWrite(File& f, const void* buf, uint16_t count) {
  Slot* s = impl_->ByteSlot(f.handle);
  Impl::Transfer t = s == nullptr ? Impl::Transfer{0, kFileNotOpen}
                                  : impl_->WriteSlot(*s, static_cast<const char*>(buf), count);
  result_ = t.error;
  return static_cast<uint16_t>(t.done);
}

bool System::Eof(File& f) {
  // True when that cannot be told.
  const Slot* s = impl_->ByteSlot(f.handle);
  HostStat st;
  result_ = StatOf(fs_, s, st);
  return result_ != kOk || s->pos >= st.size;
}

int32_t System::FileSize(File& f) {
  HostStat st;
  result_ = StatOf(fs_, impl_->ByteSlot(f.handle), st);
  return result_ != kOk ? 0 : static_cast<int32_t>(std::min<int64_t>(st.size, INT32_MAX));
}

void System::Close(File& f) {
  Slot* s = impl_->ByteSlot(f.handle);
  f.handle = -1;
  result_ = s == nullptr ? uint16_t{kFileNotOpen} : impl_->CloseSlot(*s);
}

void System::Commit(File& f) {
  Slot* s = impl_->ByteSlot(f.handle);
  result_ = s == nullptr ? uint16_t{kInvalidHandle} : HostWriteError(fs_.Fsync(s->fd));
}

void System::Erase(std::string_view path) { result_ = impl_->Erase(path); }

uint16_t System::Impl::Erase(std::string_view path) {
  DosName n = Name(path, false);
  if (n.error) return n.error;
  if (n.canon.trailing_separator) return kPathNotFound;
  HostLookup h = Lookup(n);
  if (h.error) return h.error;
  if (!h.exists) return kFileNotFound;
  // A directory, a read-only file, or a file that is open in the table.
  if (h.st.type != HostType::kFile || !h.st.owner_write || IsOpen(h.st.dev, h.st.ino))
    return kAccessDenied;
  Drive& d = DriveOf(n.drive);
  if (d.readonly) return kWriteProtected;
  // A link on the drive goes as an entry of its own; the file it leads to,
  // which may have other names, stays.
  int err = sys.fs_.Unlink(h.entry_path);
  Removed(h.entry_path, err);
  if (err == 0 && d.capacity >= 0) d.used = std::max<int64_t>(0, d.used - h.st.size);
  return HostLookupError(err);
}

}  // namespace dos
