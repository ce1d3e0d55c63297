// Block copies between two open byte files: one BlockRead followed by one
// BlockWrite in effect, done by the kernel (copy_file_range) where the host
// offers it, so the installation's 40960-byte blocks need not pass through
// user space twice.
#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>

#include "platform/dos/dos.h"
#include "platform/dos/impl.h"
#include "platform/host/hostfs.h"

namespace dos {
namespace {

// The answers with which a host says it cannot copy between these two files
// in the kernel (another file system, a special file, an old kernel).
bool NotOffered(int err) {
  return err == ENOSYS || err == EXDEV || err == EINVAL || err == EOPNOTSUPP || err == ENOTSUP ||
         err == EBADF;
}

// What a copy of `count` bytes may write to a drive with a capacity: what a
// read would bring, cut to the room left on the drive (`want`), with the
// size of the target before (`size_before`). Returns the error of the
// source's stat, a read error; when only the target cannot be looked at,
// `target_failed` is set instead: a read would have gone through, the write
// is what fails.
int RoomFor(HostFs& fs, const Slot& in, const Slot& out, const Drive& d, uint16_t count,
            size_t& want, int64_t& size_before, bool& target_failed) {
  HostStat src, dst;
  if (int err = fs.Fstat(in.fd, src)) return err;
  if (fs.Fstat(out.fd, dst) != 0) {
    target_failed = true;
    return 0;
  }
  want = static_cast<size_t>(std::clamp<int64_t>(src.size - in.pos, 0, count));
  size_before = dst.size;
  int64_t room = std::max<int64_t>(0, d.capacity - d.used);
  int64_t fits = std::max<int64_t>(0, size_before + room - out.pos);
  want = std::min<size_t>(want, static_cast<size_t>(std::min<int64_t>(fits, count)));
  return 0;
}

// Copies up to `want` bytes in the kernel, `done` of them moved; the host's
// error of the call that stopped it, else 0 (`source_ended` when the source
// ran out first).
int CopyInKernel(HostFs& fs, int fd_in, int fd_out, size_t want, size_t& done, bool& source_ended) {
  done = 0;
  int err = 0;
  while (done < want) {
    size_t k = 0;
    err = fs.CopyRange(fd_in, fd_out, want - done, k);
    done += k;
    if (err != 0) break;
    if (k == 0) {
      source_ended = true;
      break;
    }
  }
  return err;
}

// A write cut short by the capacity or a full disk still read its whole
// block: the source, `done` bytes on from `in_start`, moves on as far as a
// read would have taken it. Returns the bytes read in effect, `result` the
// DOS code of the move.
size_t MoveSourceOn(HostFs& fs, Slot& in, int64_t in_start, size_t done, uint16_t count,
                    bool source_ended, uint16_t& result) {
  result = kOk;
  size_t read = done;
  if (!source_ended) {
    HostStat src;
    if (done < count && fs.Fstat(in.fd, src) == 0) {
      read = static_cast<size_t>(std::clamp<int64_t>(src.size - in_start, 0, count));
      read = std::max(read, done);
    }
  }
  if (read > done) {
    int64_t pos = 0;
    if (int e = fs.Seek(in.fd, in_start + static_cast<int64_t>(read), pos)) {
      result = HostReadError(e);
      read = done;
    } else {
      in.pos = pos;
    }
  }
  return read;
}

// A kernel copy that stopped with `err` after `done` bytes of a block that
// began at `in_start`: the counts and code that block's BlockCopy gives.
// Returns the bytes written, `got` the bytes read.
uint16_t EndOfFailedBlock(HostFs& fs, Slot& in, int64_t in_start, size_t done, uint16_t count,
                          int err, uint16_t& got, uint16_t& result) {
  if (!DiskFull(err)) {
    // The kernel does not say which side failed; the source is the side a
    // copy can least do without.
    got = static_cast<uint16_t>(done);
    result = HostReadError(err);
    return static_cast<uint16_t>(done);
  }
  got = static_cast<uint16_t>(MoveSourceOn(fs, in, in_start, done, count, false, result));
  return static_cast<uint16_t>(done);
}

// Seek (Pascal) of the byte file open on `s`.
uint16_t SeekTo(HostFs& fs, Slot* s, int64_t pos) {
  if (s == nullptr) return kFileNotOpen;
  int64_t now = 0;
  if (int err = fs.Seek(s->fd, std::max<int64_t>(0, pos), now)) return HostReadError(err);
  s->pos = now;
  return kOk;
}

}  // namespace

uint16_t System::BlockCopy(File& from, File& to, void* buf, uint16_t count, uint16_t& got) {
  BlockStep s =
      impl_->CopyBlock(impl_->ByteSlot(from.handle), impl_->ByteSlot(to.handle), buf, count);
  got = s.got;
  result_ = s.code;
  return s.wrote;
}

System::BlockStep System::Impl::CopyBlock(Slot* in, Slot* out, void* buf, uint16_t count) {
  BlockStep step;
  if (in == nullptr || out == nullptr) {
    step.code = kFileNotOpen;
    return step;
  }
  Drive& d = DriveOf(out->drive);
  HostFs& fs = sys.fs_;

  // Through the buffer, exactly as a read and a write: whenever the kernel
  // copy does not apply, and for the refusals (a file not open for reading
  // or writing, a readonly drive), which the two plain calls word best.
  auto through_buffer = [&] { return CopyThroughBuffer(*in, *out, buf, count); };
  if (!in->can_read || !out->can_write || d.readonly || count == 0) return through_buffer();

  // What a read would bring: needed only when the drive has a capacity,
  // where fewer bytes may be written than were read.
  size_t want = count;
  int64_t size_before = 0;
  if (d.capacity >= 0) {
    bool target_failed = false;
    if (int err = RoomFor(fs, *in, *out, d, count, want, size_before, target_failed)) {
      step.code = HostReadError(err);
      return step;
    }
    if (target_failed) return through_buffer();
  }
  const int64_t in_start = in->pos;

  size_t done = 0;
  bool source_ended = false;
  int err = CopyInKernel(fs, in->fd, out->fd, want, done, source_ended);
  if (err != 0 && done == 0 && NotOffered(err)) return through_buffer();

  in->pos += static_cast<int64_t>(done);
  if (d.capacity >= 0)
    d.used += std::max<int64_t>(0, out->pos + static_cast<int64_t>(done) - size_before);
  out->pos += static_cast<int64_t>(done);

  if (err != 0) {
    step.wrote = EndOfFailedBlock(fs, *in, in_start, done, count, err, step.got, step.code);
    return step;
  }
  step.got =
      static_cast<uint16_t>(MoveSourceOn(fs, *in, in_start, done, count, source_ended, step.code));
  step.wrote = static_cast<uint16_t>(done);
  return step;
}

System::BlockStep System::Impl::CopyThroughBuffer(Slot& in, Slot& out, void* buf, uint16_t count) {
  BlockStep step;
  Transfer r = ReadSlot(in, static_cast<char*>(buf), count);
  step.got = static_cast<uint16_t>(r.done);
  if (r.error != kOk) {
    step.code = r.error;
    return step;
  }
  Transfer w = WriteSlot(out, static_cast<const char*>(buf), r.done);
  step.code = w.error;
  step.wrote = static_cast<uint16_t>(w.done);
  return step;
}

int System::BlockCopyRun(File& from, File& to, void* buf, uint16_t count, int blocks,
                         BlockStep* steps) {
  int k = 0;
  bool go_on = true;
  Slot* in = impl_->ByteSlot(from.handle);
  Slot* out = impl_->ByteSlot(to.handle);
  if (blocks > 1 && count > 0 && in != nullptr && out != nullptr && in->can_read &&
      out->can_write && !impl_->DriveOf(out->drive).readonly)
    k = impl_->KernelRun(*in, *out, count, blocks, steps, go_on);
  // What the run's kernel copy left, block by block: after a copy the kernel
  // refused, at the block a drive's capacity cuts, after the source's end.
  for (; go_on && k < blocks; ++k) {
    steps[k] =
        impl_->CopyBlock(impl_->ByteSlot(from.handle), impl_->ByteSlot(to.handle), buf, count);
    go_on = steps[k].code == kOk && steps[k].got > 0;
  }
  result_ = k > 0 ? steps[k - 1].code : uint16_t{kOk};
  return k;
}

// The kernel's part of a run: as many whole blocks as the drive has room
// for, and the source's last, short block, in one copy. Fills steps[0..k)
// and returns k; `go_on` tells whether the blocks after them are still to
// be done one by one.
int System::Impl::KernelRun(Slot& in, Slot& out, uint16_t count, int blocks, BlockStep* steps,
                            bool& go_on) {
  HostFs& fs = sys.fs_;
  Drive& d = DriveOf(out.drive);
  size_t want = static_cast<size_t>(blocks) * count;
  int64_t size_before = 0;
  if (d.capacity >= 0) {
    // What reads would bring, and the room: the block that does not fit
    // whole is left to a BlockCopy of its own, which cuts it as a write
    // would. Either stat failing leaves every block to its own copy too.
    HostStat src, dst;
    if (fs.Fstat(in.fd, src) != 0 || fs.Fstat(out.fd, dst) != 0) return 0;
    size_t left = static_cast<size_t>(std::clamp<int64_t>(src.size - in.pos, 0, want));
    int64_t room = std::max<int64_t>(0, d.capacity - d.used);
    int64_t fits = std::max<int64_t>(0, dst.size + room - out.pos);
    want = static_cast<int64_t>(left) <= fits ? left : static_cast<size_t>(fits / count) * count;
    size_before = dst.size;
    if (want == 0) return 0;
  }
  const int64_t in_start = in.pos;
  size_t done = 0;
  bool source_ended = false;
  int err = CopyInKernel(fs, in.fd, out.fd, want, done, source_ended);
  if (err != 0 && done == 0 && NotOffered(err)) return 0;

  in.pos += static_cast<int64_t>(done);
  if (d.capacity >= 0)
    d.used += std::max<int64_t>(0, out.pos + static_cast<int64_t>(done) - size_before);
  out.pos += static_cast<int64_t>(done);

  const int whole = static_cast<int>(done / count);
  const auto rest = static_cast<uint16_t>(done % count);
  for (int i = 0; i < whole; ++i) steps[i] = {count, count, kOk};
  int k = whole;
  if (err == 0) {
    // The source ended inside this block: the short block a read brings.
    if (rest > 0) steps[k++] = {rest, rest, kOk};
    return k;
  }
  // A refusal at a block's start leaves that block to its own copy, which
  // then goes through the buffer.
  if (rest == 0 && NotOffered(err)) return k;
  BlockStep& s = steps[k++];
  s.wrote = EndOfFailedBlock(fs, in, in_start + static_cast<int64_t>(whole) * count, rest, count,
                             err, s.got, s.code);
  go_on = s.code == kOk && s.got > 0;
  return k;
}

// Where a copy is cut back: the position, then the file cut there.
void System::Seek(File& f, int64_t pos) { result_ = SeekTo(fs_, impl_->ByteSlot(f.handle), pos); }

void System::Truncate(File& f) { result_ = impl_->Truncate(impl_->ByteSlot(f.handle)); }

uint16_t System::Impl::Truncate(Slot* s) {
  if (s == nullptr) return kFileNotOpen;
  Drive& d = DriveOf(s->drive);
  if (d.readonly) return kWriteProtected;
  if (!s->can_write) return kAccessDenied;
  HostStat st;
  if (int err = sys.fs_.Fstat(s->fd, st)) return HostWriteError(err);
  if (st.size <= s->pos) return kOk;
  if (int err = sys.fs_.Truncate(s->fd, s->pos)) return HostWriteError(err);
  if (d.capacity >= 0) d.used = std::max<int64_t>(0, d.used - (st.size - s->pos));
  return kOk;
}

}  // namespace dos
