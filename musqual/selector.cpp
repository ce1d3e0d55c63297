// The file set selector: copies the set OMD\*.OMD (ON) or MSD\*.MSD (OFF)
// into the current directory as *.MSD files.
//
// A copy never harms the file it replaces. Each set file is read to its end
// into a temporary file beside the destination, and only when every byte is
// read, written and on the disk does the temporary file take the
// destination's name, in one replacing rename. The copies go to the disk in
// groups (dos::ReplacementGroup), so that the disk waits once for many of
// them. A source that cannot be opened or read, a full disk or a failed
// close leaves the old destination as it was and removes the temporary
// file.
#include "musqual/selector.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/base/cp437.h"
#include "platform/base/printable.h"
#include "platform/dos/dos.h"
#include "platform/dos/dospath.h"
#include "platform/dos/replace_group.h"

namespace musqual {
namespace {

// The size of one transfer, as the DOS tool had it. A set file longer than
// this is copied whole, in as many blocks as it takes.
constexpr uint16_t kBlock = 32000;

// Standard output, written at once, and the first failure to write it.
struct Output {
  explicit Output(std::FILE* f) : file(f) {}
  void Put(const char* text) {
    errno = 0;
    if ((std::fputs(text, file) == EOF || std::fflush(file) == EOF) && error == 0)
      error = errno != 0 ? errno : EIO;
  }
  std::FILE* file;
  int error = 0;
};

// The failures in the order of the set files, with a place kept for each
// copy in the group until the group's commit says how it ended.
class Failures {
 public:
  void Add(std::string message) { lines_.push_back(std::move(message)); }
  void Await(std::string prefix) {
    awaited_.emplace_back(lines_.size(), std::move(prefix));
    lines_.emplace_back();
  }
  void Commit(dos::ReplacementGroup& group) {
    std::vector<uint16_t> codes = group.Commit();
    for (size_t i = 0; i < codes.size() && i < awaited_.size(); ++i)
      if (codes[i] != 0) lines_[awaited_[i].first] = awaited_[i].second + dos::ErrorText(codes[i]);
    awaited_.clear();
  }
  bool empty() const {
    return std::all_of(lines_.begin(), lines_.end(),
                       [](const std::string& l) { return l.empty(); });
  }
  void Print(std::FILE* err) const {
    for (const std::string& l : lines_)
      if (!l.empty()) std::fprintf(err, "%s\n", base::Printable(l).c_str());
  }

 private:
  std::vector<std::string> lines_;  // "" for a copy that went well
  std::vector<std::pair<size_t, std::string>> awaited_;
};

// How the copy of one set file ended.
enum class Copied : uint8_t { kInGroup, kFailed, kInterrupted };

// Copies one set file into the group: kInGroup, kFailed with why in
// `failure`, or kInterrupted when a signal came before it was whole (its
// temporary file is gone; the group is to be committed and the file copied
// again, should the run go on). A group that grows old meanwhile is
// committed without it.
Copied CopyFile(const std::string& source, const std::string& dest, std::array<char, kBlock>& buf,
                dos::ReplacementGroup& group, Failures& failures, std::string& failure) {
  dos::File in;
  dos::SetFileMode(0);
  dos::Reset(in, source);
  if (uint16_t e = dos::IOResult()) {
    failure = dos::ErrorText(e);
    return Copied::kFailed;
  }

  dos::SetFileMode(2);
  Copied how = Copied::kInGroup;
  int64_t bytes = 0;
  if (uint16_t e = group.Begin(dest)) {
    failure = group.ScratchFailed() ? "cannot make a temporary file: " + dos::ErrorText(e)
                                    : dos::ErrorText(e);
    how = Copied::kFailed;
  }
  while (how == Copied::kInGroup) {
    if (group.Interrupted()) {
      how = Copied::kInterrupted;
      break;
    }
    if (group.Due()) failures.Commit(group);
    uint16_t got = dos::BlockRead(in, buf.data(), kBlock);
    if (uint16_t e = dos::IOResult()) {
      failure = dos::ErrorText(e);
      how = Copied::kFailed;
      break;
    }
    if (got == 0) break;
    uint16_t put = dos::BlockWrite(group.file(), buf.data(), got);
    if (uint16_t e = dos::IOResult()) {
      failure = dos::ErrorText(e);
      how = Copied::kFailed;
      break;
    }
    if (put < got) {
      failure = "disk full";
      how = Copied::kFailed;
      break;
    }
    bytes += got;
  }
  dos::Close(in);
  dos::IOResult();  // nothing is lost when a file that was only read fails to close
  if (how != Copied::kInGroup) {
    group.Abandon();  // the temporary file goes
    return how;
  }
  if (uint16_t e = group.Add(bytes)) {
    failure = dos::ErrorText(e);
    return Copied::kFailed;
  }
  return how;
}

}  // namespace

std::string SetName(const std::vector<std::string>& args) {
  if (args.size() != 1) return {};
  std::string arg = dos::UpperAscii(args[0]);
  if (arg == "ON") return "OMD";
  if (arg == "OFF") return "MSD";
  return {};
}

int CopySet(std::string_view set, std::FILE* out, std::FILE* err) {
  static std::array<char, kBlock> buf;
  const std::string dir(set);
  Failures failures;
  // The scratch files a killed run left beside the files it copied go
  // first; the DOS layer names each one.
  dos::RemoveLeftScratch("");
  Output dots(out);
  dos::ReplacementGroup group;
  dos::SearchRec rec;
  const std::string pattern = dir + "\\*." + dir;
  uint16_t found = dos::FindFirst(pattern, dos::kAnyFile, rec);
  for (; found == 0; found = dos::FindNext(rec)) {
    // One dot for every entry the search yields, at once, before the copy:
    // the dots show the progress. The search asks for every kind of entry,
    // so a directory named like a set file gets its dot too; it cannot be
    // opened as a file and is named among the failures.
    dots.Put(".");
    // A signal that came meanwhile (one the dot's write raised too) ends
    // the run once the copies before are in place, before this one starts.
    if (group.Interrupted()) failures.Commit(group);
    const std::string source = dir + "\\" + rec.name;
    const std::string dest = rec.name.substr(0, rec.name.size() - 3) + "MSD";
    // DOS names are CP437; the terminal shows them as the host names they
    // came from.
    const std::string prefix = "musqual: cannot copy " + cp437::EncodeUtf8(source) + " to " +
                               cp437::EncodeUtf8(dest) + ": ";
    std::string failure;
    Copied how;
    while ((how = CopyFile(source, dest, buf, group, failures, failure)) == Copied::kInterrupted)
      failures.Commit(group);  // and the run goes on only for a signal that does not end it
    if (how == Copied::kFailed)
      failures.Add(prefix + failure);
    else
      failures.Await(prefix);
    if (group.Due()) failures.Commit(group);
  }
  failures.Commit(group);
  // A missing set directory or an empty set is not a failure: nothing to
  // do. A set directory that cannot be read is: its files stay as they were.
  if (found != dos::kNoMoreFiles && found != dos::kFileNotFound && found != dos::kPathNotFound)
    failures.Add("musqual: cannot search " + pattern + ": " + dos::ErrorText(found));
  dots.Put("\r\n");
  // Every file is copied all the same: only the dots were lost.
  if (dots.error != 0)
    failures.Add(std::string("musqual: cannot write to standard output: ") +
                 std::strerror(dots.error));
  // After the line of dots, so a terminal shows the two streams apart.
  failures.Print(err);
  std::fflush(err);
  return failures.empty() ? kExitOk : kExitFailed;
}

}  // namespace musqual
