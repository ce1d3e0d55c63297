// The copy of single small files: the language files, the backups of the
// startup files and their restore.
#include "installer/install/copyfile.h"

#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/dos.h"
#include "platform/hostfs.h"
#include "platform/pending.h"

namespace installer {
namespace {

constexpr uint16_t kBlock = 16000;

// Whether two resolved paths are one file on the host.
bool SameHostFile(const dos::Resolved& a, const dos::Resolved& b) {
  if (!a.exists || !b.exists) return false;
  dos::HostStat sa, sb;
  auto& fs = dos::Sys().fs();
  return fs.Stat(a.host_path, sa) == 0 && fs.Stat(b.host_path, sb) == 0 && sa.dev == sb.dev &&
         sa.ino == sb.ino;
}

}  // namespace

std::string ScratchBeside(std::string_view dest) {
  size_t cut = dest.find_last_of("\\:");
  std::string dir(cut == std::string_view::npos ? std::string_view() : dest.substr(0, cut + 1));
  for (int i = 0; i < 100; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "QICOPY%02d.TMP", i);
    if (!dos::Sys().Resolve(dir + name).exists) return dir + name;
  }
  return "";
}

namespace {

// Copies the open `src` into a new file at `path`, which `pending` holds
// from its creation on (the caller lets go of it once the copy is in place);
// on any failure the new file is deleted. Leaves `src` open.
bool CopyInto(dos::File& src, const std::string& path, dos::PendingFile& pending) {
  uint8_t buffer[kBlock];  // each call has its own; CopyBuffer stays untouched
  dos::File dst;
  dos::Rewrite(dst, path);
  if (dos::IOResult() != 0) return false;
  pending.Hold(path);  // the name was free: the file is ours
  bool good = true;
  while (good && !dos::Eof(src)) {
    uint16_t n = dos::BlockRead(src, buffer, kBlock);
    good = dos::IOResult() == 0 && n > 0;  // a read that brings nothing would never end
    if (!good) break;
    uint16_t m = dos::BlockWrite(dst, buffer, n);
    good = dos::IOResult() == 0 && m == n;  // a short write: the disk is full
  }
  dos::Close(dst);
  good = dos::IOResult() == 0 && good;
  if (!good) {
    dos::Erase(path);
    dos::IOResult();
    pending.Keep();
  }
  return good;
}

}  // namespace

bool CopyFile(std::string_view Source, std::string_view Dest, bool Overwrite) {
  dos::File src;
  dos::SetFileMode(0);
  dos::Reset(src, Source);
  if (dos::IOResult() != 0) return false;

  auto done = [&](bool result) {
    dos::Close(src);
    dos::IOResult();
    return result;
  };

  if (!Overwrite) {
    // The write-only probe: when it opens, Dest exists and stays as it is.
    dos::File probe;
    dos::SetFileMode(1);
    dos::Reset(probe, Dest);
    if (dos::IOResult() == 0) {
      dos::Close(probe);
      return done(false);
    }
  }

  dos::Resolved dest = dos::Sys().Resolve(Dest);
  // A copy onto itself would cut its own source to nothing.
  if (SameHostFile(dos::Sys().Resolve(Source), dest)) return done(false);

  if (!dest.exists || dest.is_dir || dest.read_only) {
    // A new file (or one that cannot be replaced, so that creating it fails
    // as it should): copied in place, and deleted again when the copy fails.
    dos::PendingFile pending;
    bool good = CopyInto(src, std::string(Dest), pending);
    pending.Keep();
    return done(good);
  }
  // An existing file is replaced only by a complete copy, so a copy that
  // fails halfway (a full disk) leaves the old file as it was.
  std::string scratch = ScratchBeside(Dest);
  dos::PendingFile pending;
  if (scratch.empty() || !CopyInto(src, scratch, pending)) return done(false);
  dos::Close(src);
  dos::IOResult();
  dos::Rename(scratch, Dest, true);
  if (dos::IOResult() != 0) {
    dos::Erase(scratch);
    dos::IOResult();
    pending.Keep();
    return false;
  }
  pending.Keep();
  return true;
}

bool WriteTextWhole(std::string_view path, const std::function<bool(dos::Text&)>& fill) {
  return WriteTextVia(ScratchBeside(path), path, fill);
}

bool WriteTextVia(const std::string& scratch, std::string_view path,
                  const std::function<bool(dos::Text&)>& fill) {
  if (scratch.empty()) return false;
  dos::Text t;
  dos::Rewrite(t, scratch);
  // A creation that fails late (after the host made the file) can still leave
  // an empty file behind; the name was free, so whatever is there is ours.
  bool good = dos::IOResult() == 0;
  dos::PendingFile pending;
  if (good) pending.Hold(scratch);
  if (good) {
    good = fill(t);
    dos::Close(t);
    good = dos::IOResult() == 0 && good;
  }
  if (good) {
    dos::Rename(scratch, path, true);
    good = dos::IOResult() == 0;
  }
  if (!good) {
    dos::Erase(scratch);
    dos::IOResult();
  }
  pending.Keep();  // in place, or gone
  return good;
}

}  // namespace installer
