// The directory levels, the progress box, FILES.LST, the copy with its two
// bars, and the record of a complete installation.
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

bool DotsOnly(std::string_view part) {
  return !part.empty() && part.find_first_not_of('.') == std::string_view::npos;
}

}  // namespace

void MakeLevels(const std::string& path_so_far) {
  {
    con::DrawingGuard box;
    DrawBox(12, 11, 67, 20, 1);
  }
  const std::string& target = TargetDir.str();
  std::string path = path_so_far;
  size_t i = path.size();  // just after the first "\"
  while (i + 1 < target.size()) {
    size_t next = target.find('\\', i);  // there is one: the target ends in "\"
    path.append(target, i, next - i);
    // A level that exists is entered; a missing one is made.
    dos::ChDir(path);
    if (dos::IOResult() != 0) {
      dos::MkDir(path);
      dos::IOResult();
    }
    i = next + 1;
    path += '\\';
  }
  dos::ChDir(SourceDir);
  dos::IOResult();
}

void PaintProgressBox() {
  auto& c = con::TheConsole();
  con::DrawingGuard labels(c);
  c.WriteLn(MsgText(MsgInstalling));
  c.WriteLn();
  c.WriteLn(MsgText(MsgFileLabel));
  c.WriteLn();
  c.WriteLn();
  c.WriteLn(MsgText(MsgTotalLabel));
}

LineKind ClassifyLine(std::string_view line, std::string& path) {
  path.clear();
  // After SourceDir or TargetDir a drive is no part of a valid path: DOS
  // finds nothing there and makes nothing.
  if (line.find(':') != std::string_view::npos) return LineKind::kNothing;
  const bool subdir = !line.empty() && line.back() == '\\';
  bool wild_dir = false;
  for (size_t from = 0; from <= line.size();) {
    size_t end = std::min(line.find('\\', from), line.size());
    std::string_view part = line.substr(from, end - from);
    from = end + 1;
    // Every part of a subdirectory line, and all but the last of a pattern,
    // names a directory: DOS finds nothing below one with wildcards.
    if ((subdir || end < line.size()) && dos::HasWildcard(part)) wild_dir = true;
    if (part.empty() || part == ".") continue;
    // A step up would reach files outside the source directory, and the
    // same text after TargetDir would write outside the target.
    if (DotsOnly(part)) return LineKind::kRefused;
    if (!path.empty()) path += '\\';
    path += part;
  }
  if (wild_dir) path.clear();
  if (path.empty()) return LineKind::kNothing;
  return subdir ? LineKind::kSubdir : LineKind::kPattern;
}

bool ReadCopyList(CopyList& list) {
  list = CopyList{};
  dos::Text lst;
  // A list saved by a Linux tool ends its lines with LF alone; read by the
  // DOS rule it would be one line that names nothing.
  dos::Reset(lst, "FILES.LST", dos::LineEnds::kCrOrLf);
  if (dos::IOResult() != 0) return false;
  // The test follows each line: even an empty file gives one (empty) line.
  do {
    std::string line = dos::UpperAscii(dos::ReadLn(lst, 255));
    // A read that fails ends the text: the rest of the list is unknown, so
    // what was read cannot make a complete installation.
    if (dos::IOResult() != 0) list.whole = false;
    // DOS takes "/" for "\" in a path: "../X" must be refused as "..\X" is,
    // and "./X" and "/X" read as ".\X" and "\X" are.
    std::replace(line.begin(), line.end(), '/', '\\');
    std::string path;
    switch (ClassifyLine(line, path)) {
      case LineKind::kNothing: break;
      case LineKind::kRefused: list.whole = false; break;
      case LineKind::kSubdir:
        // Only this level is made; its parent needs a line of its own first.
        // A pattern ending in "\" finds nothing, so no search follows.
        dos::MkDir(TargetDir + path);
        dos::IOResult();
        break;
      case LineKind::kPattern: {
        // The entry is the file's path below the source as the copy uses
        // it, and as the file line shows it.
        const size_t cut = path.rfind('\\');
        const std::string prefix = cut == std::string::npos ? "" : path.substr(0, cut + 1);
        dos::SearchRec rec;
        uint16_t err = dos::FindFirst(path, dos::kAnyFile, rec);
        for (; err == 0; err = dos::FindNext(rec)) {
          if (rec.attr & (dos::kDirectory | dos::kVolumeId)) continue;
          std::string entry = prefix + rec.name;
          // Nothing goes beyond the table, and an entry is never stored cut
          // (it would name another file): either leaves the list short.
          if (list.count == kMaxFiles || entry.size() > kMaxEntry) {
            list.whole = false;
            continue;
          }
          ++list.count;
          list.total_size += rec.size;
          list.entry[list.count] = entry;
        }
        // No file of that name, no such directory, none left: the line is
        // done. Any other end (a directory the disk cannot read) leaves
        // files unlisted that may well be there.
        if (err != dos::kNoMoreFiles && err != dos::kFileNotFound && err != dos::kPathNotFound)
          list.whole = false;
        dos::IOResult();
        break;
      }
    }
  } while (!dos::Eof(lst));
  // The end test reads ahead: when that read fails, the end is not known.
  if (dos::IOResult() != 0) list.whole = false;
  dos::Close(lst);
  dos::IOResult();
  return true;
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
    auto& c = con::TheConsole();
    con::DrawingGuard name(c);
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
    auto& c = con::TheConsole();
    con::DrawingGuard bars(c);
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

// The open source into the open destination, block by block; false when a
// byte may be missing at the destination.
bool CopyBlocks(dos::File& src, dos::File& dst, int64_t size_at_open, CopyProgress& progress) {
  bool whole = true;
  // Before the size known at the open is reached the source cannot be at
  // its end; only from there on is the host asked (a file that grows is
  // still copied to its end), which spares a call on every block. The
  // blocks up to that size go in runs; each block is then counted and shown
  // as it would be had it been copied alone.
  int64_t read_so_far = 0;
  int64_t written = 0;  // the destination's position: it was made empty
  dos::BlockStep steps[kMaxRunBlocks];
  for (;;) {
    if (read_so_far >= size_at_open) {
      const bool at_end = dos::Eof(src);
      if (dos::IOResult() != 0) return false;
      if (at_end) return whole;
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
      // nothing before the end, which would otherwise repeat forever. A
      // short write (a full disk) goes on with the next block, but the
      // entry is not whole whatever the totals say.
      if (s.wrote != s.got) whole = false;
      if (s.code != 0 || s.got == 0) return false;
    }
    written = run.end();
  }
}

// One entry of the list from the source directory to the target; false
// when it did not arrive whole.
bool CopyEntry(const std::string& entry, CopyProgress& progress) {
  progress.Name(entry);

  dos::File src, dst;
  dos::SetFileMode(0);
  dos::Reset(src, entry);
  const bool src_open = dos::IOResult() == 0;
  int64_t size_at_open = 0;
  if (src_open) {
    size_at_open = dos::FileSize(src);
    dos::IOResult();
    progress.Opened(size_at_open);
  }
  const std::string dest = TargetDir + entry;
  // The destination is made only for a source that opened: a source that
  // cannot be read (no permission) leaves an older copy at the destination
  // as it was. With the source open, the layer refuses to cut that same
  // file under another name.
  bool dst_made = false;
  if (src_open) {
    dos::Rewrite(dst, dest);
    dst_made = dos::IOResult() == 0;
  }
  if (!src_open || !dst_made) {
    if (src_open) dos::Close(src);
    if (dst_made) dos::Close(dst);
    dos::IOResult();
    return false;
  }

  bool whole = CopyBlocks(src, dst, size_at_open, progress);
  dos::Close(dst);
  // A failed close of a written file may have lost its last bytes.
  if (dos::IOResult() != 0) whole = false;
  dos::Close(src);
  dos::IOResult();
  return whole;
}

}  // namespace

void SetRunBlocks(int blocks) { run_blocks = std::clamp(blocks, 1, kMaxRunBlocks); }

bool CopyEntries(const CopyList& list, int64_t& total_copied) {
  total_copied = 0;
  CopyProgress progress(list.total_size, total_copied);
  bool every_entry = true;
  for (int k = 1; k <= list.count; ++k)
    if (!CopyEntry(list.entry[k].str(), progress)) every_entry = false;
  return every_entry;
}

void FinishInstall() {
  auto& c = con::TheConsole();
  {
    con::DrawingGuard box(c);
    RestoreBackdrop(11, 20);
    DrawBox(12, 11, 67, 15, 1);
    c.WriteLn(MsgText(MsgInstallComplete));
    c.WriteLn();
    c.Write(MsgText(MsgPressKey));
  }

  // Whole or not at all: a later run takes what it finds there for the
  // game's directory.
  WriteTextWhole(kSetFile, [](dos::Text& set) {
    dos::Write(set, TargetDir);
    return dos::IOResult() == 0;
  });
  c.ReadKey();
}

}  // namespace installer::install
