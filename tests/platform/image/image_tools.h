// Disk images made by the independent tools (mtools, dosfstools, fdisk,
// qemu-utils) in a temporary directory, for the image layer's tests.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

#include "platform/host/hostfs.h"
#include "platform/image/locate.h"
#include "tests/platform/dos/drive_fixture.h"
#include "tests/platform/image/image_fixture.h"

namespace image::testing {

using dos::testing::TempDir;
namespace fs = std::filesystem;

// The first of `tools` that is not on PATH (or the sbin directories, where
// the file system makers live), or "".
inline std::string MissingTool(std::initializer_list<const char*> tools) {
  for (const char* t : tools)
    if (!HaveTools({t})) return t;
  return {};
}

// Runs `script` with bash in directory `dir` (the sbin directories on
// PATH); its exit status, and what it printed in `out`.
inline int Sh(const fs::path& dir, const std::string& script, std::string* out = nullptr) {
  return RunShell("cd " + Quote(dir.string()) + " && bash -c " + Quote(script), out);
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
