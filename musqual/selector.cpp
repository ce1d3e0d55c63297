// The file set selector: copies the set OMD\*.OMD (ON) or MSD\*.MSD (OFF)
// into the current directory as *.MSD files.
//
// A copy never harms the file it replaces. Each set file is read to its end
// into a temporary file beside the destination, and only when every byte is
// read, written and closed does the temporary file take the destination's
// name, in one replacing rename. A source that cannot be opened or read, a
// full disk or a failed close leaves the old destination as it was and
// removes the temporary file.
#include "musqual/selector.h"

#include <unistd.h>

#include <array>
#include <cstdio>
#include <string>
#include <cstdint>

#include "platform/cp437.h"
#include "platform/dos.h"
#include "platform/pending.h"
#include "platform/printable.h"

namespace musqual {
namespace {

// The size of one transfer, as the DOS tool had it. A set file longer than
// this is copied whole, in as many blocks as it takes.
constexpr uint16_t kBlock = 32000;

// Temporary names tried before a copy gives up.
constexpr int kTempTries = 20;

std::string Upper(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

std::string Reason(uint16_t code) {
  switch (code) {
    case dos::kFileNotFound: return "file not found";
    case dos::kPathNotFound: return "path not found";
    case dos::kTooManyOpenFiles: return "too many open files";
    case dos::kAccessDenied: return "access denied";
    case dos::kNotSameDevice: return "not the same device";
    case dos::kDiskReadError: return "disk read error";
    case dos::kDiskWriteError: return "disk write error";
    case dos::kWriteProtected: return "write-protected disk";
    case dos::kDriveNotReady: return "drive not ready";
    case dos::kReadFault: return "read fault";
    default: return "DOS error " + std::to_string(code);
  }
}

// Opens a new temporary file in the current directory under a name that no
// entry has: "MSQnnnnn.TMP", numbered from the process id so that two runs
// side by side start apart. Returns the name, or "" with the code of the
// last failure.
std::string OpenTemp(dos::File& f, uint16_t& code) {
  unsigned n = static_cast<unsigned>(::getpid()) % 100000;
  code = dos::kAccessDenied;
  for (int i = 0; i < kTempTries; ++i, n = (n + 1) % 100000) {
    char name[13];
    std::snprintf(name, sizeof name, "MSQ%05u.TMP", n);
    dos::Resolved r = dos::Sys().Resolve(name);
    if (r.error != 0) {
      code = r.error;
      return {};
    }
    if (r.exists) continue;
    dos::SetFileMode(2);
    dos::Rewrite(f, name);
    code = dos::IOResult();
    if (code == 0) return name;
    // 5: a host entry of that name that DOS does not see (a FIFO, a link off
    // the drive); the next number may be free. Anything else will not pass.
    if (code != dos::kAccessDenied) return {};
  }
  return {};
}

// Copies one set file; returns "" or why it failed.
std::string CopyFile(const std::string& source, const std::string& dest,
                     std::array<char, kBlock>& buf) {
  dos::File in;
  dos::SetFileMode(0);
  dos::Reset(in, source);
  if (uint16_t e = dos::IOResult()) return Reason(e);

  dos::File out;
  uint16_t e = 0;
  std::string temp = OpenTemp(out, e);
  if (temp.empty()) {
    dos::Close(in);
    dos::IOResult();
    return "cannot make a temporary file: " + Reason(e);
  }

  dos::PendingFile pending(temp);
  std::string failure;
  for (;;) {
    uint16_t got = dos::BlockRead(in, buf.data(), kBlock);
    if ((e = dos::IOResult()) != 0) {
      failure = Reason(e);
      break;
    }
    if (got == 0) break;
    uint16_t put = dos::BlockWrite(out, buf.data(), got);
    if ((e = dos::IOResult()) != 0) {
      failure = Reason(e);
      break;
    }
    if (put < got) {
      failure = "disk full";
      break;
    }
  }
  dos::Close(in);
  dos::IOResult();  // nothing is lost when a file that was only read fails to close
  dos::Close(out);
  e = dos::IOResult();
  if (failure.empty() && e != 0) failure = Reason(e);
  if (failure.empty()) {
    dos::Rename(temp, dest, true);
    if ((e = dos::IOResult()) != 0) failure = Reason(e);
  }
  if (!failure.empty()) {
    dos::Erase(temp);
    dos::IOResult();
  }
  pending.Keep();  // in place, or gone
  return failure;
}

}  // namespace

std::string SetName(const std::vector<std::string>& args) {
  if (args.size() != 1) return {};
  std::string arg = Upper(args[0]);
  if (arg == "ON") return "OMD";
  if (arg == "OFF") return "MSD";
  return {};
}

int CopySet(std::string_view set, std::FILE* out, std::FILE* err) {
  static std::array<char, kBlock> buf;
  const std::string dir(set);
  std::vector<std::string> failures;
  dos::SearchRec rec;
  const std::string pattern = dir + "\\*." + dir;
  uint16_t found = dos::FindFirst(pattern, dos::kAnyFile, rec);
  for (; found == 0; found = dos::FindNext(rec)) {
    // The pattern finds directories too; a dot stands for a set file only.
    if (rec.attr & (dos::kDirectory | dos::kVolumeId)) continue;
    // At once, before the copy: the dots show the progress.
    std::fputs(".", out);
    std::fflush(out);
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
    failures.push_back("musqual: cannot search " + pattern + ": " + Reason(found));
  std::fputs("\r\n", out);
  std::fflush(out);
  // After the line of dots, so a terminal shows the two streams apart.
  for (const std::string& f : failures) std::fprintf(err, "%s\n", host::Printable(f).c_str());
  std::fflush(err);
  return failures.empty() ? kExitOk : kExitFailed;
}

}  // namespace musqual
