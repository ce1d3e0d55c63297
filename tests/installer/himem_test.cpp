// FetchHimem: which HIMEM.SYS the walk of drive C: takes, the copy, and the
// state the walk leaves behind; a walk that stays finite on any host tree.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "fixture.h"
#include "installer/globals.h"
#include "installer/messages.h"
#include "installer/startup/startup.h"

namespace {

using qitest::InstallerTest;
namespace fsys = std::filesystem;

std::string Bytes(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>(i * 13 + i / 509);
  return s;
}

class HimemTest : public InstallerTest {
 protected:
  void SetUp() override {
    InstallerTest::SetUp();
    installer::InitMessages();
    installer::LangIndex = 1;
    installer::SourceDir = "D:\\";
    fsys::create_directory(Host("c/QUORVANE.CFG"));
    console().TextColor(console::Yellow);
    console().TextBackground(console::Blue);
  }
  // A HIMEM.SYS whose content names where it lies.
  void Himem(const std::string& rel) { Put("c/" + rel, rel); }
  std::string Copied() { return Get("c/QUORVANE.CFG/HIMEM.SYS"); }
  void Fetch(const char* dest = "C:\\QUORVANE.CFG") {
    installer::HimemDestDir = dest;
    installer::FetchHimem();
  }
  // The status line from column 2 on, trailing blanks dropped.
  std::string StatusFrom2() {
    std::string r = Row(25);
    EXPECT_EQ(r[0], ' ');
    r.erase(r.find_last_not_of(' ') + 1);
    return r.substr(1);
  }
  void Link(const std::string& rel, const std::string& target) {
    fsys::create_directories(fsys::path(Host(rel)).parent_path());
    fsys::create_directory_symlink(target, Host(rel));
  }
};

TEST_F(HimemTest, WhichHimemTheWalkTakes) {
  struct {
    const char* what;
    std::vector<std::string> files;  // made in this order on the host
    std::vector<std::string> dirs;   // empty directories
    const char* taken;
  } const cases[] = {
      {"the root before any subdirectory", {"A/HIMEM.SYS", "HIMEM.SYS"}, {}, "HIMEM.SYS"},
      {"directory order, not the host's",
       {"WINDOWS/HIMEM.SYS", "DOS/HIMEM.SYS"},
       {},
       "DOS/HIMEM.SYS"},
      {"depth first", {"C/HIMEM.SYS", "A/B/HIMEM.SYS"}, {"A/AA"}, "A/B/HIMEM.SYS"},
      {"any case on the host", {"dos/himem.sys"}, {}, "dos/himem.sys"},
      {"a directory named HIMEM.SYS is walked",
       {"B/HIMEM.SYS", "A/HIMEM.SYS/HIMEM.SYS"},
       {},
       "A/HIMEM.SYS/HIMEM.SYS"},
      {"the first hit ends the walk",
       {"A/X/HIMEM.SYS", "A/Y/HIMEM.SYS", "B/HIMEM.SYS"},
       {},
       "A/X/HIMEM.SYS"},
      {"a name close to it is no hit",
       {"DOS/HIMEM.BAK", "DOS/HIMEM.SY_", "Z/HIMEM.SYS"},
       {},
       "Z/HIMEM.SYS"},
  };
  for (const auto& tc : cases) {
    for (const auto& e : fsys::directory_iterator(Host("c")))
      if (e.path().filename() != "QUORVANE.CFG") fsys::remove_all(e.path());
    fsys::remove(Host("c/QUORVANE.CFG/HIMEM.SYS"));
    for (const auto& f : tc.files) Himem(f);
    for (const auto& d : tc.dirs) fsys::create_directories(Host("c/" + d));
    Fetch();
    EXPECT_EQ(Copied(), tc.taken) << tc.what;
    EXPECT_TRUE(installer::HimemFound) << tc.what;
    EXPECT_EQ(sys().GetDir(3), "C:\\") << tc.what << ": the walk ends where it began";
  }
}

TEST_F(HimemTest, NoneOnTheDrive) {
  fsys::create_directories(Host("c/A/B"));
  fsys::create_directories(Host("c/DOS"));
  Put("c/DOS/HIMEM.EXE", "no");
  Fetch();
  EXPECT_FALSE(installer::HimemFound);
  EXPECT_FALSE(Exists("c/QUORVANE.CFG/HIMEM.SYS")) << "nothing is created";
  // Each directory is shown from column 2 in turn; the last one searched
  // stays.
  EXPECT_EQ(StatusFrom2(), "C:\\QUORVANE.CFG");
  EXPECT_EQ(sys().FileMode(), 0);
  EXPECT_EQ(dos::IOResult(), 0);
}

TEST_F(HimemTest, CopiesInChunksOfTheBuffer) {
  struct {
    size_t size;
    int writes;
  } const cases[] = {{0, 0}, {1, 1}, {40960, 1}, {40961, 2}, {100000, 3}};
  for (const auto& tc : cases) {
    Put("c/DOS/HIMEM.SYS", Bytes(tc.size));
    fs().ResetCalls();
    Fetch();
    EXPECT_EQ(fs().Calls(host::HostOp::kWrite), tc.writes) << tc.size;
    ASSERT_TRUE(Exists("c/QUORVANE.CFG/HIMEM.SYS")) << tc.size;
    EXPECT_EQ(Copied(), Bytes(tc.size)) << tc.size;
    // The status line is cleared after the copy, and nothing stays open:
    // the source can be cut again.
    EXPECT_EQ(Row(25), std::string(80, ' ')) << tc.size;
    dos::File f;
    dos::Rewrite(f, "C:\\DOS\\HIMEM.SYS");
    EXPECT_EQ(dos::IOResult(), 0) << tc.size << ": the source was closed";
    dos::Close(f);
    EXPECT_EQ(sys().FileMode(), 2) << tc.size;
  }
}

TEST_F(HimemTest, Destinations) {
  Himem("DOS/HIMEM.SYS");
  Fetch("A:");
  EXPECT_EQ(Get("a/HIMEM.SYS"), "DOS/HIMEM.SYS");
  Fetch("C:\\QUORVANE.CFG");
  EXPECT_EQ(Copied(), "DOS/HIMEM.SYS");
}

TEST_F(HimemTest, ADestinationThatCannotBeCreatedEndsTheSearch) {
  Mount('E', "e", -1, true);  // a write-protected disk
  Himem("A/HIMEM.SYS");
  Himem("B/HIMEM.SYS");
  Fetch("E:");
  EXPECT_TRUE(installer::HimemFound);
  EXPECT_TRUE(fsys::is_empty(Host("e")));
  EXPECT_EQ(Row(25), std::string(80, ' ')) << "cleared, and no later directory shown";
  EXPECT_EQ(dos::IOResult(), 0) << "no failure code left behind";
  dos::File f;
  dos::Rewrite(f, "C:\\A\\HIMEM.SYS");
  EXPECT_EQ(dos::IOResult(), 0) << "the source was closed";
  dos::Close(f);
}

TEST_F(HimemTest, AHimemAlreadyInTheDestinationStaysWhole) {
  // Left by an earlier run; and the same file under a second host name.
  Put("c/QUORVANE.CFG/HIMEM.SYS", Bytes(50000));
  Fetch();
  EXPECT_EQ(Copied(), Bytes(50000));
  fsys::create_directory(Host("c/DOS"));
  fsys::create_hard_link(Host("c/QUORVANE.CFG/HIMEM.SYS"), Host("c/DOS/HIMEM.SYS"));
  Fetch();
  EXPECT_EQ(Copied(), Bytes(50000));
  EXPECT_EQ(Row(25), std::string(80, ' '));
  EXPECT_TRUE(installer::HimemFound);
}

TEST_F(HimemTest, AFailingReadEndsTheCopy) {
  Put("c/DOS/HIMEM.SYS", Bytes(100000));
  fs().FailNth(host::HostOp::kRead, 2, EIO);
  Fetch();
  EXPECT_EQ(Copied(), "") << "the copy ended after the first chunk, and its scratch file went";
  EXPECT_TRUE(ScratchLeft("c/QUORVANE.CFG").empty());
  fs().FailAll(host::HostOp::kRead, EIO);
  Fetch();
  fs().Heal();
  EXPECT_EQ(Copied(), "");
  EXPECT_EQ(dos::IOResult(), 0);
}

TEST_F(HimemTest, CurrentDirectoriesAfterTheWalk) {
  fsys::create_directories(Host("dist/GAMES/Q2"));
  fsys::create_directories(Host("c/INST"));
  fsys::create_directories(Host("c/A/B"));
  struct {
    const char* source;
    char drive;
    bool himem;
  } const cases[] = {{"D:\\", 'D', true},
                     {"D:\\GAMES\\Q2", 'D', false},
                     {"D:\\GAMES\\Q2", 'D', true},
                     {"C:\\INST", 'C', true},
                     {"C:\\INST", 'C', false}};
  for (const auto& tc : cases) {
    fsys::remove(Host("c/A/B/HIMEM.SYS"));
    fsys::remove(Host("c/QUORVANE.CFG/HIMEM.SYS"));
    if (tc.himem) Himem("A/B/HIMEM.SYS");
    dos::ChDir(tc.source);
    dos::ChDir("C:\\A");  // a walk starts at C:\ wherever C: stood
    dos::ChDir(tc.source);
    installer::SourceDir = tc.source;
    console().Window(10, 10, 20, 12);
    Fetch();
    EXPECT_EQ(sys().CurrentDrive(), tc.drive) << tc.source;
    EXPECT_EQ(dos::GetDir(0), tc.source) << tc.source;
    if (tc.drive != 'C') {
      EXPECT_EQ(sys().GetDir(3), "C:\\") << tc.source;
    }
    EXPECT_EQ(console().WindowX1(), 1) << "the whole screen is the window";
    EXPECT_EQ(console().WindowY2(), 25);
    EXPECT_EQ(installer::HimemFound, tc.himem) << tc.source;
  }
}

TEST_F(HimemTest, ADirectoryTooDeepForDosIsPassedOver) {
  // C:\X\AAAAAAAA\...\GGGGGGGG is 64 characters: listed in its parent, but
  // no DOS current directory can hold it. The walk goes on after it, in X.
  std::string deep = "c/X";
  for (char ch = 'A'; ch <= 'G'; ++ch) deep += "/" + std::string(8, ch);
  Put(deep + "/HIMEM.SYS", "too deep");
  Himem("X/Z/HIMEM.SYS");
  Fetch();
  EXPECT_EQ(Copied(), "X/Z/HIMEM.SYS");
  EXPECT_EQ(sys().GetDir(3), "C:\\");
}

TEST_F(HimemTest, SymbolicLinksOnTheDrive) {
  // Links as `ln -s TARGET c/LINK` makes them; "OUT/" is a folder off the
  // drive that holds a HIMEM.SYS too.
  const std::string out = Host("out");
  Put("out/HIMEM.SYS", "out/HIMEM.SYS");
  struct {
    const char* what;
    std::vector<std::string> files;
    std::vector<std::pair<std::string, std::string>> links;  // link, target
    const char* taken;                                       // "" for none
  } const cases[] = {
      {"only through a link to a sibling DOS cannot name",
       {"Program Files/HIMEM.SYS"},
       {{"UTIL/PROGRA~1", "../Program Files"}},
       "Program Files/HIMEM.SYS"},
      {"a linked directory in its turn, before a later one",
       {"M/HIMEM.SYS", "Z/HIMEM.SYS"},
       {{"A/TOZ", "../Z"}},
       "Z/HIMEM.SYS"},
      {"an absolute link inside the drive",
       {"Long Name/HIMEM.SYS"},
       {{"A/L", "c/Long Name"}},
       "Long Name/HIMEM.SYS"},
      {"a link out of the drive is not walked",
       {"Z/HIMEM.SYS"},
       {{"A/OUT", "out"}, {"OUTLINK", "out"}},
       "Z/HIMEM.SYS"},
      {"links back up the path are not walked",
       {"Z/HIMEM.SYS", "Long Name/HIMEM.SYS"},
       {{"A/UP", ".."}, {"A/B/UP2", "../.."}, {"A/SELF", "."}},
       "Z/HIMEM.SYS"},
      {"a link to a file named HIMEM.SYS", {"B/X.SYS"}, {{"A/HIMEM.SYS", "../B/X.SYS"}}, "B/X.SYS"},
  };
  for (const auto& tc : cases) {
    for (const auto& e : fsys::directory_iterator(Host("c")))
      if (e.path().filename() != "QUORVANE.CFG") fsys::remove_all(e.path());
    fsys::remove(Host("c/QUORVANE.CFG/HIMEM.SYS"));
    for (const auto& f : tc.files) Himem(f);
    for (const auto& [link, target] : tc.links) {
      fsys::create_directories(fsys::path(Host("c/" + link)).parent_path());
      std::string to = target == "out" ? out : target.rfind("c/", 0) == 0 ? Host(target) : target;
      fsys::create_symlink(to, Host("c/" + link));
    }
    Fetch();
    EXPECT_EQ(Copied(), tc.taken) << tc.what;
    EXPECT_EQ(installer::HimemFound, *tc.taken != '\0') << tc.what;
    EXPECT_EQ(sys().GetDir(3), "C:\\") << tc.what << ": the walk ends where it began";
  }
}

TEST_F(HimemTest, ALinkLoopDoesNotTrapTheWalk) {
  // A and B lead into each other, and each into itself: C:\A\TOB is B seen
  // from A, and in it TOA would lead back up the way the walk came.
  Link("c/A/TOB", Host("c/B"));
  Link("c/B/TOA", Host("c/A"));
  Link("c/A/SELF", Host("c/A"));
  Link("c/B/UP", "..");
  fsys::create_directories(Host("c/B/REAL"));
  fsys::remove_all(Host("c/QUORVANE.CFG"));
  Fetch();
  EXPECT_FALSE(installer::HimemFound);
  EXPECT_EQ(StatusFrom2(), "C:\\B\\TOA") << "A seen from B, the last directory in the walk";
  EXPECT_EQ(sys().GetDir(3), "C:\\");
  // The same loop, with a HIMEM.SYS that the walk meets first through a link.
  Himem("B/REAL/HIMEM.SYS");
  Fetch("C:\\");
  EXPECT_TRUE(installer::HimemFound);
  EXPECT_EQ(Get("c/HIMEM.SYS"), "B/REAL/HIMEM.SYS");
  EXPECT_EQ(sys().GetDir(3), "C:\\");
}

TEST_F(HimemTest, LinksFanningOutAndLongChainsEnd) {
  // Four directories each linked to every other: every order of them is a
  // path the walk takes, and none leads back up. Then a chain of links, one
  // directory to the next, longer than a DOS current directory can follow.
  for (const char* x : {"A", "B", "C", "D"})
    for (const char* y : {"A", "B", "C", "D"})
      if (std::string(x) != y) Link(std::string("c/") + x + "/TO" + y, std::string("../") + y);
  fs().ResetCalls();
  Fetch();
  EXPECT_FALSE(installer::HimemFound);
  EXPECT_EQ(StatusFrom2(), "C:\\QUORVANE.CFG");
  EXPECT_EQ(sys().GetDir(3), "C:\\");

  for (const auto& e : fsys::directory_iterator(Host("c")))
    if (e.path().filename() != "QUORVANE.CFG") fsys::remove_all(e.path());
  for (int i = 10; i < 40; ++i) fsys::create_directories(Host("c/D" + std::to_string(i)));
  for (int i = 10; i < 39; ++i)
    Link("c/D" + std::to_string(i) + "/NEXT", "../D" + std::to_string(i + 1));
  Himem("The End Of It/HIMEM.SYS");
  Link("c/D39/NEXT", "../The End Of It");
  Fetch();
  EXPECT_EQ(Copied(), "The End Of It/HIMEM.SYS");
  EXPECT_EQ(sys().GetDir(3), "C:\\");
}

TEST_F(HimemTest, EachFetchSearchesAnew) {
  Himem("DOS/HIMEM.SYS");
  Fetch();
  ASSERT_TRUE(installer::HimemFound);
  fsys::remove(Host("c/DOS/HIMEM.SYS"));
  fsys::remove(Host("c/QUORVANE.CFG/HIMEM.SYS"));
  Fetch();
  EXPECT_FALSE(installer::HimemFound);
}

}  // namespace
