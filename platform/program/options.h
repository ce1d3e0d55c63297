// qinstall's options, as the command line gives them, and its usage text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/program/drive_option.h"
#include "platform/program/option_file.h"

namespace program {

// With the drives of --drive and --conf.
struct Options : DriveOptions {
  std::optional<uint16_t> country;  // --country; else from the locale
  std::vector<std::pair<std::string, std::string>> env;
  std::optional<std::string> keys;  // the key script text (--keys or --keys-file)
  std::string screen_log;
  bool restore = false;  // --restore: the startup files back, no screen
  bool help = false;
  bool version = false;
};

// Parses the options. On error `error` names the bad option or value; nothing
// has been touched on disk. `usage` tells a mistake in how the options are
// written (the usage belongs after it) from a file or folder they name that
// cannot be used.
struct Parsed {
  Options options;
  std::string error;
  bool usage = false;
};
Parsed ParseOptions(const std::vector<std::string>& args);

// A key file is read whole; a longer one is refused (1 MiB).
inline constexpr size_t kKeysFileCap = kOptionFileCap;

std::string Usage();

// qinstall's own exit codes for what goes wrong around the DOS program.
inline constexpr int kExitBadOptions = 2;
inline constexpr int kExitInternalError = 70;

// One line on stderr after "qinstall: ", its host names and option values
// made safe to show.
void Say(const std::string& message);

}  // namespace program
