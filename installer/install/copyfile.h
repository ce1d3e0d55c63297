// Copying one file byte for byte.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "platform/dos.h"

namespace installer {

// Copies Source to Dest. With Overwrite False an existing Dest is left alone
// and the call returns False. True only when every byte arrived and both
// files were closed. Shows nothing.
bool CopyFile(std::string_view Source, std::string_view Dest, bool Overwrite);

// Writes the text file `path` whole or not at all: `fill` writes it into a
// scratch file QICOPYnn.TMP beside it, which takes its place in one rename
// once it is complete and closed. On any failure (`fill` returns false, a
// full disk) the scratch file is deleted and an old `path` stays as it was.
bool WriteTextWhole(std::string_view path, const std::function<bool(dos::Text&)>& fill);
// The same through the scratch file `scratch` (a free name; "" fails).
bool WriteTextVia(const std::string& scratch, std::string_view path,
                  const std::function<bool(dos::Text&)>& fill);

// A free name QICOPYnn.TMP in the directory of `dest`; "" when none is.
std::string ScratchBeside(std::string_view dest);

}  // namespace installer
