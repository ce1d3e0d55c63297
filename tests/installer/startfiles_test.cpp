// Options 2 and 3: the backups, the new C:\CONFIG.SYS and C:\AUTOEXEC.BAT,
// the success box and every way the options can fail.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "fixture.h"
#include "install_fixture.h"
#include "installer/globals.h"
#include "installer/messages.h"
#include "installer/screen.h"
#include "installer/startup/startup.h"
#include "platform/dos/dospath.h"

namespace {

using qitest::InstallerTest;
using qitest::TargetKeys;

const std::string kNewHead = "DOS = HIGH\r\nDEVICE=C:\\QUORVANE.CFG\\HIMEM.SYS\r\n";
const std::string kMinimalConfig = "DOS=HIGH\r\nDEVICE=C:\\QUORVANE.CFG\\HIMEM.SYS\r\n";
const std::string kOldConfig =
    "DEVICE=C:\\DOS\\HIMEM.SYS\r\nDEVICE=C:\\DOS\\EMM386.EXE NOEMS\r\nFILES=30\r\n";
const std::string kOldAutoexec = "@ECHO OFF\r\nPATH C:\\DOS\r\n";
const std::string kRestoreBat =
    "@echo off\r\nC:\r\ncd \\QUORVANE.CFG\r\ncopy config.sys ..\r\ncopy autoexec.bat ..\r\n"
    "del config.sys\r\ndel autoexec.bat\r\n";

// The screen as it was at each key wait.
struct Snapshots : console::WaitObserver {
  std::vector<console::Cells> shots;
  void OnWait(const console::Cells& cells) override { shots.push_back(cells); }
  std::string Row(size_t shot, int y) const {
    std::string s;
    for (int x = 1; x <= 80; ++x) s += static_cast<char>(shots[shot][(y - 1) * 80 + x - 1].ch);
    return s;
  }
  uint8_t Attr(size_t shot, int x, int y) const { return shots[shot][(y - 1) * 80 + x - 1].attr; }
};

class StartFilesTest : public InstallerTest {
 protected:
  void SetUp() override {
    InstallerTest::SetUp();
    installer::InitMessages();
    installer::LangIndex = 1;
    installer::SourceDir = "D:\\";
    console().Attach(static_cast<console::WaitObserver*>(&snaps_));
    console().TextColor(console::Yellow);  // as the start-up leaves it
    console().TextBackground(console::Blue);
    Fresh(kOldConfig, kOldAutoexec);
  }
  void TearDown() override {
    console().Attach(static_cast<console::WaitObserver*>(nullptr));
    InstallerTest::TearDown();
  }
  // Drive C: with the two startup files, the settings directory with the
  // RESTORE.BAT that the menu writes, and nothing else.
  void Fresh(const std::string& config, const std::string& autoexec) {
    std::filesystem::remove_all(Host("c"));
    std::filesystem::create_directories(Host("c/QUORVANE.CFG"));
    Put("c/CONFIG.SYS", config);
    Put("c/AUTOEXEC.BAT", autoexec);
    Put("c/QUORVANE.CFG/RESTORE.BAT", kRestoreBat);
    snaps_.shots.clear();
  }
  // The entries of drive C: that the options must not leave behind.
  std::vector<std::string> ScratchFiles() {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(Host("c")))
      if (e.path().extension() == ".TMP") out.push_back(e.path().filename());
    return out;
  }
  // Runs an option with the keys for the installation it reaches, if any,
  // and then one key for its box; checks that every key was taken and that
  // none was missing.
  bool RunOption(bool (*option)(), std::string_view install_keys = "") {
    Type(install_keys);
    Type("x");
    bool result = false;
    EXPECT_EQ(Run([&] { result = option(); }), -1) << "the keys ran out";
    EXPECT_EQ(KeysLeft(), 0u) << "one key wait";
    return result;
  }
  // Drive C: again, now with a capacity or write protection.
  void RemountC(int64_t size, bool readonly) {
    other_ = std::make_unique<dos::System>(fs());
    ASSERT_EQ(other_->Mount({'C', Host("c"), size, readonly}), "");
    ASSERT_EQ(other_->Mount({'D', Host("dist"), -1, false}), "");
    other_->SetCurrentDrive('D');
    dos::Install(other_.get());
  }
  void ExpectFailureBox() {
    ASSERT_EQ(snaps_.shots.size(), 1u);
    const std::string& line1 = installer::MsgText(installer::MsgStartupFilesFailed1);
    const std::string& line2 = installer::MsgText(installer::MsgStartupFilesFailed2);
    const std::string& prompt = installer::MsgText(installer::MsgPressKey);
    EXPECT_EQ(snaps_.Row(0, 14).substr(5, line1.size()), line1);
    EXPECT_EQ(snaps_.Row(0, 15).substr(5, line2.size()), line2);
    EXPECT_EQ(snaps_.Row(0, 16).substr(5, 69), std::string(69, ' '));
    EXPECT_EQ(snaps_.Row(0, 17).substr(5, prompt.size()), prompt);
    EXPECT_EQ(snaps_.Attr(0, 6, 14), 0x4E) << "Yellow on Red";
    EXPECT_EQ(snaps_.Row(0, 13).substr(4, 71), "\xC9" + std::string(69, '\xCD') + "\xBB");
    EXPECT_EQ(snaps_.Row(0, 18).substr(4, 71), "\xC8" + std::string(69, '\xCD') + "\xBC");
    // Rows 12 to 17 are backdrop again afterwards.
    for (int y = 12; y <= 17; ++y) EXPECT_EQ(Row(y), std::string(80, '\xB0')) << y;
  }
  void TearDownOther() {
    if (other_) {
      other_->CloseAll();
      dos::Install(&sys());
      other_.reset();
    }
  }

  Snapshots snaps_;
  std::unique_ptr<dos::System> other_;
};

TEST_F(StartFilesTest, ConfigSysRewrite) {
  const std::string long300(300, 'x');
  struct {
    const char* name;
    std::string old_config;
    std::string after_head;  // what follows the two new lines
  } const cases[] = {
      {"EMM386 and QEMM386, case kept",
       "DEVICE=C:\\DOS\\EMM386.EXE NOEMS\r\ndevice=c:\\qemm\\qemm386.sys\r\n",
       "REM DEVICE=C:\\DOS\\EMM386.EXE NOEMS\r\nREM device=c:\\qemm\\qemm386.sys\r\n"},
      {"DOS-UP.SYS", "device=c:\\dos-up\\dos-up.sys /x\r\n",
       "REM device=c:\\dos-up\\dos-up.sys /x\r\n"},
      {"both", "DEVICE=EMM386.EXE DOS-UP.SYS\r\n", "REM REM DEVICE=EMM386.EXE DOS-UP.SYS\r\n"},
      {"a remark naming EMM386", "REM DEVICE=EMM386.EXE\r\n", "REM REM DEVICE=EMM386.EXE\r\n"},
      {"DOS= and HIMEM lines stay", "DOS=HIGH,UMB\r\nDEVICE=C:\\DOS\\HIMEM.SYS\r\nFILES=30\r\n",
       "DOS=HIGH,UMB\r\nDEVICE=C:\\DOS\\HIMEM.SYS\r\nFILES=30\r\n"},
      {"empty file", "", ""},
      {"no final line end", "FILES=30\r\nBUFFERS=20", "FILES=30\r\nBUFFERS=20\r\n"},
      {"Ctrl-Z in the middle",
       "FILES=30\r\nBUF\x1A"
       "FERS=20\r\nEMM386\r\n",
       "FILES=30\r\nBUF\r\n"},
      {"Ctrl-Z at the end", "FILES=30\r\n\x1A", "FILES=30\r\n"},
      // Long lines are kept whole: the end of a long SHELL= line matters.
      {"300 characters", long300 + "\r\nFILES=30\r\n", long300 + "\r\nFILES=30\r\n"},
      {"EMM386 after 255 characters", long300 + " EMM386.EXE\r\n",
       "REM " + long300 + " EMM386.EXE\r\n"},
      {"a blank line", "FILES=30\r\n\r\nBUFFERS=20\r\n", "FILES=30\r\n\r\nBUFFERS=20\r\n"},
      {"binary bytes", std::string("\x00\x01\xFF\xB0 emm386\x0A\x09x\r\n", 16),
       std::string("REM \x00\x01\xFF\xB0 emm386\r\n\x09x\r\n", 21)},
      // Files saved by Linux tools: a lone LF ends a line too.
      {"LF-only lines", "FILES=30\nBUFFERS=20\nDEVICE=EMM386.EXE\n",
       "FILES=30\r\nBUFFERS=20\r\nREM DEVICE=EMM386.EXE\r\n"},
      {"LF-only, EMM386 after 255 characters", long300 + "\nDEVICE=EMM386.EXE\nFILES=30",
       long300 + "\r\nREM DEVICE=EMM386.EXE\r\nFILES=30\r\n"},
      {"LF and CR LF mixed", "FILES=30\r\nDEVICE=EMM386.EXE\nBUFFERS=20\r\n\nSTACKS=9,256",
       "FILES=30\r\nREM DEVICE=EMM386.EXE\r\nBUFFERS=20\r\n\r\nSTACKS=9,256\r\n"},
      {"LF-only, Ctrl-Z",
       "FILES=30\nBUF\x1A"
       "FERS=20\nEMM386\n",
       "FILES=30\r\nBUF\r\n"},
      {"CR alone ends a line", "FILES=30\rBUFFERS=20\r\n", "FILES=30\r\nBUFFERS=20\r\n"},
      {"CR-only lines", "FILES=30\rDEVICE=EMM386.EXE\rBUFFERS=20\r",
       "FILES=30\r\nREM DEVICE=EMM386.EXE\r\nBUFFERS=20\r\n"},
  };
  for (const auto& tc : cases) {
    Fresh(tc.old_config, kOldAutoexec);
    EXPECT_TRUE(RunOption(installer::PatchStartupFiles, "n")) << tc.name;  // the game declined
    EXPECT_EQ(Get("c/CONFIG.SYS"), kNewHead + tc.after_head) << tc.name;
    EXPECT_EQ(Get("c/QUORVANE.CFG/CONFIG.SYS"), tc.old_config)
        << tc.name << ": the backup is exact";
    EXPECT_EQ(Get("c/QUORVANE.CFG/AUTOEXEC.BAT"), kOldAutoexec) << tc.name;
    EXPECT_TRUE(ScratchFiles().empty()) << tc.name;
  }
  EXPECT_EQ(dos::IOResult(), 0);
}

TEST_F(StartFilesTest, LinesAppendedByOption2) {
  const std::string tail =
      "set q2dir=c:\\quorvane.cfg\r\nQ2.EXE\r\nC:\\QUORVANE.CFG\\RESTORE.BAT\r\n";
  struct {
    const char* name;
    const char* source_dir;
    std::string old_autoexec;
    std::string expected;
  } const cases[] = {
      {"source below the root", "D:\\GAMES", kOldAutoexec,
       kOldAutoexec + "D:\r\nCD \\GAMES\r\n" + tail},
      {"source at a root", "D:\\", kOldAutoexec, kOldAutoexec + "D:\r\nCD \\\r\n" + tail},
      // A last line without its end gets one: joined to it, the drive line
      // would be lost and the batch file would fail.
      {"no final line end", "E:\\Q2", "@ECHO OFF\r\nSET BLASTER=A220",
       "@ECHO OFF\r\nSET BLASTER=A220\r\nE:\r\nCD \\Q2\r\n" + tail},
      {"LF-only lines: kept, CR LF after", "E:\\Q2", "@ECHO OFF\nPATH C:\\DOS\n",
       "@ECHO OFF\nPATH C:\\DOS\n\r\nE:\r\nCD \\Q2\r\n" + tail},
      {"a lone CR at the end", "E:\\Q2", "@ECHO OFF\r", "@ECHO OFF\r\nE:\r\nCD \\Q2\r\n" + tail},
      {"Ctrl-Z at the end is cut", "D:\\", "@ECHO OFF\r\n\x1A",
       "@ECHO OFF\r\nD:\r\nCD \\\r\n" + tail},
      {"Ctrl-Z right after the last line", "D:\\", "@ECHO OFF\r\nPATH C:\\DOS\x1A",
       "@ECHO OFF\r\nPATH C:\\DOS\r\nD:\r\nCD \\\r\n" + tail},
      {"Ctrl-Z earlier than the last 128 bytes stays", "D:\\",
       "REM \x1A" + std::string(200, 'r') + "\r\n",
       "REM \x1A" + std::string(200, 'r') + "\r\nD:\r\nCD \\\r\n" + tail},
      {"empty file", "D:\\", "", "D:\r\nCD \\\r\n" + tail},
  };
  for (const auto& tc : cases) {
    Fresh(kOldConfig, tc.old_autoexec);
    installer::SourceDir = tc.source_dir;
    installer::TargetDir = "C:\\ELSEWHERE\\";  // the lines never take it
    EXPECT_TRUE(RunOption(installer::PatchStartupFiles, "n")) << tc.name;  // the game declined
    EXPECT_EQ(Get("c/AUTOEXEC.BAT"), tc.expected) << tc.name;
    EXPECT_EQ(Get("c/QUORVANE.CFG/AUTOEXEC.BAT"), tc.old_autoexec) << tc.name;
  }
}

TEST_F(StartFilesTest, Option2SuccessBox) {
  Put("c/DOS/HIMEM.SYS", "xms driver");
  EXPECT_TRUE(RunOption(installer::PatchStartupFiles, "n"));  // the game declined
  EXPECT_EQ(Get("c/QUORVANE.CFG/HIMEM.SYS"), "xms driver");
  ASSERT_EQ(snaps_.shots.size(), 2u) << "the installation's question, then the success box";
  const std::string& prompt = installer::MsgText(installer::MsgInstallPrompt);
  EXPECT_EQ(snaps_.Row(0, 4).substr(8, prompt.size()), prompt) << "the first wait is the question";
  const std::string* lines[] = {&installer::MsgText(installer::MsgChangesDone1),
                                &installer::MsgText(installer::MsgChangesDone2),
                                &installer::MsgText(installer::MsgChangesDone3)};
  for (int i = 0; i < 3; ++i) {
    std::string row = snaps_.Row(1, 14 + i);
    EXPECT_EQ(row.substr(3, lines[i]->size()), *lines[i]) << i;
  }
  EXPECT_EQ(snaps_.Row(1, 17).substr(2, 76), "\xC8" + std::string(74, '\xCD') + "\xBC");
  EXPECT_EQ(snaps_.Attr(1, 4, 14), 0x1E) << "Yellow on Blue";
  EXPECT_EQ(snaps_.Row(1, 16).find(installer::MsgText(installer::MsgPressKey)), std::string::npos);
  EXPECT_EQ(installer::HimemDestDir.str(), "C:\\QUORVANE.CFG");
  EXPECT_EQ(console().WindowY1(), 14) << "the box stays, its inside the window";
}

TEST_F(StartFilesTest, Option3Files) {
  const std::string restore = "c:\r\ncd\\quorvane.cfg\r\nrestore.bat\r\n";
  struct {
    const char* target_dir;  // typed into the installation's entry box
    std::string lines;
    const char* installed;  // the game's program afterwards, a host path
  } const cases[] = {
      {"C:\\QUORVANE\\", "C:\r\ncd \\QUORVANE\r\n", "c/QUORVANE/Q2.EXE"},
      {"C:\\", "C:\r\ncd \r\n", "c/Q2.EXE"},
      {"D:\\GAMES\\Q2\\", "D:\r\ncd \\GAMES\\Q2\r\n", "dist/GAMES/Q2/Q2.EXE"},
  };
  // A distribution of one file.
  Put("dist/FILES.LST", "Q2.EXE\r\n");
  Put("dist/Q2.EXE", "game");
  const std::string& complete = installer::MsgText(installer::MsgInstallComplete);
  for (const auto& tc : cases) {
    Fresh(kOldConfig, kOldAutoexec);
    Put("c/DOS/HIMEM.SYS", "xms driver");
    // The installation: the target typed, then a key for its completion box.
    const std::string keys = TargetKeys(tc.target_dir) + "x";
    Type(keys);
    bool result = false;
    EXPECT_EQ(Run([&] { result = installer::WriteMinimalStartupFiles(); }), -1) << tc.target_dir;
    EXPECT_TRUE(result) << tc.target_dir;
    EXPECT_EQ(KeysLeft(), 0u) << tc.target_dir;
    EXPECT_EQ(Get("c/QUORVANE.CFG/HIMEM.SYS"), "xms driver");
    EXPECT_EQ(Get(tc.installed), "game") << tc.target_dir << ": the game is installed";
    // Every wait is one of the installation's keys; the last shows its
    // completion box.
    ASSERT_EQ(snaps_.shots.size(), keys.size()) << "no box of its own";
    EXPECT_EQ(snaps_.Row(keys.size() - 1, 12).substr(12, complete.size()), complete);
    EXPECT_EQ(Get("c/CONFIG.SYS"), kMinimalConfig) << tc.target_dir;
    EXPECT_EQ(Get("c/AUTOEXEC.BAT"),
              "@echo off\r\n" + tc.lines + "set q2dir=c:\\quorvane.cfg\r\nq2.exe\r\n" + restore)
        << tc.target_dir;
    EXPECT_EQ(Get("c/QUORVANE.CFG/CONFIG.SYS"), kOldConfig);
    EXPECT_EQ(Get("c/QUORVANE.CFG/AUTOEXEC.BAT"), kOldAutoexec);
    EXPECT_TRUE(ScratchFiles().empty());
  }
}

// The failures that the options meet on a real disk, one case per row of
// their failure table. The user's files are never touched before the new
// pair is complete.
TEST_F(StartFilesTest, FailingSteps) {
  enum Setup {
    kNoConfig,
    kOldConfigBackup,
    kNoAutoexec,
    kOldAutoexecBackup,
    kConfigReadOnly,
    kAutoexecReadOnly,
    kBackupUnreadable
  };
  struct {
    const char* name;
    Setup setup;
    bool (*option)();
  } const cases[] = {
      {"2: no CONFIG.SYS", kNoConfig, installer::PatchStartupFiles},
      {"3: no CONFIG.SYS", kNoConfig, installer::WriteMinimalStartupFiles},
      {"2: CONFIG.SYS backup from earlier", kOldConfigBackup, installer::PatchStartupFiles},
      {"3: CONFIG.SYS backup from earlier", kOldConfigBackup, installer::WriteMinimalStartupFiles},
      {"2: no AUTOEXEC.BAT", kNoAutoexec, installer::PatchStartupFiles},
      {"3: no AUTOEXEC.BAT", kNoAutoexec, installer::WriteMinimalStartupFiles},
      {"2: AUTOEXEC.BAT backup from earlier", kOldAutoexecBackup, installer::PatchStartupFiles},
      {"3: AUTOEXEC.BAT backup from earlier", kOldAutoexecBackup,
       installer::WriteMinimalStartupFiles},
      {"2: CONFIG.SYS read-only", kConfigReadOnly, installer::PatchStartupFiles},
      {"3: CONFIG.SYS read-only", kConfigReadOnly, installer::WriteMinimalStartupFiles},
      {"2: AUTOEXEC.BAT read-only, CONFIG.SYS put back", kAutoexecReadOnly,
       installer::PatchStartupFiles},
      {"3: AUTOEXEC.BAT read-only, CONFIG.SYS put back", kAutoexecReadOnly,
       installer::WriteMinimalStartupFiles},
      {"2: the backup of CONFIG.SYS cannot be read", kBackupUnreadable,
       installer::PatchStartupFiles},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    Fresh(kOldConfig, kOldAutoexec);
    std::string want_config = kOldConfig, want_autoexec = kOldAutoexec;
    switch (tc.setup) {
      case kNoConfig:
        std::filesystem::remove(Host("c/CONFIG.SYS"));
        want_config = "";
        break;
      case kOldConfigBackup: Put("c/QUORVANE.CFG/CONFIG.SYS", "an older CONFIG.SYS\r\n"); break;
      case kNoAutoexec:
        std::filesystem::remove(Host("c/AUTOEXEC.BAT"));
        want_autoexec = "";
        break;
      case kOldAutoexecBackup:
        Put("c/QUORVANE.CFG/AUTOEXEC.BAT", "an older AUTOEXEC.BAT\r\n");
        break;
      case kConfigReadOnly: ::chmod(Host("c/CONFIG.SYS").c_str(), 0444); break;
      case kAutoexecReadOnly: ::chmod(Host("c/AUTOEXEC.BAT").c_str(), 0444); break;
      case kBackupUnreadable:
        // Five opens: the two copies' sources and destinations, then the
        // backup read back.
        fs().FailNth(host::HostOp::kOpen, 5, EIO);
        break;
    }
    EXPECT_FALSE(RunOption(tc.option));
    fs().Heal();
    ExpectFailureBox();
    EXPECT_EQ(Get("c/CONFIG.SYS"), want_config);
    EXPECT_EQ(Exists("c/CONFIG.SYS"), tc.setup != kNoConfig);
    EXPECT_EQ(Get("c/AUTOEXEC.BAT"), want_autoexec);
    // The backups this call made are gone again, so that the option can be
    // tried once more; one from an earlier run stays as it was.
    if (tc.setup == kOldConfigBackup)
      EXPECT_EQ(Get("c/QUORVANE.CFG/CONFIG.SYS"), "an older CONFIG.SYS\r\n");
    else
      EXPECT_FALSE(Exists("c/QUORVANE.CFG/CONFIG.SYS"));
    if (tc.setup == kOldAutoexecBackup)
      EXPECT_EQ(Get("c/QUORVANE.CFG/AUTOEXEC.BAT"), "an older AUTOEXEC.BAT\r\n");
    else
      EXPECT_FALSE(Exists("c/QUORVANE.CFG/AUTOEXEC.BAT"));
    EXPECT_TRUE(ScratchFiles().empty());
    EXPECT_EQ(dos::IOResult(), 0);
  }
}

// An earlier run's backup is older than the CONFIG.SYS in use: it stays
// where it is and C:\CONFIG.SYS keeps the user's current lines.
TEST_F(StartFilesTest, AnOlderBackupIsNeverCopiedOverTheUsersFile) {
  Put("c/QUORVANE.CFG/CONFIG.SYS", "FILES=10\r\n");
  Put("c/CONFIG.SYS", "FILES=40\r\nDEVICE=C:\\NEW\\DRIVER.SYS\r\n");
  EXPECT_FALSE(RunOption(installer::PatchStartupFiles));
  EXPECT_EQ(Get("c/CONFIG.SYS"), "FILES=40\r\nDEVICE=C:\\NEW\\DRIVER.SYS\r\n");
  EXPECT_FALSE(RunOption(installer::WriteMinimalStartupFiles));
  EXPECT_EQ(Get("c/CONFIG.SYS"), "FILES=40\r\nDEVICE=C:\\NEW\\DRIVER.SYS\r\n");
  EXPECT_EQ(Get("c/QUORVANE.CFG/CONFIG.SYS"), "FILES=10\r\n");
}

// Drive C: fills up. Nothing is ever left half written in place of a startup
// file, and the backups of the failed call are gone again.
TEST_F(StartFilesTest, AFullDriveC) {
  const std::string config = std::string(1000, 'c') + "\r\n";
  const int64_t base = 2 * static_cast<int64_t>(config.size() + kOldAutoexec.size());
  const int64_t new_config = static_cast<int64_t>(kNewHead.size() + config.size());
  struct {
    const char* name;
    bool (*option)();
    int64_t room;  // bytes left on C: once both backups are made
  } const cases[] = {
      {"2: the backup does not fit", installer::PatchStartupFiles, -500},
      {"3: the backup does not fit", installer::WriteMinimalStartupFiles, -500},
      {"2: the new CONFIG.SYS does not fit beside the old", installer::PatchStartupFiles, 100},
      {"3: the new CONFIG.SYS does not fit beside the old", installer::WriteMinimalStartupFiles,
       20},
      {"2: AUTOEXEC.BAT with its start lines does not fit", installer::PatchStartupFiles,
       new_config + static_cast<int64_t>(kOldAutoexec.size()) + 30},
      {"3: the new AUTOEXEC.BAT does not fit", installer::WriteMinimalStartupFiles,
       static_cast<int64_t>(kMinimalConfig.size()) + 5},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    Fresh(config, kOldAutoexec);
    RemountC(base + tc.room, false);
    EXPECT_FALSE(RunOption(tc.option));
    ExpectFailureBox();
    EXPECT_EQ(Get("c/CONFIG.SYS"), config);
    EXPECT_EQ(Get("c/AUTOEXEC.BAT"), kOldAutoexec);
    EXPECT_FALSE(Exists("c/QUORVANE.CFG/CONFIG.SYS"));
    EXPECT_FALSE(Exists("c/QUORVANE.CFG/AUTOEXEC.BAT"));
    EXPECT_TRUE(ScratchFiles().empty());
    TearDownOther();
  }
}

// Option 3: the start lines after the installation do not fit. Nothing is
// shown and the option completes, but the user's two files stay as they
// were, the backups go, and the host side is told.
TEST_F(StartFilesTest, Option3StartLinesThatDoNotFit) {
  // The game is installed already in C:\QUORVANE\: the installation asks
  // nothing and leaves TargetDir at the recorded directory.
  Put("c/QUORVANE.CFG/QUORVANE.SET", "C:\\QUORVANE\\");
  Put("c/QUORVANE/Q2.EXE", "game");
  const int64_t backups = static_cast<int64_t>(kOldConfig.size() + kOldAutoexec.size());
  fs().LimitWrites(backups + static_cast<int64_t>(kMinimalConfig.size()) + 11 + 4 + 3);
  EXPECT_TRUE(installer::WriteMinimalStartupFiles());
  fs().Heal();
  EXPECT_TRUE(snaps_.shots.empty()) << "nothing shown";
  EXPECT_EQ(Get("c/CONFIG.SYS"), kOldConfig);
  EXPECT_EQ(Get("c/AUTOEXEC.BAT"), kOldAutoexec);
  EXPECT_FALSE(Exists("c/QUORVANE.CFG/CONFIG.SYS"));
  EXPECT_FALSE(Exists("c/QUORVANE.CFG/AUTOEXEC.BAT"));
  EXPECT_TRUE(ScratchFiles().empty());
  ASSERT_EQ(installer::UnfinishedNotes().size(), 1u);
  EXPECT_EQ(installer::UnfinishedNotes()[0],
            "C:\\CONFIG.SYS and C:\\AUTOEXEC.BAT were left as they were: the new ones could not "
            "be written (C:\\AUTOEXEC.BAT: disk write error)");
  EXPECT_EQ(dos::IOResult(), 0);
}

// Without RESTORE.BAT the new files would have no way back: they are not put
// in place.
TEST_F(StartFilesTest, NoRestoreBatNoNewFiles) {
  std::filesystem::remove(Host("c/QUORVANE.CFG/RESTORE.BAT"));
  EXPECT_FALSE(RunOption(installer::PatchStartupFiles));
  ExpectFailureBox();
  EXPECT_EQ(Get("c/CONFIG.SYS"), kOldConfig);
  EXPECT_EQ(Get("c/AUTOEXEC.BAT"), kOldAutoexec);
  EXPECT_FALSE(Exists("c/QUORVANE.CFG/CONFIG.SYS"));
  EXPECT_FALSE(Exists("c/QUORVANE.CFG/AUTOEXEC.BAT"));
}

TEST_F(StartFilesTest, AWriteProtectedDriveC) {
  for (bool (*option)() : {installer::PatchStartupFiles, installer::WriteMinimalStartupFiles}) {
    Fresh(kOldConfig, kOldAutoexec);
    RemountC(-1, true);
    EXPECT_FALSE(RunOption(option));
    ExpectFailureBox();
    EXPECT_EQ(Get("c/CONFIG.SYS"), kOldConfig);
    EXPECT_FALSE(Exists("c/QUORVANE.CFG/CONFIG.SYS"));
    TearDownOther();
  }
}

// Any one host call that fails, wherever it comes, the commit of the pair
// and its undo included: afterwards C:\CONFIG.SYS and C:\AUTOEXEC.BAT are
// both the user's, with no backup of this call left, or both the complete
// new files, with both backups; no scratch file stays on the disk.
TEST_F(StartFilesTest, EveryHostFaultLeavesThePairWhole) {
  const host::HostOp ops[] = {
      host::HostOp::kOpen,   host::HostOp::kRead,   host::HostOp::kWrite, host::HostOp::kClose,
      host::HostOp::kRename, host::HostOp::kFstat,  host::HostOp::kSeek,  host::HostOp::kTruncate,
      host::HostOp::kStat,   host::HostOp::kCreate, host::HostOp::kFsync, host::HostOp::kDirSync};
  for (bool (*option)() : {installer::PatchStartupFiles, installer::WriteMinimalStartupFiles}) {
    const bool two = option == installer::PatchStartupFiles;
    // Option 2 declines the installation and then needs a key for its box;
    // option 3 accepts the offered directory (again after any error box the
    // installation shows).
    const std::string keys = two ? "nxxxx" : std::string(10, '\r');
    size_t shots = 0;
    auto go = [&] {
      Fresh(kOldConfig, kOldAutoexec);
      installer::ResetGlobals();
      installer::InitMessages();
      installer::LangIndex = 1;
      installer::SourceDir = "D:\\";
      installer::TargetDir = "C:\\QUORVANE\\";
      Type(keys);
      bool result = option();
      shots = snaps_.shots.size();
      while (KeysLeft() > 0) console().ReadKey();
      return result;
    };
    ASSERT_TRUE(go());
    const std::string new_config = Get("c/CONFIG.SYS"), new_autoexec = Get("c/AUTOEXEC.BAT");
    ASSERT_NE(dos::UpperAscii(new_autoexec).find("RESTORE.BAT\r\n"), std::string::npos);
    for (host::HostOp op : ops) {
      for (int nth = 1; nth <= 60; ++nth) {
        SCOPED_TRACE(std::string(two ? "option 2" : "option 3") + ", host op " +
                     std::to_string(static_cast<int>(op)) + " #" + std::to_string(nth));
        fs().FailNth(op, nth, EIO);
        bool result = go();
        fs().Heal();
        EXPECT_EQ(ScratchFiles(), std::vector<std::string>{});
        const std::string config = Get("c/CONFIG.SYS"), autoexec = Get("c/AUTOEXEC.BAT");
        const bool changed = config != kOldConfig || autoexec != kOldAutoexec;
        if (changed) {
          EXPECT_TRUE(result);
          EXPECT_EQ(config, new_config);
          EXPECT_EQ(autoexec, new_autoexec);
          EXPECT_EQ(Get("c/QUORVANE.CFG/CONFIG.SYS"), kOldConfig);
          EXPECT_EQ(Get("c/QUORVANE.CFG/AUTOEXEC.BAT"), kOldAutoexec);
        } else {
          EXPECT_FALSE(Exists("c/QUORVANE.CFG/CONFIG.SYS"));
          EXPECT_FALSE(Exists("c/QUORVANE.CFG/AUTOEXEC.BAT"));
          // Option 3 completes without its files when it can no longer
          // show a box; option 2 always shows one.
          if (two || !result) {
            EXPECT_FALSE(result);
          }
          if (!result) {
            EXPECT_EQ(shots, 1u);
          }
        }
      }
    }
  }
}

}  // namespace
