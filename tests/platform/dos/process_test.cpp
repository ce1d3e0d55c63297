// The DOS environment, program execution, the country query and the display
// page.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <string>

#include "drive_fixture.h"
#include "platform/dos/dos.h"
#include "platform/host/hostfs.h"

namespace dos::testing {
namespace {

namespace fs = std::filesystem;

// The system here has no drive mounted, as the DOS environment lives in the System object alone
// and is not taken from the host process.
TEST(Environment, NamesIgnoreCaseAndLaterValuesWin) {
  // The local name hides the namespace alias fs until the end of the test, so std::filesystem
  // cannot be reached through fs here.
  host::PosixHostFs fs;
  dos::System sys(fs);
  EXPECT_EQ(sys.GetEnv("PATH"), "") << "the DOS environment starts empty";
  sys.SetEnv("path", "C:\\DOS");
  sys.SetEnv("Comspec", "C:\\COMMAND.COM");
  EXPECT_EQ(sys.GetEnv("PATH"), "C:\\DOS");
  EXPECT_EQ(sys.GetEnv("pAtH"), "C:\\DOS");
  // Setting a name again under another case has to replace the value: a second entry beside the
  // "path" one would leave it open which of the two a lookup finds.
  sys.SetEnv("PATH", "C:\\UTIL;C:\\DOS");
  EXPECT_EQ(sys.GetEnv("path"), "C:\\UTIL;C:\\DOS");
  EXPECT_EQ(sys.GetEnv("COMSPEC"), "C:\\COMMAND.COM");
  // Names are compared whole, so PAT does not find PATH. A name that was never set answers with an
  // empty string, not an error.
  EXPECT_EQ(sys.GetEnv("PAT"), "");
}

// Which programs Exec hands to the host: only those the user pointed at (in
// a directory of the DOS PATH, on a drive given with --drive), and only an
// ELF file or a #! script with an execute bit.
class ExecTest : public DriveTest {
 protected:
  // The mode is set outright in both cases, after the file exists, so that the execute bit does
  // not depend on the umask or on how Put creates the file.
  void PutProgram(const std::string& rel, const std::string& bytes, bool exec = true) {
    Put(rel, bytes);
    ::chmod(C(rel).c_str(), exec ? 0755 : 0644);
  }
};

TEST_F(ExecTest, RunsOnlyWhatTheUserPointedAt) {
  // Exit code 7 tells a script that ran apart from a refusal, which leaves 0, and from the ELF
  // program, which ends with 1.
  const std::string script = "#!/bin/sh\nexit 7\n";
  PutProgram("DOS/FORMAT.COM", script);
  PutProgram("DOS/NOEXEC.COM", script, false);
  // The length 8 is given because the header holds zero bytes: built from the bare literal, the
  // string would end after "MZ\x90". The file gets its execute bit, so only its contents can be
  // the ground for refusing it.
  PutProgram("DOS/DOSPROG.COM", std::string("MZ\x90\x00\x03\x00\x00\x00", 8) + "exit 7\n");
  PutProgram("DOS/TEXT.COM", "exit 7\n");
  PutProgram("DOS/EMPTY.COM", "");
  PutProgram("UTIL/REAL.COM", script);
  // The link's target is relative to the link's own directory, DOS, and so leads to UTIL/REAL.COM.
  // The case that uses it has only C:\DOS in PATH: what counts is where the link stands, not where
  // its target lies.
  fs::create_symlink("../UTIL/REAL.COM", C("DOS/LINK.COM"));
  // A Linux program that says it ran by its exit code.
  bool have_elf = false;
  for (const char* p : {"/bin/false", "/usr/bin/false"}) {
    // The literal is split because E is a hex digit and would otherwise be read as part of the
    // \x7f escape. If neither path holds an ELF file, have_elf stays false and the ELF case is
    // skipped.
    if (dos::testing::ReadHostFile(p).starts_with("\x7f"
                                                  "ELF")) {
      fs::copy_file(p, C("DOS/ELF.COM"));
      ::chmod(C("DOS/ELF.COM").c_str(), 0755);
      have_elf = true;
      break;
    }
  }
  // E: stands for the start directory outside every --drive.
  fs::path e = tmp_.path() / "e";
  fs::create_directories(e);
  dos::testing::WriteHostFile(e / "FORMAT.COM", script);
  ::chmod((e / "FORMAT.COM").c_str(), 0755);
  ASSERT_EQ(sys_.Mount({'E', e.string(), -1, true, true}), "");

  struct {
    const char* name;
    const char* program;  // as given to Exec
    const char* path;     // the DOS PATH
    const char* cwd;      // the current drive and directory
    // kAccessDenied means that the place of the program rules it out, kInvalidFormat that the
    // place is right but the file is neither ELF nor script or lacks the execute bit, and
    // kFileNotFound that there is no such file.
    uint16_t result;      // kOk: it ran
    // A refused Exec must set this back to 0. The cases run on one system, so "not along PATH"
    // comes right after a script that ended with 7 and would show a code left over from it.
    int exit_code;
  } const cases[] = {
      {"a script along PATH", "C:\\DOS\\FORMAT.COM", "C:\\UTIL;C:\\DOS", "C:\\", kOk, 7},
      {"PATH in another case, with a trailing backslash", "C:\\DOS\\FORMAT.COM", "c:\\dos\\",
       "C:\\", kOk, 7},
      {"PATH with a detour", "C:\\DOS\\FORMAT.COM", "C:\\UTIL\\..\\DOS", "C:\\", kOk, 7},
      {"PATH relative to the drive's directory", "C:\\DOS\\FORMAT.COM", "C:DOS", "C:\\", kOk, 7},
      {"PATH naming the current directory", "FORMAT.COM", ".", "C:\\DOS", kOk, 7},
      {"a link along PATH to a program elsewhere", "C:\\DOS\\LINK.COM", "C:\\DOS", "C:\\", kOk, 7},
      {"not along PATH", "C:\\DOS\\FORMAT.COM", "C:\\UTIL", "C:\\", kAccessDenied, 0},
      {"no PATH", "C:\\DOS\\FORMAT.COM", "", "C:\\", kAccessDenied, 0},
      {"only in the current directory, empty PATH entries", "FORMAT.COM", ";;", "C:\\DOS",
       kAccessDenied, 0},
      {"in PATH's parent", "C:\\UTIL\\REAL.COM", "C:\\UTIL\\SUB;C:\\", "C:\\", kAccessDenied, 0},
      {"on the start directory's drive, PATH naming it", "E:\\FORMAT.COM", "E:\\", "E:\\",
       kAccessDenied, 0},
      {"a DOS program with an execute bit", "C:\\DOS\\DOSPROG.COM", "C:\\DOS", "C:\\",
       kInvalidFormat, 0},
      {"text without #!", "C:\\DOS\\TEXT.COM", "C:\\DOS", "C:\\", kInvalidFormat, 0},
      {"an empty file", "C:\\DOS\\EMPTY.COM", "C:\\DOS", "C:\\", kInvalidFormat, 0},
      {"a script without an execute bit", "C:\\DOS\\NOEXEC.COM", "C:\\DOS", "C:\\", kInvalidFormat,
       0},
      {"an ELF program along PATH", "C:\\DOS\\ELF.COM", "C:\\DOS", "C:\\", kOk, 1},
      {"missing", "C:\\DOS\\NONE.COM", "C:\\DOS", "C:\\", kFileNotFound, 0},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    if (std::string(tc.program).ends_with("ELF.COM") && !have_elf) continue;
    sys_.SetEnv("PATH", tc.path);
    sys_.ChDir(tc.cwd);
    // Reading the result here also clears it, so an error from ChDir cannot be taken for one from
    // Exec below.
    ASSERT_EQ(sys_.IOResult(), kOk);
    // Notes pile up over the cases, so each case is judged by how many it adds.
    size_t notes = sys_.Notes().size();
    sys_.Exec(tc.program, "A: /S");
    EXPECT_EQ(sys_.IOResult(), tc.result);
    EXPECT_EQ(sys_.DosExitCode(), tc.exit_code);
    // A program that was there but not run is named for the user.
    bool noted = tc.result == kAccessDenied || tc.result == kInvalidFormat;
    // A missing program adds no note, and neither does one that ran.
    EXPECT_EQ(sys_.Notes().size(), notes + (noted ? 1 : 0));
    // The second condition keeps back() off an empty list, and off an older case's note, when the
    // expected one was not added.
    if (noted && sys_.Notes().size() > notes) {
      EXPECT_EQ(sys_.Notes().back().rfind("not run: ", 0), 0u) << sys_.Notes().back();
    }
  }
}

TEST_F(ExecTest, TheFirstBytesAreReadThroughTheHostFileSystem) {
  PutProgram("DOS/FORMAT.COM", "#!/bin/sh\nexit 7\n");
  sys_.SetEnv("PATH", "C:\\DOS");
  // The count starts after the setup, so the single read expected below belongs to Exec: one read
  // is enough to judge the file.
  fs_.ResetCalls();
  sys_.Exec("C:\\DOS\\FORMAT.COM", "");
  EXPECT_EQ(sys_.IOResult(), kOk);
  EXPECT_EQ(sys_.DosExitCode(), 7);
  EXPECT_EQ(fs_.Calls(host::HostOp::kRead), 1);
  // The read fails: nothing is run.
  fs_.FailNth(host::HostOp::kRead, 1, EIO);
  sys_.Exec("C:\\DOS\\FORMAT.COM", "");
  // A file whose first bytes cannot be read counts as one of unknown format, although the same
  // script ran a moment ago. The exit code falls from 7 back to 0.
  EXPECT_EQ(sys_.IOResult(), kInvalidFormat);
  EXPECT_EQ(sys_.DosExitCode(), 0);
}

TEST(CountryQuery, FailsWithoutACodeAndFillsTheBlockWithOne) {
  host::PosixHostFs fs;
  dos::System sys(fs);
  uint8_t info[34];
  EXPECT_FALSE(sys.Country(info));
  struct {
    uint16_t code;
    uint8_t date_format;
    char decimal;
  } const cases[] = {{1, 0, '.'},  {44, 1, '.'}, {49, 1, ','},
                     {33, 1, ','}, {31, 1, ','}, {41, 1, ','}};
  for (const auto& tc : cases) {
    sys.SetCountry(tc.code);
    // The filler makes a byte that was not written stand out: if the block were filled only in
    // part, info[33], its last byte, would still be 0xAA and not 0.
    for (auto& b : info) b = 0xAA;
    auto got = sys.Country(info);
    ASSERT_TRUE(got) << tc.code;
    EXPECT_EQ(*got, tc.code);
    EXPECT_EQ(info[0], tc.date_format) << tc.code;
    EXPECT_EQ(info[9], tc.decimal) << tc.code;
    EXPECT_EQ(info[33], 0) << "the whole 34-byte block is written";
  }
  // 41 is the code of the last row, still set after the loop.
  EXPECT_EQ(sys.Country(), 41) << "the block is optional";
}

TEST(DisplayPage, LeavingPageZeroHandsTheTerminalOverOnce) {
  struct Hooks : dos::System::PageHooks {
    int suspends = 0, resumes = 0;
    void Suspend() override { ++suspends; }
    void Resume() override { ++resumes; }
  } hooks;
  host::PosixHostFs fs;
  dos::System sys(fs);
  // The system goes on calling through this pointer. The hooks are declared before sys and are
  // therefore destroyed after it.
  sys.SetPageHooks(&hooks);
  sys.SetActivePage(0);
  EXPECT_EQ(hooks.suspends, 0);
  sys.SetActivePage(2);
  sys.SetActivePage(3);
  // Only the step from page 0 to another page suspends: going on from 2 to 3 adds no second call,
  // and the return to 0 makes the one matching Resume.
  EXPECT_EQ(hooks.suspends, 1);
  EXPECT_EQ(hooks.resumes, 0);
  sys.SetActivePage(0);
  EXPECT_EQ(hooks.resumes, 1);
  sys.SetActivePage(8);  // no such page in mode 3
  // A page out of range is ignored as a whole: the active page stays 0 and the count of suspends
  // stays at 1.
  EXPECT_EQ(sys.ActivePage(), 0);
  EXPECT_EQ(hooks.suspends, 1);
}

}  // namespace
}  // namespace dos::testing
