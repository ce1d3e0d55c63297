// Disk images made by the independent tools (mtools, dosfstools, fdisk,
// qemu-utils) in a temporary directory, for the image layer's tests.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <initializer_list>
#include <string>

#include "platform/host/hostfs.h"
#include "platform/image/locate.h"
#include "tests/platform/dos/drive_fixture.h"

namespace image::testing {

using dos::testing::TempDir;
namespace fs = std::filesystem;

// The first of `tools` that is not on PATH (or the sbin directories, where
// the file system makers live), or "".
inline std::string MissingTool(std::initializer_list<const char*> tools) {
  for (const char* t : tools) {
    std::string cmd = std::string("PATH=$PATH:/sbin:/usr/sbin command -v ") + t + " >/dev/null";
    if (std::system(cmd.c_str()) != 0) return t;
  }
  return {};
}

// Runs `script` with bash in directory `dir` (the sbin directories on
// PATH); its exit status, and what it printed in `out`.
inline int Sh(const fs::path& dir, const std::string& script, std::string* out = nullptr) {
  std::string cmd = "cd '" + dir.string() + "' && PATH=$PATH:/sbin:/usr/sbin bash -c '" + [&] {
    std::string q;
    for (char c : script) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q;
  }() + "' 2>&1";
  FILE* p = ::popen(cmd.c_str(), "r");
  if (p == nullptr) return -1;
  std::string text;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) text.append(buf, n);
  int status = ::pclose(p);
  if (out != nullptr) *out = text;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Locate on host file `path`, named `name` in the messages.
inline std::string LocateFile(const fs::path& path, const std::string& name, int partition,
                              Geometry& geo) {
  host::PosixHostFs hfs;
  int fd = -1;
  if (int err = hfs.Open(path.string(), host::OpenMode::kRead, fd))
    return "open failed: " + std::to_string(err);
  host::HostStat st;
  hfs.Fstat(fd, st);
  std::string why = Locate(hfs, fd, st.size, name, partition, geo);
  hfs.Close(fd);
  return why;
}

}  // namespace image::testing
