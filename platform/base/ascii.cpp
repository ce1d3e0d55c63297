/*
 * Folds case without the locale, so CP437 or UTF-8 bytes above 0x7F survive.
 */
#include "platform/base/ascii.h"

namespace base {

char UpperAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

std::string UpperAscii(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = UpperAscii(c);
  return out;
}

}  // namespace base
