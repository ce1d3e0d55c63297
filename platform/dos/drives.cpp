// The drive table: mounting a host directory, a disk image or a CD image
// as a drive, the current drive and directories, the bytes in use on a
// drive with a capacity, and the system the programs are given.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/dos/dos.h"
#include "platform/dos/dospath.h"
#include "platform/dos/impl.h"
#include "platform/host/hostfs.h"

namespace dos {

uint16_t System::Impl::DriveError(char letter, bool path_function) const {
  if (letter >= 'A' && letter <= 'Z' && drives[static_cast<size_t>(letter - 'A')].mapped)
    return kOk;
  if (sys.floppies_not_ready_ && (letter == 'A' || letter == 'B')) return kDriveNotReady;
  return path_function ? kPathNotFound : kInvalidDrive;
}

int64_t System::Impl::CountBytes(const Drive& d) {
  // Iterative, so a deep tree cannot exhaust the stack; links are not
  // followed (a link inside the drive would count its target twice).
  int64_t total = 0;
  std::vector<std::string> todo{d.root};
  std::vector<HostEntry> entries;
  while (!todo.empty()) {
    std::string dir = std::move(todo.back());
    todo.pop_back();
    if (sys.fs_.List(dir, entries) != 0) continue;
    for (const HostEntry& e : entries) {
      std::string path = JoinPath(dir, e.name);
      if (e.type == HostType::kDir) {
        todo.push_back(std::move(path));
      } else if (e.type == HostType::kFile) {
        HostStat st;
        if (sys.fs_.Lstat(path, st) == 0 && st.type == HostType::kFile) total += st.size;
      }
    }
  }
  return total;
}

// --- setup -------------------------------------------------------------------

System::System(HostFs& fs)
    : images_(std::make_unique<image::ImageFs>(fs)),
      fs_(*images_),
      impl_(std::make_unique<Impl>(*this)) {}

System::~System() {
  CloseAll();
  impl_.reset();
  images_.reset();  // writes out what the images still hold
}

std::string System::Mount(const DriveConfig& config) {
  char letter = UpperAscii(config.letter);
  if (letter < 'A' || letter > 'Z') return "drive letter must be A to Z";
  std::string drive = std::string(1, letter) + ":";
  Drive& d = impl_->DriveOf(letter);
  if (d.mapped) return "drive " + drive + " is mapped twice";
  if (config.host_dir.empty()) return "drive " + drive + " no directory given";
  HostStat st;
  if (int err = fs_.Stat(config.host_dir, st))
    return "drive " + drive + " " + config.host_dir + ": " + std::strerror(err);
  if (st.type == HostType::kFile) return MountImage(config);
  if (st.type != HostType::kDir) return "drive " + drive + " not a directory: " + config.host_dir;
  if (config.partition != 0)
    return "drive " + drive + " partition= is for a disk image, not a folder: " + config.host_dir;
  std::string root;
  if (int err = fs_.RealPath(config.host_dir, root))
    return "drive " + drive + " " + config.host_dir + ": " + std::strerror(err);
  d = Drive{};
  d.mapped = true;
  d.root = std::move(root);
  d.capacity = config.size < 0 ? -1 : config.size;
  d.readonly = config.readonly;
  d.implicit = config.implicit;
  // Every path the layer hands on below the root is one it resolved itself,
  // links and all: the host follows none there, so a directory swapped for
  // a link meanwhile cannot lead off the drive.
  fs_.ConfineBelow(d.root);
  if (d.capacity >= 0) d.used = impl_->CountBytes(d);
  return {};
}

std::string System::MountImage(const DriveConfig& config) {
  const char letter = UpperAscii(config.letter);
  const std::string drive = "drive " + std::string(1, letter) + ": ";
  // A volume is as large as it was made; what is free on it the FAT says.
  if (config.size >= 0)
    return drive + "size= is for a folder; an image holds what it was made to hold";
  std::string root;
  bool write_protected = false;
  std::string err = images_->Attach(letter, config.host_dir, config.partition, config.readonly,
                                    root, write_protected);
  if (!err.empty()) return drive + err;
  Drive& d = impl_->DriveOf(letter);
  d = Drive{};
  d.mapped = true;
  d.image = true;
  d.root = std::move(root);
  d.readonly = config.readonly || write_protected;
  d.implicit = config.implicit;
  return {};
}

bool System::DriveImage(char letter, std::string& file, int64_t& offset) const {
  letter = UpperAscii(letter);
  return IsMapped(letter) &&
         images_->Describe(impl_->drives[static_cast<size_t>(letter - 'A')].root, file, offset);
}

bool System::DriveIsCd(char letter) const {
  letter = UpperAscii(letter);
  return IsMapped(letter) && images_->IsCd(impl_->drives[static_cast<size_t>(letter - 'A')].root);
}

std::string System::FlushImages() {
  int err = images_->Flush();
  return err == 0 ? std::string() : std::string("writing the disk images: ") + std::strerror(err);
}

bool System::IsMapped(char letter) const {
  letter = UpperAscii(letter);
  return letter >= 'A' && letter <= 'Z' && impl_->drives[static_cast<size_t>(letter - 'A')].mapped;
}

void System::SetCurrentDrive(char letter) {
  letter = UpperAscii(letter);
  if (letter >= 'A' && letter <= 'Z') current_drive_ = letter;
}

void System::SetDriveDir(char letter, std::string dir) {
  letter = UpperAscii(letter);
  if (letter < 'A' || letter > 'Z') return;
  // Taken from the root whatever it looks like, and kept only when it is a
  // well-formed directory path; its existence is the caller's business.
  std::string path = "\\" + dir;
  PathSplit split = SplitPath(path);
  CanonicalPath c = Canonicalize(path, split, {}, false);
  if (c.error == kOk && JoinedLength(c.parts, c.parts.size()) <= kMaxDirPath)
    impl_->DriveOf(letter).cwd = std::move(c.parts);
}

std::string System::DriveHostRoot(char letter) const {
  return IsMapped(letter) ? impl_->drives[static_cast<size_t>(UpperAscii(letter) - 'A')].root
                          : std::string();
}

std::vector<std::pair<char, std::string>> System::MappedDrives() const {
  std::vector<std::pair<char, std::string>> out;
  for (size_t i = 0; i < impl_->drives.size(); ++i)
    if (impl_->drives[i].mapped)
      out.emplace_back(static_cast<char>('A' + i), impl_->drives[i].root);
  return out;
}

void System::RecountDrives() {
  // Whatever changed the files may have changed the directories too.
  impl_->ForgetListings();
  for (Drive& d : impl_->drives) d.known = KnownDirs{};
  for (Drive& d : impl_->drives)
    if (d.mapped && d.capacity >= 0) d.used = impl_->CountBytes(d);
}

uint16_t System::IOResult() {
  uint16_t r = result_;
  result_ = kOk;
  return r;
}

// --- the installed system ----------------------------------------------------

namespace {
System* g_system = nullptr;
}

System& Sys() {
  if (g_system == nullptr) {
    std::fputs("dos::Sys() called before a system was installed\n", stderr);
    std::abort();
  }
  return *g_system;
}

void Install(System* system) { g_system = system; }

}  // namespace dos
