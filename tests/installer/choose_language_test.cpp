// The language choice: the four country codes pick a language silently,
// anything else brings up the menu, which takes only the digits 1 to 4.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "installer/messages.h"
#include "tests/installer/fixture.h"

namespace {

using console::Key;
using installer::ChooseLanguage;
using installer::LangIndex;

std::string Padded(const std::string& s) { return s + std::string(80 - s.size(), ' '); }

class ChooseLanguageTest : public qitest::InstallerTest {
 protected:
  void SetUp() override {
    InstallerTest::SetUp();
    installer::InitMessages();
  }
  // A run with this country answer, on a screen with something left over
  // that the choice must clear.
  void Start(std::optional<uint16_t> country) {
    sys().SetCountry(country);
    LangIndex = 0;
    console().GotoXY(30, 12);
    console().Write("left over");
  }
  void ExpectMenu() {
    EXPECT_EQ(Row(1), Padded("1 - English"));
    EXPECT_EQ(Row(2), Padded("2 - Deutsch"));
    EXPECT_EQ(Row(3), Padded("3 - Francais"));
    EXPECT_EQ(Row(4), Padded("4 - Nederlands"));
    EXPECT_EQ(Row(5), Padded(""));
    EXPECT_EQ(Row(6), Padded(">"));
    for (int y = 7; y <= console::kRows; ++y) EXPECT_EQ(Row(y), Padded("")) << "row " << y;
    EXPECT_EQ(console().CursorX(), 2);
    EXPECT_EQ(console().CursorY(), 6);
  }
};

TEST_F(ChooseLanguageTest, KnownCountryPicksItsLanguageWithoutOutput) {
  const struct {
    uint16_t country;
    uint16_t lang;
  } cases[] = {{44, 1}, {49, 2}, {33, 3}, {31, 4}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.country);
    Start(c.country);
    // No key is queued: reading one would end the run with the script's
    // exit code.
    EXPECT_EQ(Run(ChooseLanguage), -1);
    EXPECT_EQ(LangIndex, c.lang);
    for (int y = 1; y <= console::kRows; ++y) EXPECT_EQ(Row(y), Padded("")) << "row " << y;
    EXPECT_EQ(console().CursorX(), 1);
    EXPECT_EQ(console().CursorY(), 1);
  }
}

// Neighbouring countries, a failed query, and codes that match one of the
// four only in their low byte (the comparison takes all 16 bits).
TEST_F(ChooseLanguageTest, OtherCountriesShowTheMenu) {
  const std::optional<uint16_t> countries[] = {1, 41,         43,        32, std::nullopt,
                                               0, 0x100 + 49, 0x200 + 44};
  for (const auto& country : countries) {
    SCOPED_TRACE(country ? std::to_string(*country) : "failed query");
    Start(country);
    Type("4");
    EXPECT_EQ(Run(ChooseLanguage), -1);
    ExpectMenu();
    EXPECT_EQ(LangIndex, 4);
  }
}

// Keys other than the four digits are read and dropped without echo; raw
// key bytes count, so an extended key's scan code 49..52 (Alt+N is 0, 49)
// is taken as a digit, as it would be under DOS.
TEST_F(ChooseLanguageTest, MenuTakesOnlyTheDigitsOneToFour) {
  const struct {
    const char* name;
    std::vector<Key> keys;
    uint16_t lang;
    size_t left;  // keys after the one taken stay unread
  } cases[] = {
      {"digit 1", {Key::Chr('1')}, 1, 0},
      {"digit 2, then 1", {Key::Chr('2'), Key::Chr('1')}, 2, 1},
      {"5, 0, a letter, Enter, then 3",
       {Key::Chr('5'), Key::Chr('0'), Key::Chr('x'), Key::Chr('D'), Key::Chr(13), Key::Chr('3')},
       3,
       0},
      {"Esc, blank, 9, then 4", {Key::Chr(27), Key::Chr(' '), Key::Chr('9'), Key::Chr('4')}, 4, 0},
      {"F1 and cursor up, then 2", {Key::Ext(0x3B), Key::Ext(0x48), Key::Chr('2')}, 2, 0},
      {"Alt+N: scan code 49", {Key::Ext(49), Key::Chr('3')}, 1, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Start(1);
    for (Key k : c.keys) Press(k);
    EXPECT_EQ(Run(ChooseLanguage), -1);
    EXPECT_EQ(LangIndex, c.lang);
    ExpectMenu();
    EXPECT_EQ(KeysLeft(), c.left);
    while (KeysLeft() > 0) console().ReadKey();
  }
}

}  // namespace
