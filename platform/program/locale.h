// The DOS country code that the host's locale stands for.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace program {

// The DOS country code of a locale name such as "de_DE.UTF-8"; nothing for
// "C", "POSIX", an empty value or an unknown territory.
std::optional<uint16_t> CountryOfLocale(const std::string& locale);
// The same, from LC_ALL, then LC_MESSAGES, then LANG (the first one set).
std::optional<uint16_t> CountryFromEnvironment();

}  // namespace program
