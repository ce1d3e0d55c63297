// musqual's work, apart from its entry, so tests can run it in-process on a
// System of their own.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace musqual {

enum ExitCode : int {
  kExitOk = 0,
  kExitUsage = 1,   // the usage line was written; nothing was touched
  kExitFailed = 2,  // some set file could not be copied, or standard output could not
                    // be written (each failure named on stderr)
};

inline constexpr std::string_view kUsage = "MUSQUAL ON|OFF\r\n";

// The set the command line chooses: "OMD" for ON, "MSD" for OFF, in any
// letter case; "" unless there is exactly one argument and it is one of them.
std::string SetName(const std::vector<std::string>& args);

// Copies every file of the set (SET\*.SET) into the current directory of the
// installed dos::System under its name with the extension MSD. Writes one "."
// to `out` per entry the search yields, before copying it, and a CR LF at the
// end; failures (a directory among the entries is one, a failed write to
// `out` another) go to `err` after that line. The scratch files that killed
// runs left in the current directory are removed first (the DOS layer's
// notes name them). Returns kExitOk or kExitFailed.
int CopySet(std::string_view set, std::FILE* out, std::FILE* err);

}  // namespace musqual
