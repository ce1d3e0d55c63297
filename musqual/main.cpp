// musqual ON|OFF: chooses the game's set of MSD files. The host's current
// directory is drive C:'s root and the current directory, so the set
// directories and the files written are the ones below it, and no DOS path
// can lead out of it.
#include <cstdio>
#include <string>
#include <vector>

#include "musqual/selector.h"
#include "platform/program/entry.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  const std::string set = musqual::SetName(args);
  if (set.empty()) {
    std::fwrite(musqual::kUsage.data(), 1, musqual::kUsage.size(), stdout);
    std::fflush(stdout);
    return musqual::kExitUsage;
  }
  return program::RunInCurrentDirectory("musqual", musqual::kExitFailed,
                                        [&set] { return musqual::CopySet(set, stdout, stderr); });
}
