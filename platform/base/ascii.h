// Upper case as DOS and the installer mean it: the letters a to z only.
#pragma once

#include <string>
#include <string_view>

namespace base {

// Upper-cases the letters a to z only; every other byte stays as it is.
char UpperAscii(char c);
std::string UpperAscii(std::string_view s);

}  // namespace base
