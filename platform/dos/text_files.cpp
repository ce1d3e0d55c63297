// Text files: opening for reading, writing and appending (the file cut at
// a Ctrl-Z near its end), the read-ahead, lines read and written, closing.
#include <algorithm>
#include <string>

#include "platform/dos/dos.h"
#include "platform/dos/impl.h"

namespace dos {
namespace {

constexpr char kCtrlZ = 0x1A;
// Text files are read ahead in blocks; one host read per byte would make a
// long CONFIG.SYS slow to scan.
constexpr size_t kTextBuffer = 4096;

}  // namespace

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
  result_ = impl_->ReadLine(impl_->TextSlot(t.handle), max, line);
  return line;
}

uint16_t System::Impl::ReadLine(Slot* s, size_t max, std::string& line) {
  if (s == nullptr) return kFileNotOpen;
  if (s->kind != SlotKind::kTextIn) return kNotOpenForInput;
  uint16_t error = kOk;
  for (;;) {
    int c = PeekText(*s, error);
    // Ctrl-Z ends the text and is not consumed: Eof stays true in front of it.
    if (c < 0 || c == kCtrlZ) break;
    ++s->buf_pos;
    if (c == '\r') {
      if (PeekText(*s, error) == '\n') ++s->buf_pos;
      break;
    }
    // Also where the rest of a long line is being skipped.
    if (c == '\n' && s->lf_ends_line) break;
    if (line.size() < max) line += static_cast<char>(c);
  }
  return error;
}

bool System::Eof(Text& t) {
  bool at_end = true;
  result_ = impl_->TextEnd(impl_->TextSlot(t.handle), at_end);
  return at_end;
}

uint16_t System::Impl::TextEnd(Slot* s, bool& at_end) {
  if (s == nullptr) return kFileNotOpen;
  if (s->kind == SlotKind::kTextOut) return kOk;  // a file open for writing is always at its end
  uint16_t error = kOk;
  int c = PeekText(*s, error);
  at_end = c < 0 || c == kCtrlZ;
  return error;
}

void System::Write(Text& t, std::string_view s) {
  result_ = impl_->WriteText(impl_->TextSlot(t.handle), s);
}

uint16_t System::Impl::WriteText(Slot* slot, std::string_view s) {
  if (slot == nullptr) return kFileNotOpen;
  if (slot->kind != SlotKind::kTextOut) return kNotOpenForOutput;
  Transfer tr = WriteSlot(*slot, s.data(), s.size());
  // A text write that comes back short is a disk write error.
  if (tr.error != kOk) return tr.error;
  return tr.done < s.size() ? uint16_t{kDiskWriteError} : uint16_t{kOk};
}

void System::WriteLn(Text& t, std::string_view s) {
  std::string line(s);
  line += "\r\n";
  Write(t, line);
}

void System::Close(Text& t) {
  Slot* s = impl_->TextSlot(t.handle);
  t.handle = -1;
  result_ = s == nullptr ? uint16_t{kFileNotOpen} : impl_->CloseSlot(*s);
}

void System::Commit(Text& t) {
  Slot* s = impl_->TextSlot(t.handle);
  // Text output is not buffered in the layer: every Write reached the host.
  result_ = s == nullptr ? uint16_t{kInvalidHandle} : HostWriteError(fs_.Fsync(s->fd));
}

}  // namespace dos
