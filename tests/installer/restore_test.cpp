// The restore of the startup files from the host: both backups, one, none,
// host names in lower case, and every way a copy or the removal can fail.
#include "installer/startup/restore.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <set>
#include <string>

#include "fixture.h"

namespace {

using qitest::InstallerTest;

const std::string kUserConfig = "DEVICE=C:\\DOS\\HIMEM.SYS\r\nFILES=30\r\n";
const std::string kUserAutoexec = "@ECHO OFF\r\nPATH C:\\DOS\r\n";
const std::string kNewConfig = "DOS = HIGH\r\nDEVICE=C:\\QUORVANE.CFG\\HIMEM.SYS\r\n";
const std::string kNewAutoexec = "@ECHO OFF\r\nPATH C:\\DOS\r\nQ2.EXE\r\n";

class RestoreTest : public InstallerTest {
 protected:
  // Drive C: as options 2 and 3 leave it: the changed startup files, the
  // backups of the user's own and the rest of the settings directory.
  void SetUp() override {
    InstallerTest::SetUp();
    Fresh();
  }
  void Fresh() {
    fs().Heal();
    std::filesystem::remove_all(Host("c"));
    Put("c/CONFIG.SYS", kNewConfig);
    Put("c/AUTOEXEC.BAT", kNewAutoexec);
    Put("c/QUORVANE.CFG/CONFIG.SYS", kUserConfig);
    Put("c/QUORVANE.CFG/AUTOEXEC.BAT", kUserAutoexec);
    Put("c/QUORVANE.CFG/RESTORE.BAT", "@echo off\r\n");
  }

  // Runs the restore; its exit code, and what it wrote to each stream.
  int Restore() {
    char* out_text = nullptr;
    char* err_text = nullptr;
    size_t out_size = 0, err_size = 0;
    std::FILE* out = ::open_memstream(&out_text, &out_size);
    std::FILE* err = ::open_memstream(&err_text, &err_size);
    int code = installer::RestoreStartupFiles(out, err);
    std::fclose(out);
    std::fclose(err);
    out_.assign(out_text, out_size);
    err_.assign(err_text, err_size);
    std::free(out_text);
    std::free(err_text);
    return code;
  }

  std::set<std::string> Names(const std::string& rel) const {
    std::set<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(Host(rel)))
      names.insert(e.path().filename());
    return names;
  }

  std::string out_, err_;
};

TEST_F(RestoreTest, BothBackupsGoBackAndAreRemoved) {
  EXPECT_EQ(Restore(), installer::kRestoreDone);
  EXPECT_EQ(Get("c/CONFIG.SYS"), kUserConfig);
  EXPECT_EQ(Get("c/AUTOEXEC.BAT"), kUserAutoexec);
  EXPECT_EQ(Names("c/QUORVANE.CFG"), std::set<std::string>{"RESTORE.BAT"});
  EXPECT_EQ(Names("c"), (std::set<std::string>{"AUTOEXEC.BAT", "CONFIG.SYS", "QUORVANE.CFG"}));
  EXPECT_EQ(out_,
            "restored C:\\CONFIG.SYS and C:\\AUTOEXEC.BAT from C:\\QUORVANE.CFG\\, and removed "
            "the backups\n");
  EXPECT_EQ(err_, "");
  EXPECT_EQ(dos::IOResult(), 0) << "no code left behind";
}

TEST_F(RestoreTest, OneBackupMissingRestoresTheOther) {
  struct {
    const char* missing;
    const char* restored;
    const char* kept;  // the startup file without a backup, left as it is
    std::string kept_text;
  } const cases[] = {
      {"AUTOEXEC.BAT", "CONFIG.SYS", "AUTOEXEC.BAT", kNewAutoexec},
      {"CONFIG.SYS", "AUTOEXEC.BAT", "CONFIG.SYS", kNewConfig},
  };
  for (const auto& tc : cases) {
    Fresh();
    std::filesystem::remove(Host("c/QUORVANE.CFG/") + tc.missing);
    EXPECT_EQ(Restore(), installer::kRestoreDone) << tc.missing;
    EXPECT_EQ(Get(std::string("c/") + tc.kept), tc.kept_text) << tc.missing;
    EXPECT_EQ(Get(std::string("c/") + tc.restored),
              std::string(tc.restored) == "CONFIG.SYS" ? kUserConfig : kUserAutoexec)
        << tc.missing;
    EXPECT_EQ(Names("c/QUORVANE.CFG"), std::set<std::string>{"RESTORE.BAT"}) << tc.missing;
    EXPECT_EQ(out_, std::string("restored C:\\") + tc.restored +
                        " from C:\\QUORVANE.CFG\\, and removed the backup\nno backup of C:\\" +
                        tc.kept + " in C:\\QUORVANE.CFG\\: left as it is\n");
    EXPECT_EQ(err_, "") << tc.missing;
  }
}

TEST_F(RestoreTest, NothingToRestore) {
  const std::function<void()> cases[] = {
      [&] {
        std::filesystem::remove(Host("c/QUORVANE.CFG/CONFIG.SYS"));
        std::filesystem::remove(Host("c/QUORVANE.CFG/AUTOEXEC.BAT"));
      },
      [&] { std::filesystem::remove_all(Host("c/QUORVANE.CFG")); },
  };
  for (const auto& make : cases) {
    Fresh();
    make();
    EXPECT_EQ(Restore(), installer::kRestoreNothing);
    EXPECT_EQ(Get("c/CONFIG.SYS"), kNewConfig);
    EXPECT_EQ(Get("c/AUTOEXEC.BAT"), kNewAutoexec);
    EXPECT_EQ(out_, "");
    EXPECT_EQ(err_,
              "qinstall: nothing to restore: there is no C:\\QUORVANE.CFG\\CONFIG.SYS or "
              "C:\\QUORVANE.CFG\\AUTOEXEC.BAT\n");
  }
}

// DOS names match in any case: the user's lower-case files are the ones
// replaced, and the lower-case backups the ones read and removed.
TEST_F(RestoreTest, LowerCaseHostNames) {
  std::filesystem::remove_all(Host("c"));
  Put("c/config.sys", kNewConfig);
  Put("c/autoexec.bat", kNewAutoexec);
  Put("c/quorvane.cfg/config.sys", kUserConfig);
  Put("c/quorvane.cfg/autoexec.bat", kUserAutoexec);
  EXPECT_EQ(Restore(), installer::kRestoreDone) << err_;
  EXPECT_EQ(Names("c"), (std::set<std::string>{"autoexec.bat", "config.sys", "quorvane.cfg"}));
  EXPECT_EQ(Get("c/config.sys"), kUserConfig);
  EXPECT_EQ(Get("c/autoexec.bat"), kUserAutoexec);
  EXPECT_TRUE(Names("c/quorvane.cfg").empty());
}

// A copy that fails keeps both backups as they are, copies nothing after
// it, and leaves no scratch file; CONFIG.SYS goes back first.
TEST_F(RestoreTest, FailingCopyKeepsTheBackups) {
  struct {
    const char* what;
    std::function<void()> arm;
    bool config_back;   // CONFIG.SYS was restored before the failure
    const char* error;  // the end of the stderr line's first part
  } const cases[] = {
      {"write-protected drive", [&] { fs().FailAll(host::HostOp::kCreate, EROFS); }, false,
       "C:\\QUORVANE.CFG\\CONFIG.SYS over C:\\CONFIG.SYS: write-protected disk"},
      {"full disk", [&] { fs().LimitWrites(10); }, false,
       "C:\\QUORVANE.CFG\\CONFIG.SYS over C:\\CONFIG.SYS: disk full"},
      {"no room for the second", [&] { fs().LimitWrites(int64_t(kUserConfig.size()) + 3); }, true,
       "C:\\QUORVANE.CFG\\AUTOEXEC.BAT over C:\\AUTOEXEC.BAT: disk full"},
      {"read-only AUTOEXEC.BAT", [&] { ::chmod(Host("c/AUTOEXEC.BAT").c_str(), 0444); }, true,
       "C:\\QUORVANE.CFG\\AUTOEXEC.BAT over C:\\AUTOEXEC.BAT: access denied"},
      {"unconfirmed commit", [&] { fs().FailNth(host::HostOp::kFsync, 1, EIO); }, false,
       "C:\\QUORVANE.CFG\\CONFIG.SYS over C:\\CONFIG.SYS: disk write error"},
      {"second rename", [&] { fs().FailNth(host::HostOp::kRename, 2, EIO); }, true,
       "C:\\QUORVANE.CFG\\AUTOEXEC.BAT over C:\\AUTOEXEC.BAT: access denied"},
  };
  for (const auto& tc : cases) {
    Fresh();
    tc.arm();
    EXPECT_EQ(Restore(), installer::kRestoreFailed) << tc.what;
    fs().Heal();
    EXPECT_EQ(Get("c/CONFIG.SYS"), tc.config_back ? kUserConfig : kNewConfig) << tc.what;
    EXPECT_EQ(Get("c/AUTOEXEC.BAT"), kNewAutoexec) << tc.what;
    EXPECT_EQ(Get("c/QUORVANE.CFG/CONFIG.SYS"), kUserConfig) << tc.what;
    EXPECT_EQ(Get("c/QUORVANE.CFG/AUTOEXEC.BAT"), kUserAutoexec) << tc.what;
    EXPECT_TRUE(ScratchLeft("c").empty()) << tc.what;
    EXPECT_EQ(out_, tc.config_back ? "restored C:\\CONFIG.SYS from C:\\QUORVANE.CFG\\\n" : "")
        << tc.what;
    EXPECT_EQ(err_, std::string("qinstall: cannot copy ") + tc.error +
                        "; the backups stay in C:\\QUORVANE.CFG\\\n")
        << tc.what;
  }
}

// Both files are back, but a backup that stays (or a removal the disk does
// not confirm) would make a later option 2 or 3 refuse: that is a failure.
TEST_F(RestoreTest, FailingRemoval) {
  struct {
    const char* what;
    host::HostOp op;
    int nth;
    const char* error;
  } const cases[] = {
      {"unlink", host::HostOp::kUnlink, 1,
       "qinstall: cannot remove C:\\QUORVANE.CFG\\CONFIG.SYS: access denied\n"},
      // The first two commit the copies in C:\.
      {"directory sync", host::HostOp::kDirSync, 3,
       "qinstall: the removal of the backups in C:\\QUORVANE.CFG\\ could not be committed to "
       "the disk: disk write error\n"},
  };
  for (const auto& tc : cases) {
    Fresh();
    fs().FailNth(tc.op, tc.nth, EIO);
    EXPECT_EQ(Restore(), installer::kRestoreFailed) << tc.what;
    fs().Heal();
    EXPECT_EQ(Get("c/CONFIG.SYS"), kUserConfig) << tc.what;
    EXPECT_EQ(Get("c/AUTOEXEC.BAT"), kUserAutoexec) << tc.what;
    EXPECT_EQ(out_, "restored C:\\CONFIG.SYS and C:\\AUTOEXEC.BAT from C:\\QUORVANE.CFG\\\n")
        << tc.what;
    EXPECT_EQ(err_, tc.error) << tc.what;
  }
}

}  // namespace
