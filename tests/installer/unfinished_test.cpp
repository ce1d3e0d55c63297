// Unfinished work on the way out of the main flow: every line noted goes
// with every end of the program, and a normal end becomes exit code 4.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixture.h"
#include "installer/globals.h"
#include "installer/qinstall.h"
#include "platform/base/exit.h"

namespace {

class UnfinishedRunTest : public qitest::InstallerTest {
 protected:
  // Runs the whole installer; its end as the host receives it (a return is
  // exit code 0).
  base::ProgramExit RunAll() {
    try {
      installer::Run();
    } catch (const base::ProgramExit& e) {
      return e;
    }
    return {};
  }
};

TEST_F(UnfinishedRunTest, NotesGoWithEveryEndAndTurnTheNormalOneIntoFour) {
  struct {
    const char* name;
    std::vector<std::string> notes;
    const char* keys;  // after the language: the two screens, then the menu
    bool ctrl_break;   // pressed after the keys
    int exit;
  } const cases[] = {
      {"nothing noted, option 9", {}, "ab9", false, 0},
      {"one note, option 9", {"first"}, "ab9", false, installer::kExitUnfinished},
      {"two notes keep their order", {"first", "second"}, "ab9", false, 4},
      {"the key script runs out at the menu", {"first"}, "ab", false, 3},
      {"Ctrl-Break at the menu", {"first"}, "ab", true, 255},
  };
  for (const auto& tc : cases) {
    installer::ResetGlobals();
    sys().SetCountry(44);
    for (const std::string& note : tc.notes) installer::NoteUnfinished(note);
    Type(tc.keys);
    if (tc.ctrl_break) Press({console::Key::Break, 0});
    base::ProgramExit end = RunAll();
    EXPECT_EQ(end.code, tc.exit) << tc.name;
    EXPECT_EQ(end.notes, tc.notes) << tc.name;
    EXPECT_EQ(installer::UnfinishedNotes(), tc.notes) << tc.name;
  }
}

TEST_F(UnfinishedRunTest, ResetForgetsTheNotes) {
  installer::NoteUnfinished("left by an earlier run");
  installer::ResetGlobals();
  EXPECT_TRUE(installer::UnfinishedNotes().empty());
}

}  // namespace
