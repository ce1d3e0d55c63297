// InstallGame from the accepted target on: the directory levels, FILES.LST,
// the copy and its bars, the ends of a call, and host failures.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "install_fixture.h"
#include "installer/install/install_impl.h"

namespace {

using qitest::Bytes;
using qitest::InstallTest;
namespace fs = std::filesystem;

class CopyTest : public InstallTest {
 protected:
  // Y, Enter on the default C:\QUORVANE\, a key at the completion box.
  void InstallDefault() {
    Type("y\r ");
    EXPECT_EQ(Install(), -1);
  }
  // Installs to `target` (typed over the default); the exit code.
  int InstallTo(const std::string& target, const std::string& after = " ") {
    Type("y" + std::string(12, '\b') + target + "\r" + after);
    return Install();
  }
  // Every file below a host directory, as "REL/PATH=size".
  std::vector<std::string> Tree(const std::string& rel) {
    std::vector<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(Host(rel)))
      out.push_back(fs::relative(e.path(), Host(rel)).string() +
                    (e.is_regular_file() ? "=" + std::to_string(e.file_size()) : "/"));
    std::sort(out.begin(), out.end());
    return out;
  }
};

TEST_F(CopyTest, DirectoryLevelsParentFirst) {
  Put("dist/GAME.DAT", "data");
  List({"GAME.DAT"});
  EXPECT_EQ(InstallTo("C:\\GAMES\\Q2"), -1);
  EXPECT_TRUE(fs::is_directory(Host("c/GAMES/Q2")));
  EXPECT_EQ(Recorded(), "C:\\GAMES\\Q2\\");
  EXPECT_EQ(sys().GetDir(0), "D:\\") << "back in the source";

  // A level that exists is entered by its probe.
  EXPECT_EQ(InstallTo("C:\\GAMES\\NEW"), -1);
  EXPECT_EQ(sys().GetDir(3), "C:\\GAMES");

  // A root makes nothing.
  EXPECT_EQ(InstallTo("A:\\"), -1);
  EXPECT_EQ(Recorded(), "A:\\");
  EXPECT_EQ(Tree("a"), std::vector<std::string>{"GAME.DAT=4"});
}

TEST_F(CopyTest, TheListsFilesAndSubdirectories) {
  Put("dist/Q2.EXE", Bytes(5000));
  Put("dist/DATA/MAPS.DAT", Bytes(90000, 2));
  Put("dist/DATA/empty.dat", "");
  Put("dist/DATA/SUB/DEEP.DAT", "not listed");
  Put("dist/OTHER.DAT", "not listed");
  List({"q2.exe", "DATA\\", "DATA\\*.*"});
  InstallDefault();
  EXPECT_EQ(Tree("c/QUORVANE"), (std::vector<std::string>{"DATA/", "DATA/EMPTY.DAT=0",
                                                          "DATA/MAPS.DAT=90000", "Q2.EXE=5000"}));
  EXPECT_EQ(Get("c/QUORVANE/DATA/MAPS.DAT"), Bytes(90000, 2));
  EXPECT_EQ(Get("c/QUORVANE/Q2.EXE"), Bytes(5000));
  EXPECT_EQ(Recorded(), "C:\\QUORVANE\\");
}

// The completion box comes as on DOS, but no game is recorded where none
// was installed, and the line for the user says why.
TEST_F(CopyTest, ListsThatCopyNothingAreNotRecorded) {
  struct {
    const char* text;
    const char* why;
  } const cases[] = {
      {"", "FILES.LST names no file"},
      {"\r\n", "FILES.LST names no file"},
      {"NOTHERE.*\r\n\r\nDATA\\\r\n",
       "FILES.LST names no file that is there: NOTHERE.* not found in D:\\"},
      {"\x1a"
       "Q2.EXE\r\n",
       "FILES.LST names no file"},
  };
  Put("dist/Q2.EXE", "x");
  for (const auto& tc : cases) {
    const std::string name = testing::PrintToString(tc.text);
    const auto& notes = installer::UnfinishedNotes();
    const size_t before = notes.size();
    fs::remove_all(Host("c/QUORVANE"));
    Put("c/QUORVANE.CFG/QUORVANE.SET", "C:\\OLD\\");
    Put("dist/FILES.LST", tc.text);
    InstallDefault();
    EXPECT_EQ(KeysLeft(), 0u) << name << ": the completion box took its key";
    EXPECT_EQ(Cells(14, 12, 21), "Installation complete") << name;
    EXPECT_EQ(Recorded(), "C:\\OLD\\") << name << ": an older record stays";
    EXPECT_FALSE(Exists("c/QUORVANE/Q2.EXE")) << name;
    EXPECT_EQ(std::vector<std::string>(notes.begin() + before, notes.end()),
              std::vector<std::string>{"the installation into C:\\QUORVANE\\ did not finish: " +
                                       std::string(tc.why)})
        << name;
  }
}

// A list saved by Linux tools, or by an old Mac, installs what the same
// list with CR LF does.
TEST_F(CopyTest, ListsWithOtherLineEnds) {
  Put("dist/Q2.EXE", Bytes(5000));
  Put("dist/DATA/MAPS.DAT", Bytes(9000, 2));
  Put("dist/DATA/empty.dat", "");
  Put("dist/SOUND/SB.DRV", Bytes(300, 3));
  const std::vector<std::string> tree{"DATA/",       "DATA/EMPTY.DAT=0", "DATA/MAPS.DAT=9000",
                                      "Q2.EXE=5000", "SOUND/",           "SOUND/SB.DRV=300"};
  struct {
    const char* name;
    std::string text;
  } const cases[] = {
      {"CR LF", "Q2.EXE\r\nDATA\\\r\nDATA\\*.*\r\nSOUND\\\r\nSOUND\\SB.DRV\r\n"},
      {"LF", "Q2.EXE\nDATA\\\nDATA\\*.*\nSOUND\\\nSOUND\\SB.DRV\n"},
      {"LF, no final line end", "Q2.EXE\nDATA\\\nDATA\\*.*\nSOUND\\\nSOUND\\SB.DRV"},
      {"mixed", "Q2.EXE\nDATA\\\r\nDATA\\*.*\n\nSOUND\\\r\n\r\nSOUND\\SB.DRV"},
      {"CR", "Q2.EXE\rDATA\\\rDATA\\*.*\rSOUND\\\rSOUND\\SB.DRV\r"},
      {"LF, a long line skipped to its LF", std::string(300, 'Z') + "\nQ2.EXE\nDATA\\\nDATA\\*.*\n"
                                                                    "SOUND\\\nSOUND\\SB.DRV\n"},
  };
  for (const auto& tc : cases) {
    fs::remove_all(Host("c/QUORVANE"));
    fs::remove(Host("c/QUORVANE.CFG/QUORVANE.SET"));
    Put("dist/FILES.LST", tc.text);
    InstallDefault();
    EXPECT_EQ(Tree("c/QUORVANE"), tree) << tc.name;
    EXPECT_EQ(Get("c/QUORVANE/DATA/MAPS.DAT"), Bytes(9000, 2)) << tc.name;
    EXPECT_EQ(Recorded(), "C:\\QUORVANE\\") << tc.name;
  }
  // Ctrl-Z still ends the list.
  fs::remove_all(Host("c/QUORVANE"));
  Put("dist/FILES.LST",
      "Q2.EXE\n\x1A"
      "DATA\\\nDATA\\*.*\n");
  InstallDefault();
  EXPECT_EQ(Tree("c/QUORVANE"), std::vector<std::string>{"Q2.EXE=5000"});
}

TEST_F(CopyTest, AFileMatchedTwiceIsCopiedTwiceAndCounted) {
  Put("dist/Q2.EXE", Bytes(100));
  List({"Q2.EXE", "Q2.*"});
  InstallDefault();
  EXPECT_EQ(Recorded(), "C:\\QUORVANE\\");
  EXPECT_EQ(Get("c/QUORVANE/Q2.EXE"), Bytes(100));
}

TEST_F(CopyTest, ASubdirectoryBeforeItsParentLeavesTheInstallationIncomplete) {
  Put("dist/DATA/MAPS/M.MAP", "map");
  List({"DATA\\MAPS\\", "DATA\\", "DATA\\MAPS\\*.*"});
  EXPECT_EQ(InstallTo("C:\\QUORVANE", ""), -1) << "no completion box, no key";
  EXPECT_FALSE(Exists("c/QUORVANE/DATA/MAPS"));
  EXPECT_FALSE(RecordWritten());
}

TEST_F(CopyTest, WithoutFilesLstTheCallReturnsAtOnce) {
  EXPECT_EQ(InstallTo("C:\\GAMES"), -1);
  EXPECT_EQ(KeysLeft(), 1u) << "no key read after the target";
  EXPECT_TRUE(fs::is_directory(Host("c/GAMES")));
  EXPECT_FALSE(RecordWritten());
  EXPECT_EQ(Target(), "C:\\GAMES\\");
  EXPECT_EQ(Cells(13, 12, static_cast<int>(Msg(installer::MsgInstalling).size())),
            Msg(installer::MsgInstalling));
  EXPECT_EQ(Cells(13, 17, static_cast<int>(Msg(installer::MsgTotalLabel).size())),
            Msg(installer::MsgTotalLabel));
  EXPECT_EQ(Cells(13, 8, 21), Msg(installer::MsgInstallTo) + "C:\\GAMES ")
      << "entry box stays, as typed";
  EXPECT_EQ(console().WindowX1(), 13);
  EXPECT_EQ(console().WindowY1(), 12);
  EXPECT_EQ(console().WindowY2(), 19);
  EXPECT_EQ(sys().GetDir(0), "D:\\");
}

TEST_F(CopyTest, TheCompleteEnd) {
  Put("dist/Q2.EXE", Bytes(100));
  List({"Q2.EXE"});
  // The record is written while the box is up, before its key.
  EXPECT_EQ(InstallTo("C:\\QUORVANE", ""), 3);
  EXPECT_EQ(Recorded(), "C:\\QUORVANE\\");
  EXPECT_EQ(Cells(13, 12, 22), Msg(installer::MsgInstallComplete));
  EXPECT_EQ(Cells(13, 13, 54), std::string(54, ' '));
  EXPECT_EQ(Cells(13, 14, 26), Msg(installer::MsgPressKey));
  EXPECT_EQ(console().At(12, 15).ch, 0xC8);
  EXPECT_EQ(Row(16), std::string(80, static_cast<char>(installer::kShade))) << "progress box gone";
  EXPECT_EQ(Cells(13, 8, 24), Msg(installer::MsgInstallTo) + "C:\\QUORVANE ");
  EXPECT_EQ(Cells(9, 4, 53), Msg(installer::MsgInstallPrompt) + "Y") << "the prompt box stays";
  EXPECT_EQ(console().WindowY1(), 12);
  EXPECT_EQ(console().WindowY2(), 14);
}

// Lines with a ".." part, which could reach outside the source directory,
// are never used, and the installation that needed them is not complete.
TEST_F(CopyTest, LinesLeavingTheSourceAreRefused) {
  Put("dist/SECRET.DAT", "outside the source");
  Put("c/AUTOEXEC.BAT", "outside the source");
  Put("dist/GAME/Q2.EXE", Bytes(10));
  Put("dist/GAME/SUB/X.DAT", "x");
  // Outside the source, of the same name and size as a file in it.
  Put("dist/Q2.EXE", Bytes(10));
  sys().SetDriveDir('D', "GAME");
  installer::SourceDir = "D:\\GAME";
  const char* lines[] = {"..\\SECRET.DAT", "..\\*.*", "SUB\\..\\..\\SECRET.DAT", "..\\", "...\\*.*",
                         "\\..\\SECRET.DAT", ".\\..\\Q2.EXE", "SUB\\..\\Q2.EXE", "SUB\\..\\",
                         // DOS separates with "/" too.
                         "../Q2.EXE", "SUB/../../Q2.EXE", "SUB/..\\..\\Q2.EXE", "../*.*",
                         "/../Q2.EXE"};
  for (const char* line : lines) {
    fs::remove_all(Host("c/QUORVANE"));
    Put("dist/GAME/FILES.LST", std::string("Q2.EXE\r\n") + line + "\r\n");
    EXPECT_EQ(InstallTo("C:\\QUORVANE", ""), -1) << line;
    EXPECT_FALSE(RecordWritten()) << line;
    EXPECT_EQ(Tree("c/QUORVANE"), std::vector<std::string>{"Q2.EXE=10"}) << line;
    EXPECT_EQ(Tree("c"), (std::vector<std::string>{"AUTOEXEC.BAT=18", "QUORVANE.CFG/",
                                                   "QUORVANE.CFG/QUORVANE.LNG=1", "QUORVANE/",
                                                   "QUORVANE/Q2.EXE=10"}))
        << line;
  }
}

// Lines as DOS reads them after SourceDir (or TargetDir): "." parts and
// doubled backslashes, a leading one too, are read away, so the line stays
// inside the source; a drive there makes no valid path, which finds and
// makes nothing. None of these makes the installation incomplete.
TEST_F(CopyTest, LinesWithDotsBackslashesAndDrives) {
  Put("dist/SECRET.DAT", "outside the source");
  Put("dist/GAME/SECRET.X", "");
  Put("c/AUTOEXEC.BAT", "outside the source");
  Put("dist/GAME/Q2.EXE", Bytes(10));
  Put("dist/GAME/SUB/X.DAT", "x");
  sys().SetDriveDir('D', "GAME");
  installer::SourceDir = "D:\\GAME";
  struct {
    std::vector<const char*> lines;  // after a first line Q2.EXE
    std::vector<std::string> entries;
    std::vector<std::string> tree;  // of C:\QUORVANE\ besides Q2.EXE=10
  } const cases[] = {
      {{".\\Q2.EXE"}, {"Q2.EXE", "Q2.EXE"}, {}},
      {{"./Q2.EXE"}, {"Q2.EXE", "Q2.EXE"}, {}},
      {{"SUB\\", "SUB\\.\\X.DAT"}, {"Q2.EXE", "SUB\\X.DAT"}, {"SUB/", "SUB/X.DAT=1"}},
      {{"\\SUB\\", "\\SUB\\*.*"}, {"Q2.EXE", "SUB\\X.DAT"}, {"SUB/", "SUB/X.DAT=1"}},
      {{"/SUB/", "/SUB/./X.DAT"}, {"Q2.EXE", "SUB\\X.DAT"}, {"SUB/", "SUB/X.DAT=1"}},
      {{"\\\\SUB\\\\", ".\\SUB\\\\X.DAT"}, {"Q2.EXE", "SUB\\X.DAT"}, {"SUB/", "SUB/X.DAT=1"}},
      {{".\\SUB\\.\\", "\\.\\SUB\\X.*"}, {"Q2.EXE", "SUB\\X.DAT"}, {"SUB/", "SUB/X.DAT=1"}},
      // The root of the drive is not where a leading "\" leads.
      {{"\\SECRET.DAT"}, {"Q2.EXE"}, {}},
      {{"\\SECRET.*"}, {"Q2.EXE", "SECRET.X"}, {"SECRET.X=0"}},
      // Drives, with and without a path; a subdirectory line with one.
      {{"D:SECRET.DAT", "D:\\SECRET.DAT", "C:\\AUTOEXEC.BAT", "C:AUTOEXEC.BAT", "D:*.*"},
       {"Q2.EXE"},
       {}},
      {{"C:\\NEW\\", "D:\\SUB\\", "SUB\\C:\\"}, {"Q2.EXE"}, {}},
      // Nothing left of the line; a wildcard before a ".".
      {{"\\", ".\\", ".", "\\.\\.", "*.*\\.", "S*\\.\\X.DAT"}, {"Q2.EXE"}, {}},
  };
  for (const auto& tc : cases) {
    const std::string name = testing::PrintToString(tc.lines);
    fs::remove_all(Host("c/QUORVANE"));
    fs::remove(Host("c/QUORVANE.CFG/QUORVANE.SET"));
    std::string text = "Q2.EXE\r\n";
    for (const char* line : tc.lines) text += std::string(line) + "\r\n";
    Put("dist/GAME/FILES.LST", text);
    EXPECT_EQ(InstallTo("C:\\QUORVANE"), -1) << name;
    EXPECT_EQ(Recorded(), "C:\\QUORVANE\\") << name;
    std::vector<std::string> tree = tc.tree;
    tree.push_back("Q2.EXE=10");
    std::sort(tree.begin(), tree.end());
    EXPECT_EQ(Tree("c/QUORVANE"), tree) << name;
    EXPECT_EQ(Get("c/AUTOEXEC.BAT"), "outside the source") << name;
    // AUTOEXEC.BAT, the settings directory with two files, the target
    EXPECT_EQ(Tree("c").size(), 4 + 1 + tree.size()) << name;
    // The entries as the copy uses them and the file line shows them.
    installer::install::CopyList list;
    ASSERT_TRUE(installer::install::ReadCopyList(list));
    std::vector<std::string> entries;
    for (int k = 1; k <= list.count; ++k) entries.push_back(list.entry[k].str());
    EXPECT_EQ(entries, tc.entries) << name;
    EXPECT_TRUE(list.whole) << name;
  }
  // Shown on the file line: the last entry of an installation that a ".."
  // line leaves incomplete.
  fs::remove(Host("c/QUORVANE.CFG/QUORVANE.SET"));
  Put("dist/GAME/FILES.LST", "..\\SECRET.DAT\r\n\\SUB\\.\\*.*\r\n");
  EXPECT_EQ(InstallTo("C:\\QUORVANE", ""), -1);
  EXPECT_FALSE(RecordWritten());
  EXPECT_EQ(ShownEntry(), "SUB\\X.DAT");
}

// Bad input that matches nothing: no crash, nothing outside the target
// written, and the installation as complete as its other lines make it.
TEST_F(CopyTest, GarbageInTheList) {
  Put("dist/Q2.EXE", Bytes(10));
  Put("dist/DATA/X.DAT", "x");
  struct {
    const char* name;
    std::string text;
    bool q2;  // Q2.EXE is installed
  } const cases[] = {
      {"blank lines", "\r\n\r\nQ2.EXE\r\n\r\n", true},
      {"a line of 300 characters", std::string(300, 'A') + "\r\nQ2.EXE\r\n", true},
      {"300 characters with a pattern", std::string(296, 'B') + "\\*.*\r\nQ2.EXE", true},
      {"binary garbage", std::string("\x01\xff\x80\x7f\t\0\x1b[2J\n\r\n", 13) + "Q2.EXE\r\n", true},
      {"wildcards in the directory part", "D*\\X.DAT\r\n*\\*.*\r\nDA?A\\\r\nQ2.EXE\r\n", true},
      {"no final line end", "Q2.EXE", true},
      {"Ctrl-Z in the middle",
       "Q2.EXE\r\n\x1a"
       "DATA\\\r\nDATA\\*.*\r\n",
       true},
      {"Ctrl-Z before the file", "DATA\\NONE.DAT\x1a\r\nQ2.EXE\r\n", false},
      {"lone line feeds", "Q2.EXE\nNONE.DAT\n\n", true},
  };
  for (const auto& tc : cases) {
    fs::remove_all(Host("c/QUORVANE"));
    fs::remove(Host("c/QUORVANE.CFG/QUORVANE.SET"));
    Put("dist/FILES.LST", tc.text);
    InstallDefault();
    EXPECT_EQ(Exists("c/QUORVANE/Q2.EXE"), tc.q2) << tc.name;
    // A list that installs no file records no game.
    EXPECT_EQ(Recorded(), tc.q2 ? "C:\\QUORVANE\\" : "") << tc.name;
    EXPECT_FALSE(Exists("c/QUORVANE/DATA")) << tc.name;
    EXPECT_EQ(Tree("c").size(), tc.q2 ? 5u : 3u) << tc.name;
  }
}

TEST_F(CopyTest, MoreThanAHundredFilesAreNeverCountedComplete) {
  for (int i = 0; i < 101; ++i) Put("dist/F/" + std::to_string(1000 + i) + ".DAT", "x");
  List({"F\\", "F\\*.*"});
  EXPECT_EQ(InstallTo("C:\\QUORVANE", ""), -1);
  EXPECT_FALSE(RecordWritten());
  EXPECT_EQ(std::distance(fs::directory_iterator(Host("c/QUORVANE/F")), fs::directory_iterator()),
            100);

  fs::remove(Host("dist/F/1000.DAT"));
  EXPECT_EQ(InstallTo("C:\\QUORVANE"), -1);
  EXPECT_EQ(Recorded(), "C:\\QUORVANE\\") << "exactly 100 fit";
}

TEST_F(CopyTest, AListThatCannotBeReadToItsEndIsNeverCountedComplete) {
  Put("dist/A.DAT", "a");
  Put("dist/B.DAT", "b");
  List({"A.DAT", "B.DAT"});
  // The text reader's first read of FILES.LST fails: the list ends there.
  // The second is the end test after the last line: what follows is unknown.
  for (int nth : {1, 2}) {
    fs::remove_all(Host("c/QUORVANE"));
    fs().FailNth(host::HostOp::kRead, nth, EIO);
    EXPECT_EQ(InstallTo("C:\\QUORVANE", ""), -1) << nth;
    fs().Heal();
    EXPECT_FALSE(RecordWritten()) << "read #" << nth << " of FILES.LST failed";
  }
  EXPECT_EQ(InstallTo("C:\\QUORVANE"), -1);
  EXPECT_EQ(Recorded(), "C:\\QUORVANE\\") << "read whole, the same list completes";
}

// A host on which one directory cannot be listed, as for a user without
// read permission on it.
class UnlistableDir : public host::ForwardingHostFs {
 public:
  UnlistableDir(host::HostFs& inner, std::string dir)
      : ForwardingHostFs(inner), dir_(std::move(dir)) {}
  int List(const std::string& dir, std::vector<host::HostEntry>& out) override {
    if (dir != dir_) return inner_.List(dir, out);
    out.clear();
    return EACCES;
  }

 private:
  std::string dir_;
};

TEST_F(CopyTest, ASearchTheHostCannotCarryOutLeavesTheListShort) {
  Put("dist/A.DAT", "a");
  Put("dist/DATA/B.DAT", "b");
  Put("dist/DATA/SUB/C.DAT", "c");
  struct Case {
    const char* what;
    const char* pattern;   // the second line, after A.DAT
    const char* unlisted;  // the directory the host will not list, below dist/
    int count;
    bool whole;
  } const cases[] = {
      {"every directory readable", "DATA\\*.*", "", 2, true},
      {"the searched directory unreadable", "DATA\\*.*", "DATA", 1, false},
      {"a directory on the way unreadable", "DATA\\SUB\\*.*", "DATA", 1, false},
      {"a missing directory finds nothing, as on DOS", "NODIR\\*.*", "", 1, true},
      {"a file that is not there", "NONE.DAT", "", 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    List({"A.DAT", c.pattern});
    host::PosixHostFs posix;
    UnlistableDir host(posix, fs::canonical(Host("dist")).string() + "/" + c.unlisted);
    dos::System other(host);
    ASSERT_EQ(other.Mount({'C', Host("c"), -1, false}), "");
    ASSERT_EQ(other.Mount({'D', Host("dist"), -1, false}), "");
    other.SetCurrentDrive('D');
    dos::Install(&other);
    installer::install::CopyList list;
    EXPECT_TRUE(installer::install::ReadCopyList(list));
    dos::Install(&sys());
    EXPECT_EQ(list.count, c.count);
    EXPECT_EQ(list.whole, c.whole);
  }
}

TEST(BarLengthTest, HalvesAwayFromZeroWithinTheBox) {
  using installer::install::BarLength;
  struct {
    int64_t done, size;
    int cells;
  } const cases[] = {
      {40960, 81920, 26}, {81920, 81920, 52}, {1, 8, 7},    {3, 8, 20},    {5, 8, 33},
      {0, 100, 0},        {1, 1, 52},         {1, 1000, 0}, {10, 1000, 1}, {999, 1000, 52},
      {200, 100, 52},     {0, 0, 0},          {5, 0, 52},
  };
  for (const auto& tc : cases)
    EXPECT_EQ(BarLength(tc.done, tc.size), tc.cells) << tc.done << "/" << tc.size;
}

// Exact halves, also where the quotient in floating point times 52 falls just
// below the half (15/104 and 63/104 of any size), and the largest sizes.
TEST(BarLengthTest, ExactHalvesInWholeNumbers) {
  using installer::install::BarLength;
  struct {
    int64_t done, size;
    int cells;
  } const cases[] = {
      {1, 104, 1},
      {15, 104, 8},
      {63, 104, 32},
      {103, 104, 52},
      {7, 8, 46},
      {122880, 851968, 8},
      {245760, 1703936, 8},
      {368640, 2555904, 8},
      {516096, 851968, 32},
      // Just below and above a half.
      {122879, 851968, 7},
      {122881, 851968, 8},
      // The largest sizes, with nothing to overflow.
      {INT64_MAX / 2, INT64_MAX, 26},
      {INT64_MAX / 104, INT64_MAX, 0},
      {INT64_MAX / 104 + 1, INT64_MAX, 1},
      {INT64_MAX - 1, INT64_MAX, 52},
      {1, INT64_MAX, 0},
      {-5, 100, 0},
  };
  for (const auto& tc : cases)
    EXPECT_EQ(BarLength(tc.done, tc.size), tc.cells) << tc.done << "/" << tc.size;
}

// Both bars on the screen at an exact half: a target drive that holds only
// `room` bytes stops the copy there, and the progress box shows the bars as
// the last block left them.
TEST_F(CopyTest, BarsAtAnExactHalf) {
  struct {
    std::vector<size_t> sizes;
    int64_t room;
    int entry, total;
  } const cases[] = {
      {{851968}, 122880, 8, 8},           // 7.5 of 52 cells for both
      {{40960, 811008}, 122880, 5, 8},    // the second file 5.25, the total 7.5
      {{851968}, 516096, 32, 32},         // 31.5
      {{100, 851968}, 122980, 8, 8},      // the second file 7.5
      {{104, 104000}, 1104, 1, 1},        // 0.5 and 0.55
      {{851968, 851968}, 974848, 8, 30},  // 7.5 and 29.75
  };
  char letter = 'E';
  for (const auto& tc : cases) {
    const std::string drive(1, static_cast<char>(letter + 'a' - 'A'));
    std::vector<const char*> names;
    static const char* const kNames[] = {"A.DAT", "B.DAT"};
    for (size_t i = 0; i < tc.sizes.size(); ++i) {
      Put(std::string("dist/") + kNames[i], Bytes(tc.sizes[i], static_cast<unsigned>(i)));
      names.push_back(kNames[i]);
    }
    std::string text;
    for (const char* name : names) text += std::string(name) + "\r\n";
    Put("dist/FILES.LST", text);
    Mount(letter, drive, tc.room);
    EXPECT_EQ(InstallTo(std::string(1, letter++) + ":\\", ""), -1) << drive;
    EXPECT_EQ(ShownEntry(), names.back()) << drive;
    EXPECT_EQ(EntryBar(), tc.entry) << drive;
    EXPECT_EQ(TotalBar(), tc.total) << drive;
  }
}

TEST_F(CopyTest, BarsAfterEachBlock) {
  Put("dist/TWO.DAT", Bytes(81920));
  Put("dist/TINY.DAT", Bytes(100));
  Put("dist/ZERO.DAT", "");
  List({"TWO.DAT", "TINY.DAT", "ZERO.DAT"});
  // The second block fails: the bars stand as the first block left them.
  spots().Spot("TWO.DAT", 40960, EIO);
  EXPECT_EQ(InstallTo("C:\\QUORVANE", ""), -1);
  spots().Heal();
  EXPECT_FALSE(RecordWritten());
  EXPECT_EQ(Get("c/QUORVANE/TINY.DAT"), Bytes(100)) << "the next entries still come";
  EXPECT_EQ(ShownEntry(), "ZERO.DAT") << "an empty entry is shown";
  EXPECT_EQ(EntryBar(), 52)
      << "a file under one block fills its bar; the empty one changes nothing";
  EXPECT_EQ(TotalBar(), 26) << "(40960 + 100) of 82020";

  spots().Spot("TWO.DAT", 40960, EIO);
  List({"TWO.DAT"});
  EXPECT_EQ(InstallTo("C:\\QUORVANE", ""), -1);
  spots().Heal();
  EXPECT_EQ(EntryBar(), 26);
  EXPECT_EQ(console().At(14 + 26, 15).ch, ' ') << "cleared after the entry bar";

  EXPECT_EQ(InstallTo("C:\\QUORVANE", ""), 3) << "the completion box";
  EXPECT_EQ(Get("c/QUORVANE/TWO.DAT"), Bytes(81920));
}

TEST_F(CopyTest, HostFailures) {
  struct {
    const char* name;
    host::HostOp op;
    int nth;
    int err;
    const char* missing;  // the entry that does not arrive whole
  } const cases[] = {
      // Opens: FILES.LST, then source and destination of each entry.
      {"destination cannot be created", host::HostOp::kOpen, 3, EACCES, "A.DAT"},
      {"source cannot be opened", host::HostOp::kOpen, 4, EIO, "B.DAT"},
      {"a block fails", host::HostOp::kCopyRange, 1, EIO, "A.DAT"},
      // A.DAT's two blocks take two calls: the run, and the one that finds
      // the end.
      {"a later block fails", host::HostOp::kCopyRange, 3, EIO, "B.DAT"},
  };
  Put("dist/A.DAT", Bytes(50000, 1));
  Put("dist/B.DAT", Bytes(50000, 2));
  Put("dist/C.DAT", Bytes(50000, 3));
  List({"A.DAT", "B.DAT", "C.DAT"});
  for (const auto& tc : cases) {
    fs::remove_all(Host("c/QUORVANE"));
    fs().FailNth(tc.op, tc.nth, tc.err);
    EXPECT_EQ(InstallTo("C:\\QUORVANE", ""), -1) << tc.name;
    fs().Heal();
    EXPECT_FALSE(RecordWritten()) << tc.name;
    for (const char* f : {"A.DAT", "B.DAT", "C.DAT"}) {
      bool whole = Get(std::string("c/QUORVANE/") + f) == Get(std::string("dist/") + f);
      EXPECT_EQ(whole, std::string(f) != tc.missing) << tc.name << " " << f;
    }
  }
}

TEST_F(CopyTest, WithoutKernelCopiesTheBytesGoThroughTheBuffer) {
  Put("dist/A.DAT", Bytes(100000, 1));
  Put("dist/B.DAT", Bytes(100000, 2));
  List({"A.DAT", "B.DAT"});
  fs().FailAll(host::HostOp::kCopyRange, ENOSYS);
  InstallDefault();
  EXPECT_EQ(Recorded(), "C:\\QUORVANE\\");
  EXPECT_EQ(Get("c/QUORVANE/B.DAT"), Bytes(100000, 2));

  // A read that fails ends that entry.
  fs::remove(Host("c/QUORVANE.CFG/QUORVANE.SET"));
  // Reads: FILES.LST and the one that finds its end, then A.DAT's blocks.
  fs().FailNth(host::HostOp::kRead, 4, EIO);
  EXPECT_EQ(InstallTo("C:\\QUORVANE", ""), -1);
  fs().Heal();
  EXPECT_FALSE(RecordWritten());
  EXPECT_EQ(Get("c/QUORVANE/A.DAT").size(), 40960u);
  EXPECT_EQ(Get("c/QUORVANE/B.DAT"), Bytes(100000, 2));
}

TEST_F(CopyTest, AFullDiskGoesOnThroughEveryEntry) {
  Put("dist/A.DAT", Bytes(50000, 1));
  Put("dist/B.DAT", Bytes(50000, 2));
  Put("dist/C.DAT", "");
  List({"A.DAT", "B.DAT", "C.DAT"});
  for (bool through_host : {true, false}) {
    fs::remove_all(Host("c/QUORVANE"));
    if (through_host)
      fs().LimitWrites(70000);
    else
      Mount('E', "e", 70000);
    EXPECT_EQ(InstallTo(through_host ? "C:\\QUORVANE" : "E:\\", ""), -1) << through_host;
    fs().Heal();
    EXPECT_FALSE(RecordWritten());
    const std::string dir = through_host ? "c/QUORVANE/" : "e/";
    EXPECT_EQ(Get(dir + "A.DAT"), Bytes(50000, 1)) << through_host;
    EXPECT_EQ(Get(dir + "B.DAT"), Bytes(20000, 2)) << through_host << ": cut at the capacity";
    EXPECT_TRUE(Exists(dir + "C.DAT")) << through_host << ": the copy went on";
    EXPECT_EQ(ShownEntry(), "C.DAT");
    EXPECT_EQ(TotalBar(), 36) << "70000 of 100000";
    EXPECT_EQ(console().WindowY1(), 12) << "window: the progress box's inner area";
    EXPECT_EQ(console().WindowY2(), 19);
  }
}

TEST_F(CopyTest, ASourceThatCannotBeOpenedLeavesItsDestinationAlone) {
  Put("dist/A.DAT", "new a");
  Put("dist/B.DAT", "new b");
  List({"A.DAT", "B.DAT"});
  // Opens: FILES.LST, A.DAT and its copy, then B.DAT, which the host refuses
  // (a file the user may not read). An older copy of it stays as it was; a
  // missing one is not made.
  for (bool older : {true, false}) {
    SCOPED_TRACE(older ? "an older copy" : "no older copy");
    fs::remove_all(Host("c/QUORVANE"));
    if (older) Put("c/QUORVANE/B.DAT", "old b");
    fs().FailNth(host::HostOp::kOpen, 4, EACCES);
    EXPECT_EQ(InstallTo("C:\\QUORVANE", ""), -1);
    fs().Heal();
    EXPECT_FALSE(RecordWritten());
    EXPECT_EQ(Get("c/QUORVANE/A.DAT"), "new a");
    EXPECT_EQ(Exists("c/QUORVANE/B.DAT"), older);
    if (older) {
      EXPECT_EQ(Get("c/QUORVANE/B.DAT"), "old b");
    }
  }
}

TEST_F(CopyTest, TheSameHostFileIsSkippedNeverCut) {
  Put("dist/Q2.EXE", Bytes(5000));
  Put("dist/B.DAT", Bytes(10));
  fs::create_directories(Host("c/QUORVANE"));
  ASSERT_EQ(::link(Host("dist/Q2.EXE").c_str(), Host("c/QUORVANE/Q2.EXE").c_str()), 0);
  List({"Q2.EXE", "B.DAT"});
  EXPECT_EQ(InstallTo("C:\\QUORVANE", ""), -1);
  EXPECT_FALSE(RecordWritten()) << "skipped: incomplete";
  EXPECT_EQ(Get("dist/Q2.EXE"), Bytes(5000));
  EXPECT_EQ(Get("c/QUORVANE/B.DAT"), Bytes(10));

  // Even when the source itself does not open, its twin is not created.
  fs().FailNth(host::HostOp::kOpen, 2, EMFILE);  // FILES.LST, then Q2.EXE
  EXPECT_EQ(InstallTo("C:\\QUORVANE", ""), -1);
  fs().Heal();
  EXPECT_EQ(Get("dist/Q2.EXE"), Bytes(5000));
}

}  // namespace
