// The host side of the programs: options, the drive map, the start
// directory, the country, and running a DOS program body with the terminal,
// the keys and the screen log set up around it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/dos/dos.h"

namespace program {

struct Options {
  std::vector<dos::DriveConfig> drives;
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
inline constexpr size_t kKeysFileCap = size_t{1} << 20;

std::string Usage();

// The DOS country code of a locale name such as "de_DE.UTF-8"; nothing for
// "C", "POSIX", an empty value or an unknown territory.
std::optional<uint16_t> CountryOfLocale(const std::string& locale);
// The same, from LC_ALL, then LC_MESSAGES, then LANG (the first one set).
std::optional<uint16_t> CountryFromEnvironment();

// The host directory of the default drives: $QINSTALL_HOME, else
// ${XDG_DATA_HOME:-$HOME/.local/share}/qinstall. A variable is used only when
// it holds an absolute path; a relative one is passed over with a notice.
struct DriveHome {
  std::string dir;                   // empty when there is no usable one
  std::string error;                 // then: why not
  std::vector<std::string> notices;  // one line for each variable passed over
};
DriveHome DefaultDriveHome();

// Makes the host directory `host_cwd` the current DOS drive and directory:
// inside a mapped drive it is that drive plus the path below its root;
// otherwise it is mounted, read-only, as the root of the first free letter
// from D: on.
// Returns an error message, or "" on success.
std::string MapStartDirectory(dos::System& sys, const std::string& host_cwd);

// Runs the restore `body` of --restore on the drives of `opt` (else the
// default C:, when its folder is there; nothing is made): no terminal, no
// keys, no screen. Returns its exit code, or 2 when the drives cannot be
// set up.
int RunRestore(const Options& opt, int (*body)());

}  // namespace program
