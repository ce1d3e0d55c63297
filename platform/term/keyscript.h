// Key scripts: the keys of an unattended run, written as text.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/console/console.h"

namespace term {

// Parses a key script (see the README). On error, `error` says what is wrong
// and `keys` is empty.
struct Script {
  std::vector<console::Key> keys;
  std::string error;
};
Script ParseScript(std::string_view text);

}  // namespace term
