// A temporary directory as drive C:, for the drive layer's tests.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "platform/dos/dos.h"
#include "platform/host/hostfs.h"

namespace dos::testing {

namespace fs = std::filesystem;

class TempDir {
 public:
  TempDir() {
    std::string tmpl = (fs::temp_directory_path() / "qi-dos-XXXXXX").string();
    char* made = ::mkdtemp(tmpl.data());
    if (made == nullptr) std::abort();
    path_ = made;
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

inline void WriteHostFile(const fs::path& p, const std::string& bytes) {
  fs::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string ReadHostFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Takes the owner's write bit away: read-only in DOS terms.
inline void MakeReadOnly(const fs::path& p) { ::chmod(p.c_str(), 0444); }

// The names in a host directory, sorted.
inline std::vector<std::string> HostNames(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

// Waits until the drive layer may keep listings of directories changed so
// far: it trusts a directory's times only once the step of its last change
// is over (a kernel clock tick for nanosecond times, 2 seconds for times in
// whole seconds).
inline void LetTimesSettle(const fs::path& dir) {
  struct stat st {};
  bool whole_seconds =
      ::stat(dir.c_str(), &st) == 0 && st.st_mtim.tv_nsec == 0 && st.st_ctim.tv_nsec == 0;
  std::this_thread::sleep_for(whole_seconds ? std::chrono::milliseconds(2100)
                                            : std::chrono::milliseconds(25));
}

// A file held as a live run holds its scratch file: open, with an exclusive
// flock on it, until the HeldFile goes.
class HeldFile {
 public:
  explicit HeldFile(const fs::path& p) : fd_(::open(p.c_str(), O_RDONLY | O_CLOEXEC)) {
    EXPECT_GE(fd_, 0) << p;
    EXPECT_EQ(::flock(fd_, LOCK_EX | LOCK_NB), 0) << p;
  }
  ~HeldFile() {
    if (fd_ >= 0) ::close(fd_);
  }
  HeldFile(const HeldFile&) = delete;
  HeldFile& operator=(const HeldFile&) = delete;

 private:
  int fd_;
};

// Drive C: on a fresh temporary directory, reached through a counting and
// fault-injecting host file system.
class DriveTest : public ::testing::Test {
 protected:
  DriveTest() : fs_(posix_), sys_(fs_) {
    c_ = tmp_.path() / "c";
    fs::create_directories(c_);
    EXPECT_EQ(sys_.Mount({'C', c_.string(), -1, false}), "");
    sys_.SetCurrentDrive('C');
  }

  // A host path below drive C:'s directory.
  fs::path C(const std::string& rel) const { return c_ / rel; }
  void Put(const std::string& rel, const std::string& bytes) { WriteHostFile(C(rel), bytes); }
  std::string Get(const std::string& rel) const { return ReadHostFile(C(rel)); }
  bool Exists(const std::string& rel) const {
    std::error_code ec;
    return fs::exists(fs::symlink_status(C(rel), ec));
  }
  // Maps another drive on a new directory under the temporary one.
  fs::path MountDrive(char letter, int64_t size = -1, bool readonly = false) {
    fs::path dir = tmp_.path() / std::string(1, static_cast<char>(letter + 32));
    fs::create_directories(dir);
    EXPECT_EQ(sys_.Mount({letter, dir.string(), size, readonly}), "");
    return dir;
  }

  TempDir tmp_;
  host::PosixHostFs posix_;
  host::FaultyHostFs fs_;
  System sys_;
  fs::path c_;
};

}  // namespace dos::testing
