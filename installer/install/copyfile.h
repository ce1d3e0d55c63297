// Copying one file byte for byte.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/dos/dos.h"
#include "platform/dos/replace.h"

namespace installer {

// Copies Source to Dest. With Overwrite False an existing Dest is left alone
// and the call returns False. True only when every byte arrived and both
// files were closed. Shows nothing.
bool CopyFile(std::string_view Source, std::string_view Dest, bool Overwrite);
// The same copy, telling why it did not complete: 0 after a complete copy,
// else the DOS code of the step that failed (2 the source is not there, 5
// Dest exists while Overwrite is False, is Source itself, a directory or
// read-only, 150 a write-protected drive, ...), or dos::kDiskFull when a
// write came back short.
uint16_t CopyFileCode(std::string_view Source, std::string_view Dest, bool Overwrite);
// CopyFile without Overwrite, for a copy that only counts together with
// others: the new Dest stays held by `made` (dos::Replacement::CommitHeld),
// removed again on every way out of the run until made.Keep().
bool CopyFileHeld(std::string_view Source, std::string_view Dest, dos::Replacement& made);

// Writes the text file `path` whole or not at all (see dos::Replacement):
// `fill` writes it into a scratch file beside it, which takes its place,
// durably, once it is complete. On any failure (`fill` returns false, a full
// disk, a write the disk does not confirm) the scratch file is deleted and
// an old `path` stays as it was. `replaced` tells whether `path` holds the
// new file, also when only the last step failed.
bool WriteTextWhole(std::string_view path, const std::function<bool(dos::Text&)>& fill);
bool WriteTextWhole(std::string_view path, const std::function<bool(dos::Text&)>& fill,
                    bool& replaced);

}  // namespace installer
