// Byte files and text files: the table of open files, opening, reading,
// writing, the drive capacity, closing and erasing.
#include <algorithm>
#include <cerrno>
#include <climits>

#include "platform/dos/dos.h"
#include "platform/dos/impl.h"

namespace dos {
namespace {

constexpr char kCtrlZ = 0x1A;
// Text files are read ahead in blocks; one host read per byte would make a
// long CONFIG.SYS slow to scan.
constexpr size_t kTextBuffer = 4096;

}  // namespace

// --- the table of open files ------------------------------------------------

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
  int err = marked != 0 ? 0 : sys.fs_.Fstat(fd, st);
  const bool regular = err == 0 && st.type == HostType::kFile;
  // Another run's cleaning removed the file between its creation and its
  // mark: the name is free again, and may be another run's by now.
  if (marked == 0 && regular && hold != nullptr && st.links == 0) marked = kSharingViolation;
  // A new name (unless something else than a file turned up under it, or
  // it went again).
  if (creates && !h.exists) Made(h.host_path, HostType::kFile, regular && marked == 0 ? 0 : -1);
  if (!regular || marked != 0) {
    if (hold != nullptr) hold->Release();
    sys.fs_.Close(fd);
    if (marked != 0) return marked;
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

int64_t AppendEnd(std::string_view tail, int64_t size) {
  size_t z = tail.find(kCtrlZ);
  return z == std::string_view::npos
             ? size
             : size - static_cast<int64_t>(tail.size()) + static_cast<int64_t>(z);
}

uint16_t System::Impl::SeekAppendEnd(Slot& s, Drive& d, int64_t size) {
  // Cut the file at the first Ctrl-Z of its last 128 bytes, then write at
  // its end.
  int64_t end = size;
  int64_t from = std::max<int64_t>(0, end - kAppendTail);
  char tail[kAppendTail];
  size_t got = 0;
  int64_t pos = 0;
  if (int e = sys.fs_.Seek(s.fd, from, pos)) return HostReadError(e);
  while (got < static_cast<size_t>(end - from)) {
    size_t k = 0;
    if (int e = sys.fs_.Read(s.fd, tail + got, static_cast<size_t>(end - from) - got, k))
      return HostReadError(e);
    if (k == 0) break;
    got += k;
  }
  const int64_t read_end = from + static_cast<int64_t>(got);
  int64_t cut = AppendEnd(std::string_view(tail, got), read_end);
  if (cut < read_end) {
    if (d.readonly) return kWriteProtected;
    if (int e = sys.fs_.Truncate(s.fd, cut)) return HostWriteError(e);
    if (d.capacity >= 0) d.used = std::max<int64_t>(0, d.used - (end - cut));
    end = cut;
  }
  if (int e = sys.fs_.Seek(s.fd, end, pos)) return HostWriteError(e);
  s.pos = end;
  return kOk;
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

int System::Impl::PeekText(Slot& s, uint16_t& error) {
  if (s.buf_pos < s.buf_len) return static_cast<unsigned char>(s.buf[s.buf_pos]);
  if (s.at_end) return -1;
  if (s.buf.size() != kTextBuffer) s.buf.resize(kTextBuffer);
  size_t k = 0;
  int err = sys.fs_.Read(s.fd, s.buf.data(), s.buf.size(), k);
  s.buf_pos = 0;
  s.buf_len = err != 0 ? 0 : k;
  if (err != 0) {
    // A failing read ends the text, so a reading loop cannot spin on it.
    error = HostReadError(err);
    s.at_end = true;
    return -1;
  }
  if (k == 0) {
    s.at_end = true;
    return -1;
  }
  s.pos += static_cast<int64_t>(k);
  return static_cast<unsigned char>(s.buf[0]);
}

// --- byte files ----------------------------------------------------------------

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

// --- text files ----------------------------------------------------------------

void System::Reset(Text& t, std::string_view path, LineEnds ends) {
  Close(t);
  result_ = impl_->Open(path, Impl::Purpose::kTextReset, 0, SlotKind::kTextIn, t.handle);
  if (Slot* s = impl_->SlotOf(t.handle)) s->lf_ends_line = ends == LineEnds::kCrOrLf;
}

void System::Rewrite(Text& t, std::string_view path) {
  Close(t);
  result_ = impl_->Open(path, Impl::Purpose::kRewrite, 1, SlotKind::kTextOut, t.handle);
}

void System::Append(Text& t, std::string_view path) {
  Close(t);
  result_ = impl_->Open(path, Impl::Purpose::kAppend, 1, SlotKind::kTextOut, t.handle);
}

std::string System::ReadLn(Text& t, size_t max) {
  std::string line;
  Slot* s = impl_->SlotOf(t.handle);
  if (s == nullptr || (s->kind != SlotKind::kTextIn && s->kind != SlotKind::kTextOut)) {
    result_ = kFileNotOpen;
    return line;
  }
  if (s->kind != SlotKind::kTextIn) {
    result_ = kNotOpenForInput;
    return line;
  }
  uint16_t error = kOk;
  for (;;) {
    int c = impl_->PeekText(*s, error);
    // Ctrl-Z ends the text and is not consumed: Eof stays true in front of it.
    if (c < 0 || c == kCtrlZ) break;
    ++s->buf_pos;
    if (c == '\r') {
      if (impl_->PeekText(*s, error) == '\n') ++s->buf_pos;
      break;
    }
    // Also where the rest of a long line is being skipped.
    if (c == '\n' && s->lf_ends_line) break;
    if (line.size() < max) line += static_cast<char>(c);
  }
  result_ = error;
  return line;
}

bool System::Eof(Text& t) {
  Slot* s = impl_->SlotOf(t.handle);
  if (s == nullptr || (s->kind != SlotKind::kTextIn && s->kind != SlotKind::kTextOut)) {
    result_ = kFileNotOpen;
    return true;
  }
  if (s->kind == SlotKind::kTextOut) {
    result_ = kOk;  // a file open for writing is always at its end
    return true;
  }
  uint16_t error = kOk;
  int c = impl_->PeekText(*s, error);
  result_ = error;
  return c < 0 || c == kCtrlZ;
}

void System::Write(Text& t, std::string_view s) {
  Slot* slot = impl_->SlotOf(t.handle);
  if (slot == nullptr || (slot->kind != SlotKind::kTextIn && slot->kind != SlotKind::kTextOut)) {
    result_ = kFileNotOpen;
    return;
  }
  if (slot->kind != SlotKind::kTextOut) {
    result_ = kNotOpenForOutput;
    return;
  }
  Impl::Transfer tr = impl_->WriteSlot(*slot, s.data(), s.size());
  // A text write that comes back short is a disk write error.
  result_ = tr.error != 0        ? tr.error
            : tr.done < s.size() ? uint16_t{kDiskWriteError}
                                 : uint16_t{kOk};
}

void System::WriteLn(Text& t, std::string_view s) {
  std::string line(s);
  line += "\r\n";
  Write(t, line);
}

void System::Close(Text& t) {
  Slot* s = impl_->SlotOf(t.handle);
  t.handle = -1;
  result_ = (s == nullptr || (s->kind != SlotKind::kTextIn && s->kind != SlotKind::kTextOut))
                ? uint16_t{kFileNotOpen}
                : impl_->CloseSlot(*s);
}

void System::Commit(Text& t) {
  Slot* s = impl_->SlotOf(t.handle);
  if (s == nullptr || (s->kind != SlotKind::kTextIn && s->kind != SlotKind::kTextOut)) {
    result_ = kInvalidHandle;
    return;
  }
  // Text output is not buffered in the layer: every Write reached the host.
  result_ = HostWriteError(fs_.Fsync(s->fd));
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

void System::CloseAll() {
  for (Slot& s : impl_->slots)
    if (s.kind != SlotKind::kFree) impl_->CloseSlot(s);
}

}  // namespace dos
