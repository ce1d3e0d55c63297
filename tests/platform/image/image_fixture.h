// Disk images for the image layer's tests: made and read back with the
// FAT tools (mkfs.fat, mtools, fsck.fat), attached through ImageFs over
// the real host file system.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/host/hostfs.h"
#include "platform/image/image_fs.h"
#include "platform/image/locate.h"
#include "tests/platform/dos/drive_fixture.h"

namespace image::testing {

namespace fs = std::filesystem;
using dos::testing::ReadHostFile;
using dos::testing::TempDir;
using dos::testing::WriteHostFile;

// The volume of a raw image whose boot sector is at offset 0, from its
// BPB alone: a stand-in for Locate in these tests.
std::string BootSectorAtStart(host::HostFs& fs, int fd, int64_t file_bytes, const std::string& name,
                              int partition, Geometry& geo);

// A shell command's exit status and what it printed (stdout and stderr),
// run with the sbin directories on PATH.
int RunShell(const std::string& command, std::string* output = nullptr);
// Whether every tool named is installed.
bool HaveTools(const std::vector<std::string>& tools);
// Shell quoting.
std::string Quote(const std::string& s);

#define QI_NEED_TOOLS(...)                                                    \
  do {                                                                        \
    if (!::image::testing::HaveTools({__VA_ARGS__}))                          \
      GTEST_SKIP() << "needs the FAT tools (mtools, dosfstools) on the PATH"; \
  } while (0)

class ImageTest : public ::testing::Test {
 protected:
  ImageTest();
  // A fresh image made by mkfs.fat with `options` ("-F 16 -s 4"), `kib`
  // KiB long.
  void MakeFat(const std::string& options, int kib);
  // Runs an mtools command on the image ("mcopy", "-i IMG" added after
  // the command's name); fails the test when it does.
  std::string Mtools(const std::string& command, const std::string& args);
  void PutFile(const std::string& image_path, const std::string& bytes);
  std::string TypeFile(const std::string& image_path);
  // fsck.fat -n: "" when it finds nothing, else its report.
  std::string FsckProblems();

  // Attaches the image as drive C (root_ "image:C").
  void Attach(bool readonly = false);
  std::string P(const std::string& rel) const { return rel.empty() ? root_ : root_ + "/" + rel; }
  std::vector<std::string> Names(const std::string& dir);
  std::vector<std::pair<std::string, host::HostType>> Entries(const std::string& dir);
  // Writes (creating or emptying) and reads a file on the attached image.
  void WriteImageFile(const std::string& rel, const std::string& bytes);
  std::string ReadImageFile(const std::string& rel);
  // Closes the ImageFs, which writes everything out.
  void Detach() { ifs_.reset(); }

  TempDir tmp_;
  std::string img_;
  host::PosixHostFs posix_;
  std::unique_ptr<ImageFs> ifs_;
  std::string root_;
};

// A pattern of `n` bytes that differs per seed and position.
std::string Pattern(size_t n, unsigned seed);

}  // namespace image::testing
