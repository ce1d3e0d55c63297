// The copy of single small files: the language files, the backups of the
// startup files and their restore.
#include "installer/install/copyfile.h"

#include <cstdint>
#include <string>

#include "platform/dos/dos.h"
#include "platform/dos/replace.h"

namespace installer {
namespace {

constexpr uint16_t kBlock = 16000;

uint16_t Copy(std::string_view Source, std::string_view Dest, bool Overwrite, dos::Replacement& out,
              bool held) {
  dos::File src;
  dos::SetFileMode(0);
  dos::Reset(src, Source);
  if (uint16_t code = dos::IOResult()) return code;

  auto done = [&](uint16_t code) {
    dos::Close(src);
    dos::IOResult();
    return code;
  };

  if (!Overwrite) {
    // The write-only probe: when it opens, Dest exists and stays as it is.
    dos::File probe;
    dos::SetFileMode(1);
    dos::Reset(probe, Dest);
    if (dos::IOResult() == 0) {
      dos::Close(probe);
      return done(dos::kAccessDenied);
    }
  }

  // A copy onto itself would cut its own source to nothing. Dest is looked
  // up first, Source's entry looked at first: the order the host calls have
  // always had, which the fault tests number.
  const dos::Resolved dest = dos::Sys().Resolve(Dest);
  const dos::Resolved source = dos::Sys().Resolve(Source);
  if (dos::Sys().SameEntry(source, dest)) return done(dos::kAccessDenied);

  // The copy takes Dest's place only once it is whole and on the disk, so a
  // copy that fails halfway (a full disk) leaves an old Dest as it was, and
  // a crash leaves the old file or the new one.
  if (uint16_t code = out.Begin(Dest)) return done(code);
  uint8_t buffer[kBlock];  // each call has its own; CopyBuffer stays untouched
  for (;;) {
    // An end that cannot be told is no end: taken for one, the copy would
    // come out short and count as whole.
    bool at_end = dos::Eof(src);
    if (uint16_t code = dos::IOResult()) return done(code);
    if (at_end) break;
    uint16_t n = dos::BlockRead(src, buffer, kBlock);
    // A read that brings nothing would never end.
    if (uint16_t code = dos::IOResult()) return done(code);
    if (n == 0) return done(dos::kDiskReadError);
    uint16_t m = dos::BlockWrite(out.file(), buffer, n);
    if (uint16_t code = dos::IOResult()) return done(code);
    if (m != n) return done(dos::kDiskFull);  // a short write: the disk is full
  }
  dos::Close(src);
  dos::IOResult();
  return held ? out.CommitHeld() : out.Commit();
}

}  // namespace

bool CopyFile(std::string_view Source, std::string_view Dest, bool Overwrite) {
  return CopyFileCode(Source, Dest, Overwrite) == 0;
}

uint16_t CopyFileCode(std::string_view Source, std::string_view Dest, bool Overwrite) {
  dos::Replacement out;
  return Copy(Source, Dest, Overwrite, out, false);
}

bool CopyFileHeld(std::string_view Source, std::string_view Dest, dos::Replacement& made) {
  return Copy(Source, Dest, false, made, true) == 0;
}

bool WriteTextWhole(std::string_view path, const std::function<bool(dos::Text&)>& fill) {
  bool replaced = false;
  return WriteTextWhole(path, fill, replaced);
}

bool WriteTextWhole(std::string_view path, const std::function<bool(dos::Text&)>& fill,
                    bool& replaced) {
  dos::Replacement out;
  replaced = false;
  if (out.Begin(path, dos::Replacement::Kind::kText) != 0) return false;
  if (!fill(out.text())) return false;
  bool good = out.Commit() == 0;
  replaced = out.Replaced();
  return good;
}

}  // namespace installer
