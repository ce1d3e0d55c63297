// A power cut at every host call of real runs of qinstall and musqual: each
// tree a crash may leave (see crash_model.h) must keep the user's files, as
// machine_checks.h says.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "installer/globals.h"
#include "installer/qinstall.h"
#include "installer/startup/restore.h"
#include "musqual/selector.h"
#include "platform/base/exit.h"
#include "platform/console/console.h"
#include "platform/dos/dos.h"
#include "platform/host/hostfs.h"
#include "platform/term/keysource.h"
#include "tests/crash/crash_model.h"
#include "tests/crash/machine_checks.h"
#include "tests/crash/recorded_run.h"

namespace {

namespace fs = std::filesystem;

const std::string kConfig =
    "DEVICE=C:\\DOS\\HIMEM.SYS\r\nDEVICE=C:\\DOS\\EMM386.EXE NOEMS\r\nFILES=30\r\n";
const std::string kAutoexec = "@ECHO OFF\r\nPATH C:\\DOS\r\n";

class CrashStateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/qi-crash-XXXXXX";
    root_ = ::mkdtemp(tmpl);
  }
  void TearDown() override {
    dos::Install(nullptr);
    console::TheConsole().Attach(static_cast<console::KeySource*>(nullptr));
    fs::remove_all(root_);
  }

  void Put(const std::string& rel, const std::string& bytes) {
    fs::create_directories(fs::path(root_ + "/" + rel).parent_path());
    std::ofstream(root_ + "/" + rel, std::ios::binary) << bytes;
  }
  static std::string Bytes(size_t n, char seed) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>(seed + i * 7 + i / 251);
    return s;
  }

  // The machine of a qinstall run: the user's startup files and a HIMEM.SYS
  // on C:, a FORMAT on C:\UTIL, an empty A:, and a small distribution on D:
  // (two blocks of the installation's copy in one file).
  void Machine() {
    Put("c/CONFIG.SYS", kConfig);
    Put("c/AUTOEXEC.BAT", kAutoexec);
    Put("c/DOS/HIMEM.SYS", Bytes(3000, 'h'));
    Put("c/UTIL/FORMAT.EXE", "#!/bin/sh\nexit 0\n");
    ::chmod((root_ + "/c/UTIL/FORMAT.EXE").c_str(), 0755);
    fs::create_directories(root_ + "/a");
    Put("dist/FILES.LST", "Q2.EXE\r\nDATA\\\r\nDATA\\*.*\r\n");
    Put("dist/Q2.EXE", Bytes(5000, 'q'));
    Put("dist/DATA/MAPS.DAT", Bytes(41000, 'm'));
    Put("dist/DATA/EMPTY.DAT", "");
    for (const char* l : {"ENGLISH", "FRENCH", "DEUTSCH", "DUTCH"})
      Put(std::string("dist/LNG/") + l + ".LNG", std::string(l) + " messages\r\n");
    Put("dist/README.44", "Quorvane II\r\n");
  }

  // Runs qinstall over the drives with a key script, every host call recorded.
  void RunInstaller(const std::string& keys) {
    Go(keys, [&](dos::System& sys) {
      Mount(sys, 'C', "c");
      Mount(sys, 'A', "a");
      Mount(sys, 'D', "dist");
      sys.SetFloppiesNotReady(true);
      sys.SetCurrentDrive('D');
      sys.SetEnv("PATH", "C:\\UTIL");
      sys.SetCountry(44);
      installer::ResetGlobals();
      installer::Run();
    });
  }
  void RunMusqual() {
    Go("", [&](dos::System& sys) {
      Mount(sys, 'C', "game");
      sys.SetCurrentDrive('C');
      std::FILE* null = std::fopen("/dev/null", "w");
      musqual::CopySet("OMD", null, null);
      std::fclose(null);
    });
  }

  // Replays the run's log and checks every crash state; prints the counts.
  void Explore(const char* scenario, const std::string& game_dir,
               const std::vector<std::string>& set_files = {}) {
    const crash::Tree& before = before_;
    const crash::Tree after = crash::ReadTree(root_);
    auto check = [&](const crash::Tree& t) {
      return crash::CheckMachine(before, after, t, game_dir, set_files);
    };
    std::vector<std::string> problems;
    crash::Counts n = crash::Explore(before, run_.ops(), check, problems);
    std::printf(
        "%s: %zu host calls logged, %zu crash points, %zu states checked (%zu points in full)\n",
        scenario, run_.ops().size(), n.points, n.states, n.full);
    for (const std::string& p : problems) ADD_FAILURE() << scenario << ": " << p;
  }

  // Runs `qinstall --restore`'s procedure over the drives, recorded.
  void RunRestore() {
    Go("", [&](dos::System& sys) {
      Mount(sys, 'C', "c");
      sys.SetCurrentDrive('C');
      std::FILE* null = std::fopen("/dev/null", "w");
      installer::RestoreStartupFiles(null, null);
      std::fclose(null);
    });
  }
  // Replays the last run's log with `check`; prints the counts.
  void ExploreWith(const char* scenario,
                   const std::function<std::string(const crash::Tree&)>& check) {
    std::vector<std::string> problems;
    crash::Counts n = crash::Explore(before_, run_.ops(), check, problems);
    std::printf("%s: %zu host calls logged, %zu crash points, %zu states checked\n", scenario,
                run_.ops().size(), n.points, n.states);
    for (const std::string& p : problems) ADD_FAILURE() << scenario << ": " << p;
  }

  std::string root_;
  crash::Tree before_;

 private:
  void Mount(dos::System& sys, char letter, const std::string& dir) {
    fs::create_directories(root_ + "/" + dir);
    ASSERT_EQ(sys.Mount({letter, root_ + "/" + dir, -1, false}), "");
  }
  template <class F>
  void Go(const std::string& keys, F&& body) {
    before_ = crash::ReadTree(root_);
    run_.Go(root_, keys, body);
  }

  crash::RecordedRun run_;
};

// The explanation screens, the option, its installation and completion box,
// the option's own box, the README.
TEST_F(CrashStateTest, Option2) {
  Machine();
  RunInstaller("ab2y\rxxxxxxxx");
  ASSERT_TRUE(fs::exists(root_ + "/c/QUORVANE.CFG/QUORVANE.SET"));
  Explore("option 2", "c/QUORVANE");
}

TEST_F(CrashStateTest, Option3) {
  Machine();
  RunInstaller("ab3\rxxxxxxxx");
  ASSERT_TRUE(fs::exists(root_ + "/c/QUORVANE.CFG/QUORVANE.SET"));
  Explore("option 3", "c/QUORVANE");
}

TEST_F(CrashStateTest, Option1) {
  Machine();
  RunInstaller("ab1\rxxxxxxxx");
  ASSERT_TRUE(fs::exists(root_ + "/a/CONFIG.SYS"));
  ASSERT_TRUE(fs::exists(root_ + "/c/QUORVANE.CFG/QUORVANE.SET"));
  Explore("option 1", "c/QUORVANE");
}

TEST_F(CrashStateTest, Windows95) {
  Machine();
  Put("c/MSDOS.SYS", "[Options]\r\n;" + std::string(40, 'x') + "\r\n");
  RunInstaller("xxxxxxxx");
  ASSERT_TRUE(fs::exists(root_ + "/c/QUORVANE.CFG/QUORVANE.SET"));
  Explore("Windows 95", "c/QUORVANE");
}

// Backups left by an earlier run: option 2 refuses (its box), 9 leaves the
// menu; the language files and QUORVANE.LNG are written again.
TEST_F(CrashStateTest, Option2AgainOverLeftBackups) {
  Machine();
  Put("c/QUORVANE.CFG/CONFIG.SYS", "FILES=20\r\n");
  Put("c/QUORVANE.CFG/AUTOEXEC.BAT", "@ECHO OFF\r\n");
  Put("c/QUORVANE.CFG/ENGLISH.LNG", "old english");
  Put("c/QUORVANE.CFG/QUORVANE.LNG", "1");
  RunInstaller("ab2x9xxxxxxx");
  Explore("option 2 again", "c/QUORVANE");
}

// qinstall --restore after option 2: C:\CONFIG.SYS goes back first, so a cut
// leaves the new pair, or the new AUTOEXEC.BAT (which runs RESTORE.BAT)
// beside the user's CONFIG.SYS with both backups, or the user's pair; never
// the new CONFIG.SYS beside the user's AUTOEXEC.BAT, nor the new
// AUTOEXEC.BAT without both backups.
TEST_F(CrashStateTest, RestoreAfterOption2) {
  Machine();
  RunInstaller("ab2y\rxxxxxxxx");
  const crash::Tree changed = crash::ReadTree(root_);
  ASSERT_NE(*changed.Get("c/AUTOEXEC.BAT"), kAutoexec);
  RunRestore();
  const crash::Tree restored = crash::ReadTree(root_);
  ASSERT_EQ(*restored.Get("c/CONFIG.SYS"), kConfig);
  ASSERT_EQ(*restored.Get("c/AUTOEXEC.BAT"), kAutoexec);
  const std::string new_config = *changed.Get("c/CONFIG.SYS");
  const std::string new_autoexec = *changed.Get("c/AUTOEXEC.BAT");
  ExploreWith("restore after option 2", [&](const crash::Tree& t) -> std::string {
    const std::string* config = t.Get("c/CONFIG.SYS");
    const std::string* autoexec = t.Get("c/AUTOEXEC.BAT");
    if (!config || (*config != kConfig && *config != new_config)) return "CONFIG.SYS is cut";
    if (!autoexec || (*autoexec != kAutoexec && *autoexec != new_autoexec))
      return "AUTOEXEC.BAT is cut";
    if (*config == new_config && *autoexec == kAutoexec)
      return "the new CONFIG.SYS beside the user's AUTOEXEC.BAT";
    if (*autoexec == new_autoexec) {
      const std::string* saved_config = t.Get("c/QUORVANE.CFG/CONFIG.SYS");
      const std::string* saved_autoexec = t.Get("c/QUORVANE.CFG/AUTOEXEC.BAT");
      if (!saved_config || *saved_config != kConfig || !saved_autoexec ||
          *saved_autoexec != kAutoexec)
        return "the new AUTOEXEC.BAT without both backups";
    }
    return "";
  });
}

// Five set files in groups of two: a cut in each of the three groups.
TEST_F(CrashStateTest, MusqualOn) {
  crash::SmallGroups groups;
  std::vector<std::string> set;
  for (char n = '1'; n <= '5'; ++n) {
    Put(std::string("game/OMD/SONG") + n + ".OMD", Bytes(12000 * static_cast<size_t>(n - '0'), n));
    Put(std::string("game/SONG") + n + ".MSD", std::string("old song ") + n);
    set.push_back(std::string("game/SONG") + n + ".MSD");
  }
  RunMusqual();
  Explore("musqual ON", "", set);
}

}  // namespace
