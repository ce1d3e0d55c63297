// The DOS country code that the host's locale stands for.
#include "platform/program/locale.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/base/ascii.h"

namespace program {

std::optional<uint16_t> CountryOfLocale(const std::string& locale) {
  std::string name = locale;
  // de_DE.UTF-8@euro loses @euro, then .UTF-8; what is left, de_DE, gives the territory DE and so
  // 49.
  if (auto at = name.find('@'); at != std::string::npos) name.erase(at);
  if (auto dot = name.find('.'); dot != std::string::npos) name.erase(dot);
  if (name.empty() || name == "C" || name == "POSIX") return std::nullopt;
  // A language alone, such as de, names no territory and gives nothing.
  auto us = name.find('_');
  if (us == std::string::npos) return std::nullopt;
  std::string lang = name.substr(0, us), territory = base::UpperAscii(name.substr(us + 1));
  // Has to come before the table, where CA stands for 4: fr_CA gives 2 and en_CA 4. Only the
  // territory was put in upper case, so the language matches in lower case alone.
  if (lang == "fr" && territory == "CA") return 2;
  // The MS-DOS country codes, which are the telephone codes of the countries
  // (Canada and the United States aside).
  // clang-format off
  static const std::pair<const char*, uint16_t> kTerritories[] = {
      {"US", 1},   {"CA", 4},   {"GB", 44},  {"IE", 353}, {"AU", 61},  {"NZ", 64},
      {"ZA", 27},  {"DE", 49},  {"AT", 43},  {"CH", 41},  {"FR", 33},  {"BE", 32},
      {"NL", 31},  {"LU", 352}, {"IT", 39},  {"ES", 34},  {"PT", 351}, {"BR", 55},
      {"MX", 52},  {"AR", 54},  {"SE", 46},  {"NO", 47},  {"DK", 45},  {"FI", 358},
      {"IS", 354}, {"PL", 48},  {"CZ", 42},  {"SK", 421}, {"HU", 36},  {"RU", 7},
      {"GR", 30},  {"TR", 90},  {"IL", 972}, {"JP", 81},  {"KR", 82},  {"CN", 86},
      {"TW", 886}, {"IN", 91},  {"SG", 65},  {"HK", 852}, {"HR", 384}, {"SI", 386},
      {"RS", 381}, {"RO", 40},  {"BG", 359}, {"UA", 380}, {"EE", 372}, {"LV", 371},
      {"LT", 370}, {"TH", 66},  {"MY", 60},  {"ID", 62},  {"PH", 63},  {"VE", 58},
      {"CL", 56},  {"CO", 57},  {"PE", 51},  {"EG", 20},  {"SA", 966}, {"AE", 971},
  };
  // clang-format on
  for (const auto& [t, code] : kTerritories)
    if (territory == t) return code;
  return std::nullopt;
}

std::optional<uint16_t> CountryFromEnvironment() {
  for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* v = std::getenv(var);
    // An empty variable counts as unset. The first one with a value decides even if it yields no
    // code: LC_ALL=C with LANG=de_DE gives nothing, and LANG is not asked.
    if (v && *v) return CountryOfLocale(v);
  }
  return std::nullopt;
}

}  // namespace program
