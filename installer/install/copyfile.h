// Copying one file byte for byte.
#pragma once

#include <string_view>

namespace installer {

// Copies Source to Dest. With Overwrite False an existing Dest is left alone
// and the call returns False. True only when every byte arrived and both
// files were closed. Shows nothing.
bool CopyFile(std::string_view Source, std::string_view Dest, bool Overwrite);

}  // namespace installer
