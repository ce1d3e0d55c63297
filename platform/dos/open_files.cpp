// The table of open files: handles, opening a file for a byte or text
// variable (the checks DOS makes, the host open, the slot), reading and
// writing a slot with the drive's capacity, closing.
#include <algorithm>
#include <cerrno>

#include "platform/dos/dos.h"
#include "platform/dos/impl.h"

namespace dos {

int System::Impl::HandleOf(const Slot& s, size_t index) {
  return static_cast<int>(((s.generation & 0x7FFFFFu) << 4) | index);
}

Slot* System::Impl::SlotOf(int handle) {
  if (handle < 0) return nullptr;
  size_t index = static_cast<size_t>(handle) & 0xF;
  if (index >= slots.size()) return nullptr;
  Slot& s = slots[index];
  if (s.kind == SlotKind::kFree || HandleOf(s, index) != handle) return nullptr;
  return &s;
}

Slot* System::Impl::ByteSlot(int handle) {
  Slot* s = SlotOf(handle);
  return s != nullptr && s->kind == SlotKind::kByte ? s : nullptr;
}

Slot* System::Impl::TextSlot(int handle) {
  Slot* s = SlotOf(handle);
  return s != nullptr && (s->kind == SlotKind::kTextIn || s->kind == SlotKind::kTextOut) ? s
                                                                                         : nullptr;
}

bool System::Impl::IsOpen(uint64_t dev, uint64_t ino) const {
  for (const Slot& s : slots)
    if (s.kind != SlotKind::kFree && s.dev == dev && s.ino == ino) return true;
  return false;
}

void System::Impl::Release(Slot& s) {
  uint32_t generation = s.generation;
  s = Slot{};
  s.generation = generation;
}

uint16_t System::Impl::CloseSlot(Slot& s) {
  int err = sys.fs_.Close(s.fd);
  // A failed close of a file that was written may have lost data; for a file
  // that was only read nothing is lost.
  uint16_t code = err != 0 && s.can_write ? HostWriteError(err) : uint16_t{kOk};
  Release(s);
  return code;
}

uint16_t System::Impl::CheckOpen(std::string_view path, Purpose purpose, uint8_t access, DosName& n,
                                 HostLookup& h) {
  n = Name(path, false);
  if (n.error) return n.error;
  if (n.canon.trailing_separator) return kPathNotFound;
  h = Lookup(n);
  if (h.error) return h.error;
  const Drive& d = DriveOf(n.drive);
  const bool create = purpose == Purpose::kRewrite || purpose == Purpose::kScratch;
  // A scratch name that another run took since it was found free.
  if (h.exists && purpose == Purpose::kScratch) return kSharingViolation;
  if (!h.exists && !create) return kFileNotFound;
  if (h.exists && h.st.type == HostType::kDir) return kAccessDenied;
  const bool wants_write =
      create || purpose == Purpose::kAppend || (purpose == Purpose::kReset && access != 0);
  // The owner write bit is checked here, not left to the host: as root the
  // host would let every file be written.
  if (h.exists && wants_write && !h.st.owner_write) return kAccessDenied;
  // Cutting a file that is open elsewhere in the table would destroy what
  // the other handle reads (a file copied onto itself): refused as a sharing
  // conflict.
  if (h.exists && create && IsOpen(h.st.dev, h.st.ino)) return kAccessDenied;
  if (create && d.readonly) return kWriteProtected;
  return kOk;
}

OpenMode System::Impl::HostModeOf(Purpose purpose, uint8_t access, bool readonly) {
  if (purpose == Purpose::kRewrite) return OpenMode::kCreate;
  if (purpose == Purpose::kScratch) return OpenMode::kCreateNew;
  // On a write-protected disk DOS opens a file for writing all the same (the
  // open writes nothing) and refuses the writes; so does a readonly drive,
  // with the host file opened for reading only.
  if (readonly) return OpenMode::kRead;
  if (purpose == Purpose::kAppend) return OpenMode::kReadWrite;
  if (purpose == Purpose::kReset)
    return access == 0 ? OpenMode::kRead : access == 1 ? OpenMode::kWrite : OpenMode::kReadWrite;
  return OpenMode::kRead;
}

uint16_t System::Impl::OpenHost(const HostLookup& h, OpenMode mode, int& fd, HostStat& st,
                                ScratchHold* hold) {
  fd = -1;
  const bool creates = mode == OpenMode::kCreate || mode == OpenMode::kCreateNew;
  int open_err = sys.fs_.Open(h.host_path, mode, fd);
  // A create may have added the name to its directory, even when it failed
  // afterwards.
  if (creates && open_err != 0) ChangedEntry(h.host_path);
  if (mode == OpenMode::kCreateNew && open_err == EEXIST) return kSharingViolation;
  if (int err = open_err) {
    uint16_t e = HostLookupError(err);
    return e == kFileNotFound && !h.exists ? uint16_t{kPathNotFound} : e;
  }
  // The mark comes before the look at the file, which then tells whether
  // the file still had its name once it was marked.
  uint16_t marked = hold != nullptr ? MarkScratch(fd, *hold) : uint16_t{kOk};
  int err = marked != kOk ? 0 : sys.fs_.Fstat(fd, st);
  const bool regular = err == 0 && st.type == HostType::kFile;
  // Another run's cleaning removed the file between its creation and its
  // mark: the name is free again, and may be another run's by now.
  if (marked == kOk && regular && hold != nullptr && st.links == 0) marked = kSharingViolation;
  // A new name (unless something else than a file turned up under it, or
  // it went again).
  if (creates && !h.exists) Made(h.host_path, HostType::kFile, regular && marked == kOk ? 0 : -1);
  if (!regular || marked != kOk) {
    if (hold != nullptr) hold->Release();
    sys.fs_.Close(fd);
    if (marked != kOk) return marked;
    return err != 0 ? HostLookupError(err) : uint16_t{kAccessDenied};
  }
  return kOk;
}

void System::Impl::SetAccess(Slot& s, Purpose purpose, uint8_t access) {
  switch (purpose) {
    case Purpose::kReset:
      s.can_read = access != 1;
      s.can_write = access != 0;
      break;
    case Purpose::kTextReset: s.can_read = true; break;
    case Purpose::kRewrite:
    case Purpose::kScratch:
      s.can_read = s.kind == SlotKind::kByte;
      s.can_write = true;
      break;
    case Purpose::kAppend: s.can_write = true; break;
  }
}

uint16_t System::Impl::Open(std::string_view path, Purpose purpose, uint8_t access, SlotKind kind,
                            int& handle, ScratchHold* hold) {
  DosName n;
  HostLookup h;
  if (uint16_t e = CheckOpen(path, purpose, access, n, h)) return e;
  Drive& d = DriveOf(n.drive);

  size_t index = 0;
  while (index < slots.size() && slots[index].kind != SlotKind::kFree) ++index;
  if (index == slots.size()) return kTooManyOpenFiles;

  int fd = -1;
  HostStat st;
  if (uint16_t e = OpenHost(h, HostModeOf(purpose, access, d.readonly), fd, st, hold)) return e;
  if (purpose == Purpose::kRewrite && h.exists && d.capacity >= 0)
    d.used = std::max<int64_t>(0, d.used - h.st.size);

  Slot& s = slots[index];
  s.generation = s.generation + 1;
  s.kind = kind;
  s.fd = fd;
  s.drive = n.drive;
  s.dev = st.dev;
  s.ino = st.ino;
  s.pos = 0;
  SetAccess(s, purpose, access);
  handle = HandleOf(s, index);

  if (purpose == Purpose::kAppend) {
    if (uint16_t e = SeekAppendEnd(s, d, st.size)) {
      CloseSlot(s);
      return e;
    }
  }
  return kOk;
}

System::Impl::Transfer System::Impl::WriteSlot(Slot& s, const char* data, size_t count) {
  Transfer t;
  if (!s.can_write) {
    t.error = kAccessDenied;
    return t;
  }
  Drive& d = DriveOf(s.drive);
  if (d.readonly) {
    t.error = kWriteProtected;
    return t;
  }
  // DOS cuts a file at the position when asked to write 0 bytes; the callers
  // write 0 bytes only at the end of a copy, where that changes nothing, so a
  // write of nothing is left a no-op.
  if (count == 0) return t;
  size_t allowed = count;
  int64_t size_before = 0;
  if (d.capacity >= 0) {
    // The size now, not a remembered one: another handle may have grown the
    // file since.
    HostStat st;
    if (int err = sys.fs_.Fstat(s.fd, st)) {
      t.error = HostWriteError(err);
      return t;
    }
    size_before = st.size;
    int64_t room = std::max<int64_t>(0, d.capacity - d.used);
    int64_t fits = std::max<int64_t>(0, size_before + room - s.pos);
    allowed = static_cast<size_t>(std::min<int64_t>(fits, static_cast<int64_t>(count)));
  }
  int err = 0;
  while (t.done < allowed) {
    size_t k = 0;
    err = sys.fs_.Write(s.fd, data + t.done, allowed - t.done, k);
    t.done += k;
    if (err != 0 || k == 0) break;
  }
  if (d.capacity >= 0)
    d.used += std::max<int64_t>(0, s.pos + static_cast<int64_t>(t.done) - size_before);
  s.pos += static_cast<int64_t>(t.done);
  // A full disk gives a short count, not an error.
  if (err != 0 && !DiskFull(err)) t.error = HostWriteError(err);
  return t;
}

System::Impl::Transfer System::Impl::ReadSlot(Slot& s, char* data, size_t count) {
  Transfer t;
  if (!s.can_read) {
    t.error = kAccessDenied;
    return t;
  }
  while (t.done < count) {
    size_t k = 0;
    int err = sys.fs_.Read(s.fd, data + t.done, count - t.done, k);
    t.done += k;
    if (err != 0) {
      t.error = HostReadError(err);
      break;
    }
    if (k == 0) break;
  }
  s.pos += static_cast<int64_t>(t.done);
  return t;
}

void System::CloseAll() {
  for (Slot& s : impl_->slots)
    if (s.kind != SlotKind::kFree) impl_->CloseSlot(s);
}

}  // namespace dos
