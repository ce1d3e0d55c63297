// The directory levels, the progress box, the copy with its two bars, and
// the record of a complete installation.
#include <algorithm>
#include <exception>
#include <string>

#include "installer/globals.h"
#include "installer/install/copyfile.h"
#include "installer/install/install_impl.h"
#include "installer/messages.h"
#include "installer/screen.h"
#include "platform/console/console.h"
#include "platform/dos/dos.h"
#include "platform/dos/dospath.h"

namespace installer::install {
namespace {

// A full bar, written in one piece after every block.
const std::string kBar(kBarWidth, static_cast<char>(kBarCell));

// Why the level `path` is not there after a failed make: a file of that
// name, or what the make said.
std::string LevelMissing(const std::string& path, uint16_t made) {
  dos::SearchRec rec;
  if (dos::FindFirst(path, dos::kAnyFile, rec) == 0 && !(rec.attr & dos::kDirectory))
    return path + " is a file";
  return "cannot make the directory " + path + ": " + dos::ErrorText(made);
}

}  // namespace

bool MakeLevels(const std::string& path_so_far, std::string& why) {
  why.clear();
  {
    console::DrawingGuard box;
    DrawBox(12, 11, 67, 20, 1);
  }
  const std::string& target = TargetDir.str();
  std::string path = path_so_far;
  size_t i = path.size();  // just after the first "\"
  while (i + 1 < target.size()) {
    size_t next = target.find('\\', i);  // there is one: the target ends in "\"
    const std::string_view part = std::string_view(target).substr(i, next - i);
    path += part;
    // A level that exists is entered; a missing one is made. The empty part
    // of a doubled "\" and the dots of a typed path are steps DOS takes
    // through the levels, not levels of their own.
    dos::ChDir(path);
    if (dos::IOResult() != 0) {
      dos::MkDir(path);
      const uint16_t made = dos::IOResult();
      if (made != 0 && why.empty() && !part.empty() && !DotsOnly(part))
        why = LevelMissing(path, made);
    }
    i = next + 1;
    path += '\\';
  }
  dos::ChDir(SourceDir);
  if (const uint16_t err = dos::IOResult()) {
    why = "the distribution's directory " + SourceDir.str() +
          " cannot be entered: " + dos::ErrorText(err);
    return false;
  }
  return true;
}

void PaintProgressBox() {
  auto& c = console::TheConsole();
  console::DrawingGuard labels(c);
  c.WriteLn(MsgText(MsgInstalling));
  c.WriteLn();
  c.WriteLn(MsgText(MsgFileLabel));
  c.WriteLn();
  c.WriteLn();
  c.WriteLn(MsgText(MsgTotalLabel));
}

int BarLength(int64_t done, int64_t size) {
  if (size <= 0) return done > 0 ? kBarWidth : 0;
  // A file that grew while it was copied must not run the bar out of its box.
  if (done >= size) return kBarWidth;
  if (done <= 0) return 0;
  // done / size x 52, rounded half away from zero, in whole numbers: in
  // floating point an exact half can come out just below it (122880 of
  // 851968 bytes is 7.5 cells, the quotient times 52 7.4999999...). The sum
  // of 52 times done, kept below size, gives the whole cells and what is left
  // over; both terms are below size, so nothing overflows.
  const uint64_t d = static_cast<uint64_t>(done), s = static_cast<uint64_t>(size);
  uint64_t cells = 0, rest = 0;
  for (int i = 0; i < kBarWidth; ++i) {
    rest += d;
    if (rest >= s) {
      rest -= s;
      ++cells;
    }
  }
  if (rest >= s - rest) ++cells;  // a half or more of the next cell
  return static_cast<int>(cells);
}

namespace {

// What the progress box shows while the files are copied: the entry's name
// on the file line, then after every block its own bar and the bar of the
// whole list.
class CopyProgress {
 public:
  CopyProgress(int64_t total_size, int64_t& total_copied)
      : total_size_(total_size), total_copied_(total_copied) {}

  void Name(const std::string& entry) {
    auto& c = console::TheConsole();
    console::DrawingGuard name(c);
    c.GotoXY(10, 3);
    c.Write(entry);
    c.ClrEol();
  }

  // The entry's bar measures against the size its file had when opened; an
  // empty file counts as one byte already there, so any block fills it.
  void Opened(int64_t size) {
    entry_size_ = size;
    entry_copied_ = 0;
    if (entry_size_ == 0) entry_size_ = entry_copied_ = 1;
  }

  void Block(uint16_t wrote) {
    entry_copied_ += wrote;
    total_copied_ += wrote;
    auto& c = console::TheConsole();
    console::DrawingGuard bars(c);
    c.GotoXY(2, 4);
    c.Write(std::string_view(kBar).substr(0, BarLength(entry_copied_, entry_size_)));
    c.ClrEol();
    c.GotoXY(2, 7);
    c.Write(std::string_view(kBar).substr(0, BarLength(total_copied_, total_size_)));
  }

 private:
  int64_t total_size_;
  int64_t& total_copied_;
  int64_t entry_size_ = 0, entry_copied_ = 0;
};

// The blocks copied in one go: 8 x 40960 bytes = 5 x 64 KiB, so that the
// kernel copies in steps aligned to its pages' large folios (40960-byte
// steps cost about 15 % more than the same bytes in 64 KiB steps). A run
// takes about 0.1 ms from the page cache: a frame is never held back.
constexpr int kRunBlocks = 8;
constexpr int kMaxRunBlocks = 32;
int run_blocks = kRunBlocks;

// While the blocks of a run are shown one by one, the destination already
// holds them all. When the program ends meanwhile (Ctrl-Break seen while a
// bar is drawn), the destination is cut back to the block shown, so that it
// holds what the copy of one block after another would have left.
class RunShown {
 public:
  RunShown(dos::File& dst, int64_t start) : dst_(dst), shown_(start), copied_(start) {}
  ~RunShown() {
    if (std::uncaught_exceptions() > exceptions_ && copied_ > shown_) {
      dos::Seek(dst_, shown_);
      dos::Truncate(dst_);
      dos::IOResult();
    }
  }
  RunShown(const RunShown&) = delete;
  RunShown& operator=(const RunShown&) = delete;
  void Copied(uint16_t wrote) { copied_ += wrote; }
  void Shown(uint16_t wrote) { shown_ += wrote; }
  int64_t end() const { return copied_; }

 private:
  dos::File& dst_;
  int64_t shown_, copied_;
  int exceptions_ = std::uncaught_exceptions();
};

// Why an entry's copy stopped short, besides the DOS codes' own texts.
constexpr char kDiskFull[] = "disk full";
constexpr char kShrunk[] = "shrunk";

// The open source into the open destination, block by block; "" when every
// byte arrived, else why one may be missing at the destination. `copied`
// receives the bytes written.
std::string CopyBlocks(dos::File& src, dos::File& dst, int64_t size_at_open, CopyProgress& progress,
                       int64_t& copied) {
  std::string why;
  // Before the size known at the open is reached the source cannot be at
  // its end; only from there on is the host asked (a file that grows is
  // still copied to its end), which spares a call on every block. The
  // blocks up to that size go in runs; each block is then counted and shown
  // as it would be had it been copied alone.
  int64_t read_so_far = 0;
  int64_t& written = copied;  // the destination's position: it was made empty
  written = 0;
  dos::BlockStep steps[kMaxRunBlocks];
  for (;;) {
    if (read_so_far >= size_at_open) {
      const bool at_end = dos::Eof(src);
      if (const uint16_t err = dos::IOResult()) return why.empty() ? dos::ErrorText(err) : why;
      if (at_end) return why;
    }
    const int64_t left = size_at_open - read_so_far;
    const auto blocks = static_cast<int>(
        std::clamp<int64_t>((left + kCopyBufferSize - 1) / kCopyBufferSize, 1, run_blocks));
    const int done = dos::BlockCopyRun(src, dst, CopyBuffer, kCopyBufferSize, blocks, steps);
    dos::IOResult();
    RunShown run(dst, written);
    for (int i = 0; i < done; ++i) run.Copied(steps[i].wrote);
    for (int i = 0; i < done; ++i) {
      const dos::BlockStep& s = steps[i];
      read_so_far += s.got;
      run.Shown(s.wrote);
      progress.Block(s.wrote);
      // A failed block ends this entry's copy; so does a read that brings
      // nothing before the end (the file got shorter), which would
      // otherwise repeat forever. A short write (a full disk) goes on with
      // the next block, but the entry is not whole whatever the totals say.
      // Either is the run's last block.
      if (s.code != 0 || s.got == 0) written = run.end();
      if (s.code != 0) return why.empty() ? dos::ErrorText(s.code) : why;
      if (s.wrote != s.got && why.empty()) why = kDiskFull;
      if (s.got == 0) return why.empty() ? kShrunk : why;
    }
    written = run.end();
  }
}

// One entry of the list from the source directory to the target, expected
// with `listed` bytes; "" when it arrived whole with them, else why not.
std::string CopyEntry(const std::string& entry, int64_t listed, CopyProgress& progress) {
  progress.Name(entry);

  dos::File src, dst;
  dos::SetFileMode(0);
  dos::Reset(src, entry);
  const uint16_t opened = dos::IOResult();
  int64_t size_at_open = 0;
  if (opened == 0) {
    size_at_open = dos::FileSize(src);
    dos::IOResult();
    progress.Opened(size_at_open);
  }
  const std::string dest = TargetDir + entry;
  // The destination is made only for a source that opened: a source that
  // cannot be read (no permission) leaves an older copy at the destination
  // as it was. With the source open, the layer refuses to cut that same
  // file under another name.
  uint16_t made = 0;
  if (opened == 0) {
    dos::Rewrite(dst, dest);
    made = dos::IOResult();
  }
  if (opened != 0 || made != 0) {
    if (opened == 0) dos::Close(src);
    dos::IOResult();
    if (opened != 0) return entry + ": cannot be opened: " + dos::ErrorText(opened);
    return entry + ": cannot be created: " + dos::ErrorText(made);
  }

  int64_t copied = 0;
  std::string why = CopyBlocks(src, dst, size_at_open, progress, copied);
  dos::Close(dst);
  // A failed close of a written file may have lost its last bytes.
  const uint16_t closed = dos::IOResult();
  dos::Close(src);
  dos::IOResult();
  const std::string bytes = std::to_string(copied);
  if (why == kShrunk || (why.empty() && closed == 0 && copied != listed))
    return entry + ": changed size while it was copied (" + bytes + " bytes copied, " +
           std::to_string(listed) + " listed)";
  if (!why.empty())
    return entry + ": " + why + " (" + bytes + " of " + std::to_string(size_at_open) + " bytes)";
  if (closed != 0) return entry + ": cannot be closed: " + dos::ErrorText(closed);
  return "";
}

}  // namespace

void SetRunBlocks(int blocks) { run_blocks = std::clamp(blocks, 1, kMaxRunBlocks); }

bool CopyEntries(const CopyList& list, int64_t& total_copied, CopyShortfall& shortfall) {
  total_copied = 0;
  CopyProgress progress(list.total_size, total_copied);
  bool every_entry = true;
  for (int k = 1; k <= list.count; ++k) {
    std::string why = CopyEntry(list.entry[k].str(), list.size[k], progress);
    if (why.empty()) continue;
    every_entry = false;
    shortfall.Add(std::move(why));
  }
  return every_entry;
}

bool FinishInstall(bool record) {
  auto& c = console::TheConsole();
  {
    console::DrawingGuard box(c);
    RestoreBackdrop(11, 20);
    DrawBox(12, 11, 67, 15, 1);
    c.WriteLn(MsgText(MsgInstallComplete));
    c.WriteLn();
    c.Write(MsgText(MsgPressKey));
  }

  // Whole or not at all: a later run takes what it finds there for the
  // game's directory.
  const bool recorded = !record || WriteTextWhole(kSetFile, [](dos::Text& set) {
    dos::Write(set, TargetDir);
    return dos::IOResult() == 0;
  });
  c.ReadKey();
  return recorded;
}

}  // namespace installer::install
