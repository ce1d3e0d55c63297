// Capped strings: a value that is too long is cut where it is stored.
#include "installer/globals.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using installer::PString;

TEST(PString, CutsOnEveryWayIn) {
  PString<5> s = "abcdefgh";
  EXPECT_EQ(s.str(), "abcde");
  s = std::string("xy");
  s += "12345";
  EXPECT_EQ(s.str(), "xy123");
  s += 'z';
  EXPECT_EQ(s.str(), "xy123");
  PString<255> big(std::string(300, 'q'));
  EXPECT_EQ(big.size(), 255u);
  PString<3> empty;
  empty += 'a';
  EXPECT_EQ(empty.str(), "a");
}

}  // namespace
