// The file set selector: copies the set OMD\*.OMD (ON) or MSD\*.MSD (OFF)
// into the current directory as *.MSD files.
//
// A copy never harms the file it replaces. Each set file is read to its end
// into a temporary file beside the destination, and only when every byte is
// read, written and on the disk does the temporary file take the
// destination's name, in one replacing rename (dos::Replacement). A source
// that cannot be opened or read, a full disk or a failed close leaves the
// old destination as it was and removes the temporary file.
#include "musqual/selector.h"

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
#include "platform/dos/replace.h"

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

// Copies one set file; returns "" or why it failed.
std::string CopyFile(const std::string& source, const std::string& dest,
                     std::array<char, kBlock>& buf) {
  dos::File in;
  dos::SetFileMode(0);
  dos::Reset(in, source);
  if (uint16_t e = dos::IOResult()) return dos::ErrorText(e);

  dos::Replacement out;
  dos::SetFileMode(2);
  if (uint16_t e = out.Begin(dest)) {
    dos::Close(in);
    dos::IOResult();
    return out.ScratchFailed() ? "cannot make a temporary file: " + dos::ErrorText(e)
                               : dos::ErrorText(e);
  }

  std::string failure;
  for (;;) {
    uint16_t got = dos::BlockRead(in, buf.data(), kBlock);
    if (uint16_t e = dos::IOResult()) {
      failure = dos::ErrorText(e);
      break;
    }
    if (got == 0) break;
    uint16_t put = dos::BlockWrite(out.file(), buf.data(), got);
    if (uint16_t e = dos::IOResult()) {
      failure = dos::ErrorText(e);
      break;
    }
    if (put < got) {
      failure = "disk full";
      break;
    }
  }
  dos::Close(in);
  dos::IOResult();  // nothing is lost when a file that was only read fails to close
  if (!failure.empty()) return failure;  // the temporary file goes with `out`
  if (uint16_t e = out.Commit()) return dos::ErrorText(e);
  return "";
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
  std::vector<std::string> failures;
  // The scratch files a killed run left beside the files it copied go
  // first; the DOS layer names each one.
  dos::RemoveLeftScratch("");
  Output dots(out);
  dos::SearchRec rec;
  const std::string pattern = dir + "\\*." + dir;
  uint16_t found = dos::FindFirst(pattern, dos::kAnyFile, rec);
  for (; found == 0; found = dos::FindNext(rec)) {
    // One dot for every entry the search yields, at once, before the copy:
    // the dots show the progress. The search asks for every kind of entry,
    // so a directory named like a set file gets its dot too; it cannot be
    // opened as a file and is named among the failures.
    dots.Put(".");
    const std::string source = dir + "\\" + rec.name;
    const std::string dest = rec.name.substr(0, rec.name.size() - 3) + "MSD";
    std::string failure = CopyFile(source, dest, buf);
    // DOS names are CP437; the terminal shows them as the host names they
    // came from.
    if (!failure.empty())
      failures.push_back("musqual: cannot copy " + cp437::EncodeUtf8(source) + " to " +
                         cp437::EncodeUtf8(dest) + ": " + failure);
  }
  // A missing set directory or an empty set is not a failure: nothing to
  // do. A set directory that cannot be read is: its files stay as they were.
  if (found != dos::kNoMoreFiles && found != dos::kFileNotFound && found != dos::kPathNotFound)
    failures.push_back("musqual: cannot search " + pattern + ": " + dos::ErrorText(found));
  dots.Put("\r\n");
  // Every file is copied all the same: only the dots were lost.
  if (dots.error != 0)
    failures.push_back(std::string("musqual: cannot write to standard output: ") +
                       std::strerror(dots.error));
  // After the line of dots, so a terminal shows the two streams apart.
  for (const std::string& f : failures) std::fprintf(err, "%s\n", base::Printable(f).c_str());
  std::fflush(err);
  return failures.empty() ? kExitOk : kExitFailed;
}

}  // namespace musqual
