// A file that an option names (--keys-file, --conf), read whole before the
// run.
#pragma once

#include <cstddef>
#include <string>

namespace program {

// At most this much of such a file is read; a longer one is refused (1 MiB).
inline constexpr size_t kOptionFileCap = size_t{1} << 20;

// Reads `path` whole into `out`. Only a regular file or a pipe is read: a
// device may never end (/dev/zero), and a directory holds no text. Returns
// an error message that starts with `what` ("--keys-file: "), or "".
std::string ReadOptionFile(const std::string& what, const std::string& path, std::string& out);

}  // namespace program
