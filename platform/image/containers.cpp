// The signatures of the container and floppy-image formats.
//
// Each is refused with one line: "NAME: a FORMAT image, not a raw disk
// image; " and what makes a raw image of it. qemu-img reads the virtual
// machines' formats, and the line holds the command with qemu-img's name
// for the format (a fixed VHD is raw data and a footer, which qemu-img
// does not recognise by itself); the floppy archivers' formats are turned
// back into raw images by the tools that made them.
#include "platform/image/containers.h"

#include <cstring>

#include "platform/image/sectors.h"

namespace image {
namespace {

bool At(const uint8_t* p, const char* sig) { return std::memcmp(p, sig, std::strlen(sig)) == 0; }

// `s` quoted for a POSIX shell when it holds anything but the characters
// that stand for themselves in a command line.
std::string ShellWord(const std::string& s) {
  bool plain = !s.empty();
  for (char c : s)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
          std::strchr("_-./+,:=@%", c) != nullptr))
      plain = false;
  if (plain) return s;
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// The raw image's name beside `name`: its last part without the
// extension, and "-raw.img" ("hd.qcow2" gives "hd-raw.img").
std::string RawName(const std::string& name) {
  size_t slash = name.rfind('/');
  size_t base = slash == std::string::npos ? 0 : slash + 1;
  size_t dot = name.rfind('.');
  size_t end = dot != std::string::npos && dot > base ? dot : name.size();
  return name.substr(0, end) + "-raw.img";
}

std::string ConvertWith(const std::string& name, const char* what, const char* format) {
  return name + ": " + what +
         " image, not a raw disk image; make one with: qemu-img convert -O raw -f " + format + " " +
         ShellWord(name) + " " + ShellWord(RawName(name));
}

std::string FloppyArchive(const std::string& name, const char* what) {
  return name + ": " + what +
         " floppy image, not a raw disk image; convert it to a raw .img with the tool that made it";
}

// A Teledisk header: "TD" (or "td", compressed), volume sequence 0, and a
// Teledisk version from 1.0 to 2.x (10 to 29).
bool Teledisk(const uint8_t* p) {
  return (At(p, "TD") || At(p, "td")) && p[2] == 0 && p[4] >= 10 && p[4] < 30;
}

}  // namespace

std::string ContainerRefusal(const uint8_t* first, const uint8_t* last, const std::string& name) {
  if (At(first, "QFI\xfb"))  // the version follows, big-endian: 1 is the old qcow
    return first[7] == 1 && first[4] == 0 && first[5] == 0 && first[6] == 0
               ? ConvertWith(name, "a qcow", "qcow")
               : ConvertWith(name, "a qcow2", "qcow2");
  // A dynamic VHD starts with a copy of its footer; a fixed one has it
  // alone, in the last 512 bytes (511 in the oldest Virtual PC images).
  if (At(first, "conectix") || At(last, "conectix") || At(last + 1, "conectix"))
    return ConvertWith(name, "a VHD", "vpc");
  if (At(first, "<<< ") && Le32(first + 0x40) == 0xbeda107f)
    return ConvertWith(name, "a VDI", "vdi");
  if (At(first, "KDMV") || At(first, "COWD") || At(first, "# Disk DescriptorFile"))
    return ConvertWith(name, "a VMDK", "vmdk");
  if (At(first, "IMD ")) return FloppyArchive(name, "an ImageDisk (IMD)");
  if (Teledisk(first)) return FloppyArchive(name, "a Teledisk (TD0)");
  if (At(first, "86BF")) return FloppyArchive(name, "an 86Box (86F)");
  return {};
}

}  // namespace image
