// musqual ON|OFF: chooses the game's set of MSD files, in the current
// directory: the host's own (drive C:'s root, so no DOS path can lead out
// of it), or the --cd directory on the --drive drives (a folder or a disk
// image each). A wrong argument gets the usage before any drive is looked
// at.
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "musqual/selector.h"
#include "platform/program/entry.h"

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  return program::RunTool(
      "musqual", args, musqual::kExitFailed,
      [](const std::vector<std::string>& rest) -> std::optional<int> {
        if (!musqual::SetName(rest).empty()) return std::nullopt;
        std::fwrite(musqual::kUsage.data(), 1, musqual::kUsage.size(), stdout);
        std::fflush(stdout);
        return musqual::kExitUsage;
      },
      [](const std::vector<std::string>& rest) {
        return musqual::CopySet(musqual::SetName(rest), stdout, stderr);
      });
}
