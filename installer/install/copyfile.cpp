// The copy of single small files: the language files, the backups of the
// startup files and their restore.
#include "installer/install/copyfile.h"

#include <cstdint>
#include <string>

#include "platform/dos.h"

namespace installer {
namespace {

constexpr uint16_t kBlock = 16000;

}  // namespace

bool CopyFile(std::string_view Source, std::string_view Dest, bool Overwrite) {
  // Each call has its own buffer; the shared CopyBuffer stays untouched.
  uint8_t buffer[kBlock];
  dos::File src, dst;

  dos::SetFileMode(0);
  dos::Reset(src, Source);
  if (dos::IOResult() != 0) return false;

  if (!Overwrite) {
    // The write-only probe: when it opens, Dest exists and stays as it is.
    dos::SetFileMode(1);
    dos::Reset(dst, Dest);
    if (dos::IOResult() == 0) {
      dos::Close(dst);
      dos::Close(src);
      dos::IOResult();
      return false;
    }
  }

  // Creating a file that is open here (Source itself under another name)
  // is refused, so a copy onto itself cannot empty its source.
  dos::Rewrite(dst, Dest);
  if (dos::IOResult() != 0) {
    dos::Close(src);
    dos::IOResult();
    return false;
  }

  auto fail = [&] {
    dos::Close(src);
    dos::Close(dst);
    dos::Erase(Dest);
    dos::IOResult();
    return false;
  };
  while (!dos::Eof(src)) {
    uint16_t n = dos::BlockRead(src, buffer, kBlock);
    if (dos::IOResult() != 0) return fail();
    uint16_t m = dos::BlockWrite(dst, buffer, n);
    if (dos::IOResult() != 0 || m != n) return fail();
    // A read that brings nothing before the end would never end the loop.
    if (n == 0) return fail();
  }
  dos::Close(src);
  dos::Close(dst);
  return dos::IOResult() == 0;
}

}  // namespace installer
