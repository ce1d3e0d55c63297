// Host names and option values as messages show them.
#include "platform/base/printable.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Printable, ControlBytesAndBrokenUtf8AreEscaped) {
  const std::pair<std::string, std::string> cases[] = {
      {"/home/me/dos/c", "/home/me/dos/c"},
      {"", ""},
      {"C:\\DOS;C:\\UTIL", "C:\\DOS;C:\\UTIL"},  // backslashes stay as they are
      {"a\x1b[31mb", "a\\x1b[31mb"},
      {"\a\b\t\n\r", "\\x07\\x08\\x09\\x0a\\x0d"},
      {std::string("a\0b", 3), "a\\x00b"},
      {"\x7f", "\\x7f"},
      {"\xc3\x84rger \xe2\x82\xac \xf0\x9f\x98\x80", "\xc3\x84rger \xe2\x82\xac \xf0\x9f\x98\x80"},
      {"\xc2\xa0", "\xc2\xa0"},  // U+00A0, the first after the C1 controls
      {"\xc2\x9b"
       "2J",
       "\\xc2\\x9b2J"},                              // U+009B, the C1 form of ESC [
      {"\xc2\x80\xc2\x9f", "\\xc2\\x80\\xc2\\x9f"},  // the ends of the C1 range
      {"\x8eRGER", "\\x8eRGER"},                     // a CP437 byte, not UTF-8
      {"\xe2\x82", "\\xe2\\x82"},                    // cut short at the end
      {"\xe2\x82x", "\\xe2\\x82x"},                  // cut short before a character
      {"\xc0\xaf", "\\xc0\\xaf"},                    // an overlong '/'
      {"\xed\xa0\x80", "\\xed\\xa0\\x80"},           // a surrogate
      {"\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},  // past U+10FFFF
      {"\xff", "\\xff"},
  };
  for (const auto& [raw, shown] : cases) EXPECT_EQ(base::Printable(raw), shown) << shown;
}

}  // namespace
