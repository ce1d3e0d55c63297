// Helpers shared by the boot disk (option 1) and the startup file rewriting
// (options 2 and 3).
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "installer/messages.h"
#include "platform/dos/dos.h"
#include "platform/dos/replace.h"

namespace installer {

// Reads and clears the result of the last DOS operation; true when it failed.
inline bool IOFailed() { return dos::IOResult() != 0; }

// Writes the lines, each with CR LF; false at the first that fails, whose
// result code `code` receives when given.
bool WriteLines(dos::Text& t, std::initializer_list<std::string_view> lines,
                uint16_t* code = nullptr);

// The lines added after the content of `path`, in a scratch file of `out`
// that takes the file's place whole on out.Commit(): the file is cut at a
// Ctrl-Z near its end, as an append cuts it, and a last line without its
// line end gets one first, so that the first new line stays a line of its
// own. False when the file cannot be opened, copied or written; `code` then
// receives the result code, when given.
bool AppendLines(dos::Replacement& out, std::string_view path,
                 std::initializer_list<std::string_view> lines, uint16_t* code = nullptr);

// The directory part of an installation directory, as a "cd" line wants it:
// "C:\QUORVANE\" gives "\QUORVANE", "C:\" gives "" (the drive's root, for
// which "cd " alone is written).
std::string GameDirOf(std::string_view target_dir);

// The red box of a failed option, rows 13 to 18: two lines, an empty line and
// the prompt; waits for a key and repaints rows 12 to 17.
void ShowOptionFailed(Msg line1, Msg line2);

}  // namespace installer
