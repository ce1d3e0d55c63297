// Option 1: the FORMAT search and run, the boot disk's files and its
// failures.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "fixture.h"
#include "install_fixture.h"
#include "installer/globals.h"
#include "installer/messages.h"
#include "installer/startup/startup.h"

namespace {

using qitest::InstallerTest;
using qitest::TargetKeys;

const std::string kBootConfig = "dos=high\r\ndevice=himem.sys\r\n";

// Records the page switches, and whether the formatter had run by then.
struct Pages : dos::System::PageHooks {
  std::function<bool()> formatter_ran;
  std::vector<std::string> events;
  void Suspend() override { events.push_back(formatter_ran() ? "suspend after run" : "suspend"); }
  void Resume() override { events.push_back(formatter_ran() ? "resume" : "resume before run"); }
};

class BootDiskTest : public InstallerTest {
 protected:
  void SetUp() override {
    InstallerTest::SetUp();
    installer::InitMessages();
    installer::LangIndex = 1;
    installer::SourceDir = "D:\\";
    pages_.formatter_ran = [this] { return Exists("c/RAN.TXT"); };
    sys().SetPageHooks(&pages_);
  }
  void TearDown() override {
    sys().SetPageHooks(nullptr);
    InstallerTest::TearDown();
  }
  // A formatter: a shell script that notes its name, its arguments and its
  // working directory in C:\RAN.TXT, then exits with `code`.
  void PutFormatter(const std::string& rel, int code = 0) {
    Put(rel,
        "#!/bin/sh\n"
        "printf '%s|%s|%s|%s\\n' \"$(basename \"$0\")\" \"$#\" \"$*\" \"$(pwd)\" "
        ">> \"$QINSTALL_DRIVE_C/RAN.TXT\"\n"
        "exit " +
            std::to_string(code) + "\n");
    ::chmod(Host(rel).c_str(), 0755);
  }
  std::vector<std::string> Ran() {
    std::vector<std::string> out;
    std::string all = Get("c/RAN.TXT");
    for (size_t at = 0, nl; (nl = all.find('\n', at)) != std::string::npos; at = nl + 1)
      out.push_back(all.substr(at, all.find('|', at) - at));
    return out;
  }
  // Runs the option; a key script that runs out (a wait more than the test
  // typed for) fails the test instead of ending it.
  bool MakeDisk() {
    bool result = false;
    EXPECT_EQ(Run([&] { result = installer::MakeBootDisk(); }), -1) << "the keys ran out";
    return result;
  }
  // The box itself is checked in FailureBoxText; here: one key was awaited
  // and rows 12 to 17 are backdrop again.
  void ExpectFailureBox() {
    EXPECT_EQ(KeysLeft(), 0u) << "one key wait";
    for (int y = 12; y <= 17; ++y) EXPECT_EQ(Row(y), std::string(80, '\xB0')) << y;
  }
  void RemountA(int64_t size, bool readonly) {
    other_ = std::make_unique<dos::System>(fs());
    ASSERT_EQ(other_->Mount({'C', Host("c"), -1, false}), "");
    ASSERT_EQ(other_->Mount({'D', Host("dist"), -1, false}), "");
    ASSERT_EQ(other_->Mount({'A', Host("a"), size, readonly}), "");
    other_->SetCurrentDrive('D');
    other_->SetEnv("PATH", "C:\\DOS");
    dos::Install(other_.get());
  }
  void DropOther() {
    if (!other_) return;
    other_->CloseAll();
    dos::Install(&sys());
    other_.reset();
  }

  Pages pages_;
  std::unique_ptr<dos::System> other_;
};

TEST_F(BootDiskTest, FormatterSearchOrder) {
  // The search takes the current directory first, as DOS does; a formatter
  // found only there is not run (the user never pointed at it), and the
  // option goes on as after a formatter that cannot start.
  struct {
    const char* name;
    std::vector<const char*> files;  // host paths below the root
    const char* path;                // nullptr: no PATH variable
    bool found;                      // false: the failure box
    const char* ran;                 // nullptr: nothing ran
  } const cases[] = {
      {"EXE in a later directory before COM in an earlier one",
       {"c/DOS1/FORMAT.COM", "c/DOS3/FORMAT.EXE"},
       "C:\\DOS1;C:\\DOS2;C:\\DOS3",
       true,
       "FORMAT.EXE"},
      {"COM before BAT",
       {"c/DOS1/FORMAT.BAT", "c/DOS2/FORMAT.COM"},
       "C:\\DOS1;C:\\DOS2",
       true,
       "FORMAT.COM"},
      {"BAT last", {"c/DOS2/FORMAT.BAT"}, "C:\\DOS1;C:\\DOS2", true, "FORMAT.BAT"},
      {"the current directory first, and not run from there",
       {"dist/FORMAT.EXE", "c/DOS/FORMAT.EXE"},
       "C:\\DOS",
       true,
       nullptr},
      {"the current directory run when PATH names it",
       {"dist/FORMAT.EXE"},
       "C:\\DOS;D:\\",
       true,
       "FORMAT.EXE"},
      {"an EXE on PATH before a COM in the current directory",
       {"dist/FORMAT.COM", "c/DOS/format.exe"},
       "C:\\DOS",
       true,
       "format.exe"},
      {"no PATH: the current directory only, not run", {"dist/FORMAT.COM"}, nullptr, true, nullptr},
      {"empty PATH entries name no directory", {"dist/FORMAT.COM"}, ";;", true, nullptr},
      {"no PATH, the formatter elsewhere", {"c/DOS/FORMAT.EXE"}, nullptr, false, nullptr},
      {"nothing anywhere", {}, "C:\\DOS;C:\\UTIL", false, nullptr},
      {"a directory of that name does not count",
       {"c/DOS/FORMAT.EXE/x"},
       "C:\\DOS",
       false,
       nullptr},
      {"PATH leading out of the drive map",
       {"FORMAT.EXE", "c/FORMAT.BAT"},
       "C:\\..\\..;\\..;..\\..\\..;/;Z:\\",
       true,
       "FORMAT.BAT"},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    std::filesystem::remove_all(Host("c"));
    std::filesystem::remove_all(Host("dist"));
    std::filesystem::remove_all(Host("a"));
    std::filesystem::remove(Host("FORMAT.EXE"));
    for (const char* d : {"c", "dist", "a"}) std::filesystem::create_directory(Host(d));
    Put("c/DRIVERS/HIMEM.SYS", "xms driver");
    for (const char* f : tc.files) {
      if (std::string(f).ends_with("/x")) {
        Put(f, "");
      } else {
        PutFormatter(f);
      }
    }
    sys().SetEnv("PATH", tc.path ? tc.path : "");
    pages_.events.clear();
    // A found formatter goes on to the installation, which takes the offered
    // directory (no FILES.LST here: it ends after its progress box).
    if (tc.found) Type(TargetKeys());
    Type("x");
    bool result = MakeDisk();
    if (tc.found) {
      EXPECT_TRUE(result);
      EXPECT_EQ(KeysLeft(), 1u) << "no box";
      EXPECT_EQ(Ran(), tc.ran ? std::vector<std::string>{tc.ran} : std::vector<std::string>{});
      EXPECT_EQ(pages_.events,
                (std::vector<std::string>{"suspend", tc.ran ? "resume" : "resume before run"}));
      EXPECT_EQ(Get("a/CONFIG.SYS"), kBootConfig);
      EXPECT_EQ(Get("a/HIMEM.SYS"), "xms driver");
    } else {
      EXPECT_FALSE(result);
      ExpectFailureBox();
      EXPECT_FALSE(Exists("c/RAN.TXT"));
      EXPECT_TRUE(pages_.events.empty()) << "the page stays";
      EXPECT_TRUE(std::filesystem::is_empty(Host("a"))) << "nothing written to A:, no HIMEM.SYS";
    }
    EXPECT_EQ(sys().ActivePage(), 0);
    while (KeysLeft() > 0) console().ReadKey();
  }
}

TEST_F(BootDiskTest, FormatterRunsWithTheTailAsTwoArgumentsInTheSourceDirectory) {
  sys().SetEnv("PATH", "C:\\DOS");
  PutFormatter("c/DOS/FORMAT.COM");
  Put("dist/GAMES/x", "");
  dos::ChDir("D:\\GAMES");
  installer::SourceDir = "D:\\GAMES";
  Type(TargetKeys());
  EXPECT_TRUE(MakeDisk());
  EXPECT_EQ(KeysLeft(), 0u);
  EXPECT_EQ(Get("c/RAN.TXT"), "FORMAT.COM|2|A: /S|" + Host("dist/GAMES") + "\n");
}

TEST_F(BootDiskTest, BootDiskFiles) {
  const std::string tail = "set q2dir=c:\\quorvane.cfg\r\nq2.exe\r\n";
  struct {
    const char* target_dir;  // typed into the installation's entry box
    std::string lines;
    const char* installed;  // the game's program afterwards, a host path
  } const cases[] = {
      {"C:\\QUORVANE\\", "C:\r\ncd \\QUORVANE\r\n", "c/QUORVANE/Q2.EXE"},
      {"C:\\", "C:\r\ncd \r\n", "c/Q2.EXE"},
      {"D:\\GAMES\\Q2\\", "D:\r\ncd \\GAMES\\Q2\r\n", "dist/GAMES/Q2/Q2.EXE"},
  };
  sys().SetEnv("PATH", "C:\\DOS");
  // A distribution of one file, and the settings directory for the record.
  Put("dist/FILES.LST", "Q2.EXE\r\n");
  Put("dist/Q2.EXE", "game");
  std::filesystem::create_directories(Host("c/QUORVANE.CFG"));
  for (const auto& tc : cases) {
    PutFormatter("c/DOS/FORMAT.EXE", 1);  // fails, and leaves the disk writable
    Put("a/AUTOEXEC.BAT", "an older boot disk's file, replaced\r\n");
    // Each case installs as a first installation: the target typed, then a
    // key for the completion box.
    std::filesystem::remove(Host("c/QUORVANE.CFG/QUORVANE.SET"));
    Type(TargetKeys(tc.target_dir));
    Type("x");
    EXPECT_TRUE(MakeDisk()) << tc.target_dir;
    EXPECT_EQ(KeysLeft(), 0u) << tc.target_dir;
    EXPECT_EQ(installer::TargetDir.str(), tc.target_dir);
    EXPECT_EQ(Get(tc.installed), "game") << tc.target_dir << ": the game is installed";
    EXPECT_EQ(Get("c/QUORVANE.CFG/QUORVANE.SET"), tc.target_dir);
    EXPECT_EQ(Get("a/CONFIG.SYS"), kBootConfig);
    EXPECT_EQ(Get("a/AUTOEXEC.BAT"), "@echo off\r\n" + tc.lines + tail) << tc.target_dir;
    EXPECT_EQ(installer::HimemDestDir.str(), "A:");
    EXPECT_FALSE(Exists("c/CONFIG.SYS")) << "nothing of C:'s startup";
  }
  EXPECT_EQ(Ran().size(), 3u) << "FORMAT runs every time";
}

TEST_F(BootDiskTest, AFormatterTheHostCannotRunIsPassedOver) {
  sys().SetEnv("PATH", "C:\\DOS");
  Put("c/DOS/FORMAT.COM", "\xB4\x4C\xCD\x21");  // a DOS program, not executable here
  Type(TargetKeys());
  EXPECT_TRUE(MakeDisk());
  EXPECT_EQ(KeysLeft(), 0u);
  EXPECT_EQ(Get("a/CONFIG.SYS"), kBootConfig);
  EXPECT_EQ(pages_.events, (std::vector<std::string>{"suspend", "resume before run"}));
  EXPECT_EQ(dos::IOResult(), 0) << "the failed start leaves no code";
}

TEST_F(BootDiskTest, DriveAFailures) {
  struct {
    const char* name;
    int64_t size;  // -2: A: not in the drive map (no disk)
    bool readonly;
    std::string config;  // A:\CONFIG.SYS afterwards; "-" for none
  } const cases[] = {
      {"no disk", -2, false, "-"},
      {"write-protected", -1, true, "-"},
      {"full at once: what fitted stays", 10, false, kBootConfig.substr(0, 10)},
      {"full after CONFIG.SYS", static_cast<int64_t>(kBootConfig.size()) + 5, false, kBootConfig},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    std::filesystem::remove_all(Host("a"));
    std::filesystem::create_directory(Host("a"));
    PutFormatter("c/DOS/FORMAT.EXE");
    if (tc.size == -2) {
      other_ = std::make_unique<dos::System>(fs());
      ASSERT_EQ(other_->Mount({'C', Host("c"), -1, false}), "");
      ASSERT_EQ(other_->Mount({'D', Host("dist"), -1, false}), "");
      other_->SetFloppiesNotReady(true);
      other_->SetCurrentDrive('D');
      other_->SetEnv("PATH", "C:\\DOS");
      dos::Install(other_.get());
    } else {
      RemountA(tc.size, tc.readonly);
    }
    Type("x");
    EXPECT_FALSE(installer::MakeBootDisk());
    ExpectFailureBox();
    EXPECT_EQ(Exists("a/CONFIG.SYS"), tc.config != "-");
    if (tc.config != "-") {
      EXPECT_EQ(Get("a/CONFIG.SYS"), tc.config);
    }
    EXPECT_EQ(Ran().size(), 1u) << "FORMAT was run first";
    std::filesystem::remove(Host("c/RAN.TXT"));
    DropOther();
  }
}

TEST_F(BootDiskTest, StartLinesThatDoNotFitStillComplete) {
  PutFormatter("c/DOS/FORMAT.EXE");
  RemountA(static_cast<int64_t>(kBootConfig.size()) + 11 + 6, false);
  Type(TargetKeys());  // the installation takes C:\QUORVANE\ and has no list to copy
  EXPECT_TRUE(MakeDisk());
  // The start lines reach the disk all together or not at all.
  EXPECT_EQ(Get("a/AUTOEXEC.BAT"), "@echo off\r\n");
  // The installation has no list to copy and says so first.
  ASSERT_FALSE(installer::UnfinishedNotes().empty());
  EXPECT_EQ(installer::UnfinishedNotes().back(),
            "A:\\AUTOEXEC.BAT was left without the game's start lines: they could not be "
            "written (disk write error)");
  EXPECT_EQ(KeysLeft(), 0u);
  EXPECT_EQ(dos::IOResult(), 0);
  DropOther();
}

TEST_F(BootDiskTest, FailureBoxText) {
  // The box as it stands while the key is awaited.
  struct Shot : console::WaitObserver {
    console::Cells cells;
    void OnWait(const console::Cells& c) override { cells = c; }
  } shot;
  console().Attach(static_cast<console::WaitObserver*>(&shot));
  console().TextColor(console::Yellow);
  Type("x");
  EXPECT_FALSE(installer::MakeBootDisk());
  console().Attach(static_cast<console::WaitObserver*>(nullptr));
  auto row = [&](int y) {
    std::string s;
    for (int x = 1; x <= 80; ++x) s += static_cast<char>(shot.cells[(y - 1) * 80 + x - 1].ch);
    return s;
  };
  const std::string& line1 = installer::MsgText(installer::MsgBootdiskFailed1);
  const std::string& line2 = installer::MsgText(installer::MsgBootdiskFailed2);
  const std::string& prompt = installer::MsgText(installer::MsgPressKey);
  EXPECT_EQ(row(13).substr(4, 71), "\xC9" + std::string(69, '\xCD') + "\xBB");
  EXPECT_EQ(row(14).substr(5, line1.size()), line1);
  EXPECT_EQ(row(15).substr(5, line2.size()), line2);
  EXPECT_EQ(row(16).substr(5, 69), std::string(69, ' '));
  EXPECT_EQ(row(17).substr(5, prompt.size()), prompt);
  EXPECT_EQ(row(18).substr(4, 71), "\xC8" + std::string(69, '\xCD') + "\xBC");
  EXPECT_EQ(shot.cells[13 * 80 + 5].attr, 0x4E) << "Yellow on Red";
}

}  // namespace
