// The DOS environment, the country query and the display page.
#include <gtest/gtest.h>

#include <cstdint>

#include "platform/dos.h"
#include "platform/hostfs.h"

namespace {

// Keys are compared as whole names without regard to case, so "path" and "PATH" share one entry
// and the second SetEnv replaces the first.
TEST(Environment, NamesIgnoreCaseAndLaterValuesWin) {
  dos::PosixHostFs fs;
  dos::System sys(fs);
  EXPECT_EQ(sys.GetEnv("PATH"), "") << "the DOS environment starts empty";
  sys.SetEnv("path", "C:\\DOS");
  sys.SetEnv("Comspec", "C:\\COMMAND.COM");
  EXPECT_EQ(sys.GetEnv("PATH"), "C:\\DOS");
  EXPECT_EQ(sys.GetEnv("pAtH"), "C:\\DOS");
  sys.SetEnv("PATH", "C:\\UTIL;C:\\DOS");
  EXPECT_EQ(sys.GetEnv("path"), "C:\\UTIL;C:\\DOS");
  EXPECT_EQ(sys.GetEnv("COMSPEC"), "C:\\COMMAND.COM");
  // "PAT" is only the start of the stored PATH, so a lookup that compared just the requested
  // length would return the PATH value here.
  EXPECT_EQ(sys.GetEnv("PAT"), "");
}

TEST(CountryQuery, FailsWithoutACodeAndFillsTheBlockWithOne) {
  dos::PosixHostFs fs;
  dos::System sys(fs);
  uint8_t info[34];
  EXPECT_FALSE(sys.Country(info));
  struct {
    uint16_t code;
    uint8_t date_format;
    char decimal;
  } const cases[] = {{1, 0, '.'}, {44, 1, '.'}, {49, 1, ','}, {33, 1, ','}, {31, 1, ','},
                     {41, 1, ','}};
  for (const auto& tc : cases) {
    sys.SetCountry(tc.code);
    // The refill makes a byte that the call leaves alone show as 0xAA, so the zero expected in
    // info[33] comes from this query and not from the previous country.
    for (auto& b : info) b = 0xAA;
    auto got = sys.Country(info);
    ASSERT_TRUE(got) << tc.code;
    EXPECT_EQ(*got, tc.code);
    EXPECT_EQ(info[0], tc.date_format) << tc.code;
    EXPECT_EQ(info[9], tc.decimal) << tc.code;
    EXPECT_EQ(info[33], 0) << "the whole 34-byte block is written";
  }
  EXPECT_EQ(sys.Country(), 41) << "the block is optional";
}

TEST(DisplayPage, LeavingPageZeroHandsTheTerminalOverOnce) {
  struct Hooks : dos::System::PageHooks {
    int suspends = 0, resumes = 0;
    void Suspend() override { ++suspends; }
    void Resume() override { ++resumes; }
  } hooks;
  dos::PosixHostFs fs;
  dos::System sys(fs);
  sys.SetPageHooks(&hooks);
  // Selecting page 0 from the start state calls no hook. Going from 0 to 2 suspends, 2 to 3 stays
  // off page 0 and calls neither hook, and 3 to 0 resumes.
  sys.SetActivePage(0);
  EXPECT_EQ(hooks.suspends, 0);
  sys.SetActivePage(2);
  sys.SetActivePage(3);
  EXPECT_EQ(hooks.suspends, 1);
  EXPECT_EQ(hooks.resumes, 0);
  sys.SetActivePage(0);
  EXPECT_EQ(hooks.resumes, 1);
  sys.SetActivePage(8);  // no such page in mode 3
  EXPECT_EQ(sys.ActivePage(), 0);
  EXPECT_EQ(hooks.suspends, 1);
}

}  // namespace
