// Disk images as drives, over image bytes: the boot sector, the partition
// table, the FATs and the directories all come from the input, which is the
// start of an image file (the rest of the file reads as zeros, up to a
// fixed size). The DOS layer mounts it as C: and then searches every
// directory it can reach, reads every file, makes a file and a directory,
// writes, renames and deletes, and syncs the drive.
//
// What must hold: no crash, no hang; the image file keeps its size; the
// bytes in front of the volume (the partition table and the gap after it)
// are never written; and when every step of the writing went well, a fresh
// mount reads the new file back as it was written.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_bed.h"
#include "platform/dos/dos.h"
#include "platform/host/hostfs.h"

namespace {

namespace fs = qifuzz::fs;
using qifuzz::Require;

// Room for a FAT32 volume of the smallest kind; the file is sparse.
constexpr off_t kImageBytes = 40 << 20;
constexpr size_t kMaxInput = 2 << 20;

// The first `n` bytes of a file (fewer at its end).
std::string ReadFront(const std::string& path, size_t n) {
  std::ifstream in(path, std::ios::binary);
  std::string out(n, '\0');
  in.read(out.data(), static_cast<std::streamsize>(n));
  out.resize(static_cast<size_t>(in.gcount()));
  return out;
}
off_t SizeOf(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? st.st_size : -1;
}

// Every entry below `dir` (a DOS path ending in a backslash), depth first,
// at most `budget` of them; each file read through.
void Walk(dos::System& sys, const std::string& dir, int depth, int& budget) {
  if (depth > 4) return;
  dos::SearchRec rec;
  std::vector<std::string> subdirs;
  for (uint16_t e = sys.FindFirst(dir + "*.*", dos::kAnyFile, rec); e == 0 && budget > 0;
       e = sys.FindNext(rec), --budget) {
    if (rec.name == "." || rec.name == "..") continue;
    if (rec.attr & dos::kDirectory) {
      subdirs.push_back(dir + rec.name + "\\");
      continue;
    }
    dos::File f;
    sys.Reset(f, dir + rec.name);
    if (sys.IOResult() != 0) continue;
    char buf[4096];
    for (int i = 0; i < 16 && sys.BlockRead(f, buf, sizeof buf) == sizeof buf; ++i) {
    }
    sys.IOResult();
    sys.Close(f);
    sys.IOResult();
  }
  for (const std::string& sub : subdirs) Walk(sys, sub, depth + 1, budget);
}

std::string Content(size_t n, uint8_t seed) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>(seed + i * 13 + i / 509);
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  size = std::min(size, kMaxInput);
  const std::string image = (qifuzz::TempRoot() / "disk.img").string();
  {
    int fd = ::open(image.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    Require(fd >= 0, "the image file is made");
    Require(::write(fd, data, size) == static_cast<ssize_t>(size), "the image is written");
    Require(::ftruncate(fd, kImageBytes) == 0, "the image has its size");
    ::close(fd);
  }
  const std::string before(reinterpret_cast<const char*>(data), size);

  host::PosixHostFs posix;
  const std::string file = Content(3000, data[size > 1 ? 1 : 0]);
  bool all_good = false;
  int64_t offset = 0;
  {
    dos::System sys(posix);
    if (!sys.Mount({'C', image, -1, false}).empty()) {
      Require(ReadFront(image, size) == before, "a refused image is not written");
      return 0;
    }
    std::string named;
    Require(sys.DriveImage('C', named, offset), "the drive is an image");
    sys.SetCurrentDrive('C');
    int budget = 200;
    Walk(sys, "C:\\", 0, budget);

    bool good = true;
    auto ok = [&] { good = sys.IOResult() == 0 && good; };
    dos::File f;
    sys.Rewrite(f, "C:\\NEW.TXT");
    ok();
    if (good) {
      good = sys.BlockWrite(f, file.data(), static_cast<uint16_t>(file.size())) == file.size();
      ok();
      sys.Close(f);
      ok();
    }
    sys.MkDir("C:\\NEWDIR");
    sys.IOResult();
    dos::File g;
    sys.Rewrite(g, "C:\\NEWDIR\\F.DAT");
    if (sys.IOResult() == 0) {
      sys.BlockWrite(g, file.data(), 100);
      sys.IOResult();
      sys.Close(g);
      sys.IOResult();
    }
    // The first other file of the root goes, one more is renamed.
    dos::SearchRec rec;
    std::vector<std::string> names;
    for (uint16_t e = sys.FindFirst("C:\\*.*", dos::kArchive | dos::kReadOnly, rec);
         e == 0 && names.size() < 2; e = sys.FindNext(rec))
      if (rec.name != "NEW.TXT") names.push_back(rec.name);
    if (!names.empty()) {
      sys.Erase("C:\\" + names[0]);
      sys.IOResult();
    }
    if (names.size() > 1) {
      sys.Rename("C:\\" + names[1], "C:\\RENAMED.X");
      sys.IOResult();
    }
    sys.SyncDrive("C:\\");
    ok();
    sys.CloseAll();
    good = sys.FlushImages().empty() && good;
    all_good = good;
  }
  Require(SizeOf(image) == kImageBytes, "the image keeps its size");
  const size_t front = static_cast<size_t>(std::min<int64_t>(offset, static_cast<int64_t>(size)));
  Require(ReadFront(image, front) == before.substr(0, front),
          "nothing in front of the volume is written");
  if (all_good) {
    dos::System sys(posix);
    Require(sys.Mount({'C', image, -1, false}).empty(), "a written image mounts again");
    dos::File f;
    sys.Reset(f, "C:\\NEW.TXT");
    Require(sys.IOResult() == 0, "the new file is there");
    std::string back(file.size() + 1, '\0');
    const uint16_t got = sys.BlockRead(f, back.data(), static_cast<uint16_t>(back.size()));
    sys.IOResult();
    back.resize(got);
    Require(back == file, "the new file reads back as written");
    sys.Close(f);
  }
  return 0;
}
