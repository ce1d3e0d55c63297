// Byte files (record size 1): opening, block reads and writes, the end and
// the size, closing, committing, and erasing a file.
#include <algorithm>
#include <climits>

#include "platform/dos/dos.h"
#include "platform/dos/impl.h"

namespace dos {

void System::Reset(File& f, std::string_view path) {
  Close(f);
  uint8_t access = file_mode_ & 0x07;  // the sharing bits above do not matter here
  if (access > 2) {
    result_ = kInvalidAccess;
    return;
  }
  result_ = impl_->Open(path, Impl::Purpose::kReset, access, SlotKind::kByte, f.handle);
}

void System::Rewrite(File& f, std::string_view path) {
  Close(f);
  result_ = impl_->Open(path, Impl::Purpose::kRewrite, 2, SlotKind::kByte, f.handle);
}

uint16_t System::BlockRead(File& f, void* buf, uint16_t count) {
  Slot* s = impl_->SlotOf(f.handle);
  if (s == nullptr || s->kind != SlotKind::kByte) {
    result_ = kFileNotOpen;
    return 0;
  }
  Impl::Transfer t = impl_->ReadSlot(*s, static_cast<char*>(buf), count);
  result_ = t.error;
  return static_cast<uint16_t>(t.done);
}

uint16_t System::BlockWrite(File& f, const void* buf, uint16_t count) {
  Slot* s = impl_->SlotOf(f.handle);
  if (s == nullptr || s->kind != SlotKind::kByte) {
    result_ = kFileNotOpen;
    return 0;
  }
  Impl::Transfer t = impl_->WriteSlot(*s, static_cast<const char*>(buf), count);
  result_ = t.error;
  return static_cast<uint16_t>(t.done);
}

bool System::Eof(File& f) {
  Slot* s = impl_->SlotOf(f.handle);
  if (s == nullptr || s->kind != SlotKind::kByte) {
    result_ = kFileNotOpen;
    return true;
  }
  HostStat st;
  if (int err = fs_.Fstat(s->fd, st)) {
    result_ = HostReadError(err);
    return true;
  }
  result_ = kOk;
  return s->pos >= st.size;
}

int32_t System::FileSize(File& f) {
  Slot* s = impl_->SlotOf(f.handle);
  if (s == nullptr || s->kind != SlotKind::kByte) {
    result_ = kFileNotOpen;
    return 0;
  }
  HostStat st;
  if (int err = fs_.Fstat(s->fd, st)) {
    result_ = HostReadError(err);
    return 0;
  }
  result_ = kOk;
  return static_cast<int32_t>(std::min<int64_t>(st.size, INT32_MAX));
}

void System::Close(File& f) {
  Slot* s = impl_->SlotOf(f.handle);
  f.handle = -1;
  result_ =
      (s == nullptr || s->kind != SlotKind::kByte) ? uint16_t{kFileNotOpen} : impl_->CloseSlot(*s);
}

void System::Commit(File& f) {
  Slot* s = impl_->SlotOf(f.handle);
  if (s == nullptr || s->kind != SlotKind::kByte) {
    result_ = kInvalidHandle;
    return;
  }
  result_ = HostWriteError(fs_.Fsync(s->fd));
}

void System::Erase(std::string_view path) {
  DosName n = impl_->Name(path, false);
  if (n.error) {
    result_ = n.error;
    return;
  }
  if (n.canon.trailing_separator) {
    result_ = kPathNotFound;
    return;
  }
  HostLookup h = impl_->Lookup(n);
  if (h.error) {
    result_ = h.error;
    return;
  }
  if (!h.exists) {
    result_ = kFileNotFound;
    return;
  }
  // A directory, a read-only file, or a file that is open in the table.
  if (h.st.type != HostType::kFile || !h.st.owner_write || impl_->IsOpen(h.st.dev, h.st.ino)) {
    result_ = kAccessDenied;
    return;
  }
  Drive& d = impl_->DriveOf(n.drive);
  if (d.readonly) {
    result_ = kWriteProtected;
    return;
  }
  // A link on the drive goes as an entry of its own; the file it leads to,
  // which may have other names, stays.
  int err = fs_.Unlink(h.entry_path);
  impl_->Removed(h.entry_path, err);
  result_ = HostLookupError(err);
  if (err == 0 && d.capacity >= 0) d.used = std::max<int64_t>(0, d.used - h.st.size);
}

}  // namespace dos
