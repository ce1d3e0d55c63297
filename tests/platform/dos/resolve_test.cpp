// Looking DOS paths up on the host: canonical paths per drive, confinement
// to the drive's directory, case-insensitive names, invisible host names.
#include <gtest/gtest.h>

#include "platform/dos/dos.h"
#include "tests/platform/dos/drive_fixture.h"

namespace dos::testing {
namespace {

// Sets up host files, directories and links, then looks DOS paths up through the System in sys_
// and checks which host path, if any, they reach. Resolve answers with an error, or with a
// canonical DOS path, a host path and whether something is there; calls such as Reset, Rewrite,
// Erase and FindFirst are held to the same rules. The current directory of drive C is shared
// state, so SetDriveDir comes before the relative paths that count from it. An I/O error waits in
// the System until IOResult fetches it.
class ResolveTest : public DriveTest {};

TEST_F(ResolveTest, PathsResolveAgainstEachDrivesCurrentDirectory) {
  Put("games/Q2/ReadMe.txt", "r");
  fs::path d = MountDrive('D');
  fs::create_directories(d / "SUB");
  sys_.SetDriveDir('C', "GAMES\\Q2");
  sys_.SetDriveDir('D', "SUB");
  struct Case {
    const char* input;
    const char* dos_path;  // "" when an error is expected
    uint16_t error;
    bool exists;
  };
  // With C: at \GAMES\Q2, "..\..\..\x" climbs one level more than there is; the extra ".." stays
  // at the root and the answer is C:\X. A new name in an existing directory is no error, just
  // exists == false, while a missing directory on the way is kPathNotFound. A name with two dots
  // is kFileNotFound on its own but kPathNotFound after a backslash.
  const Case cases[] = {
      {"readme.txt", "C:\\GAMES\\Q2\\README.TXT", kOk, true},
      {"C:README.TXT", "C:\\GAMES\\Q2\\README.TXT", kOk, true},
      {"", "C:\\GAMES\\Q2", kOk, true},
      {"D:FILE.TXT", "D:\\SUB\\FILE.TXT", kOk, false},
      {"d:\\file.txt", "D:\\FILE.TXT", kOk, false},
      {"d:..", "D:\\", kOk, true},
      {"..\\..\\..\\x", "C:\\X", kOk, false},
      {"\\games\\.\\q2\\..\\q2\\readme.txt", "C:\\GAMES\\Q2\\README.TXT", kOk, true},
      {"C:\\games\\q2\\readme.txt\\x", "", kPathNotFound, false},  // a file used as a directory
      {"\\nodir\\x", "", kPathNotFound, false},
      {"E:\\X", "", kPathNotFound, false},  // no such drive
      {"A.B.C", "", kFileNotFound, false},
      {"\\A.B.C", "", kPathNotFound, false},
      {"*.*", "", kPathNotFound, false},
  };
  for (const Case& c : cases) {
    Resolved r = sys_.Resolve(c.input);
    EXPECT_EQ(r.error, c.error) << c.input;
    if (c.error != kOk) continue;
    EXPECT_EQ(r.dos_path, c.dos_path) << c.input;
    EXPECT_EQ(r.exists, c.exists) << c.input;
  }
  Resolved r = sys_.Resolve("README.TXT");
  EXPECT_EQ(r.host_path, (fs::canonical(c_) / "games/Q2/ReadMe.txt").string())
      << "the host path is made of the host's own names";
  EXPECT_FALSE(r.is_dir);
  EXPECT_TRUE(sys_.Resolve("\\GAMES").is_dir);
}

// Every way out of the drive's directory, tried with every kind of access.
TEST_F(ResolveTest, NoPathLeavesTheDrive) {
  fs::path outside = tmp_.path() / "outside";
  WriteHostFile(outside / "SECRET.TXT", "secret");
  fs::create_directories(C("GAMES"));
  Put("GAMES/IN.TXT", "inside");
  fs::create_symlink("../outside", C("OUT"));
  fs::create_symlink("../outside/SECRET.TXT", C("OUTF.TXT"));
  fs::create_symlink("/etc", C("ETC"));
  fs::create_symlink(c_ / "GAMES", C("IN"));  // absolute, but inside: followed
  fs::create_symlink("LOOP", C("LOOP"));
  sys_.SetDriveDir('C', "GAMES");
  const char* attempts[] = {
      "..\\..\\..\\outside\\secret.txt",
      "C:..\\..\\outside\\secret.txt",
      "\\..\\outside\\secret.txt",
      "c:/../outside/secret.txt",
      "IN\\..\\..\\outside\\secret.txt",
      "\\OUT\\SECRET.TXT",
      "\\OUTF.TXT",
      "\\ETC\\PASSWD",
      "/etc/passwd",
      "..\\..\\..\\..\\etc\\passwd",
      "...\\outside\\secret.txt",
      "\\LOOP\\X",
      "\\OUT",
  };
  const std::string root = fs::canonical(c_).string();
  for (const char* a : attempts) {
    Resolved r = sys_.Resolve(a);
    // Success is allowed too, since extra ".." parts stop at the root; the path must then lie
    // below root and name nothing that exists. rfind(..., 0) == 0 is a prefix test, and the added
    // slash keeps out a sibling whose name merely begins like the root's.
    if (r.error == kOk) {
      EXPECT_FALSE(r.exists) << a;
      EXPECT_EQ(r.host_path.rfind(root + "/", 0), 0u) << a << " -> " << r.host_path;
    }
    Text t;
    sys_.Reset(t, a);
    EXPECT_NE(sys_.IOResult(), kOk) << "read " << a;
    sys_.Close(t);
    sys_.IOResult();
    File f;
    sys_.Rewrite(f, a);
    sys_.IOResult();
    sys_.BlockWrite(f, "X", 1);
    sys_.Close(f);
    sys_.Erase(a);
    sys_.MkDir(a);
    SearchRec rec;
    uint16_t found = sys_.FindFirst(std::string(a) + "\\*.*", kAnyFile, rec);
    EXPECT_TRUE(found != 0 || rec.name != "SECRET.TXT") << "list " << a;
    sys_.ChDir(a);
    Resolved here = sys_.Resolve("");
    EXPECT_TRUE(here.host_path == root || here.host_path.rfind(root + "/", 0) == 0)
        << "chdir " << a << " -> " << here.host_path;
    // ChDir may have moved the drive's directory; the next relative attempt must count its ".."
    // parts from GAMES again.
    sys_.SetDriveDir('C', "GAMES");
    // Drops an error left by this round, which could otherwise satisfy the next Reset check
    // without the new path being refused.
    sys_.IOResult();
  }
  EXPECT_EQ(HostNames(outside), std::vector<std::string>{"SECRET.TXT"});
  EXPECT_EQ(ReadHostFile(outside / "SECRET.TXT"), "secret");
  EXPECT_TRUE(fs::is_symlink(C("OUTF.TXT"))) << "the link itself is left alone";

  // The root lists the links that stay inside and hides the others.
  SearchRec rec;
  std::vector<std::string> names;
  for (uint16_t e = sys_.FindFirst("C:\\*.*", kAnyFile, rec); e == kOk; e = sys_.FindNext(rec))
    names.push_back(rec.name);
  // Besides hiding OUT, OUTF.TXT, ETC and LOOP, the exact list shows that no Rewrite or MkDir
  // above left a new visible entry in the root.
  EXPECT_EQ(names, (std::vector<std::string>{"GAMES", "IN"}));
  Text t;
  sys_.Reset(t, "\\IN\\IN.TXT");
  EXPECT_EQ(sys_.IOResult(), kOk) << "a link inside the drive is followed";
  EXPECT_EQ(sys_.ReadLn(t), "inside");
  sys_.Close(t);
}

TEST_F(ResolveTest, NamesMatchWhateverTheirCaseTheExactOneFirst) {
  Put("EXACT/readme.txt", "lower");
  Put("EXACT/README.TXT", "upper");
  Put("EXACT/ReadMe.txt", "mixed");
  Put("only.Txt", "only");
  struct Case {
    const char* input;
    const char* content;
  };
  // The three EXACT files differ only in case, so the host must tell case apart. "rEADME.TXT"
  // equals none of them; capitals sort before small letters, so README.TXT wins over ReadMe.txt
  // and readme.txt.
  const Case cases[] = {
      {"exact\\readme.txt", "lower"},
      {"exact\\README.TXT", "upper"},
      {"exact\\ReadMe.txt", "mixed"},
      {"exact\\rEADME.TXT", "upper"},  // no exact match: the first in byte order
      {"ONLY.TXT", "only"},
      {"Only.tXT", "only"},
  };
  for (const Case& c : cases) {
    Text t;
    sys_.Reset(t, c.input);
    ASSERT_EQ(sys_.IOResult(), kOk) << c.input;
    EXPECT_EQ(sys_.ReadLn(t), c.content) << c.input;
    sys_.Close(t);
  }
}

TEST_F(ResolveTest, HostNamesThatAreNotEightDotThreeAreInvisible) {
  Put("longfilename.txt", "x");
  Put(".hidden", "x");
  Put("a.b.c", "x");
  Put("\xE2\x82\xAC.txt", "x");  // the euro sign has no CP437 code
  Put("README.", "x");
  Put("\xC3\xA9t\xC3\xA9.txt", "ete");  // été: representable
  fs::create_directories(C("verylongdirectory"));
  // These lookups succeed as names for new files, but must not be paired with a host name that
  // merely resembles them: "longfilename.txt" is cut to LONGFILE.TXT, which no host file is
  // called.
  for (const char* name : {"LONGFILE.TXT", "longfilename.txt", "README", "VERYLONG"}) {
    Resolved r = sys_.Resolve(name);
    EXPECT_EQ(r.error, kOk) << name;
    EXPECT_FALSE(r.exists) << name;
  }
  SearchRec rec;
  std::vector<std::string> names;
  for (uint16_t e = sys_.FindFirst("*.*", kAnyFile, rec); e == kOk; e = sys_.FindNext(rec))
    names.push_back(rec.name);
  // In CP437 0x82 is the small e with acute; only the ASCII letters are raised, the accented ones
  // stay as they are.
  EXPECT_EQ(names, std::vector<std::string>{"\x82T\x82.TXT"});
  Text t;
  sys_.Reset(t, "\x82t\x82.txt");
  EXPECT_EQ(sys_.IOResult(), kOk);
  EXPECT_EQ(sys_.ReadLn(t), "ete");
  sys_.Close(t);
}

TEST_F(ResolveTest, NewNamesAreCreatedInUpperCase) {
  fs::create_directories(C("games"));
  File f;
  sys_.Rewrite(f, "newfile.txt");
  sys_.Close(f);
  sys_.Rewrite(f, "GAMES\\new.txt");  // into the existing lower-case directory
  sys_.Close(f);
  Text t;
  sys_.Rewrite(t, "\x82t\x82.txt");
  sys_.Close(t);
  sys_.MkDir("newdir");
  sys_.MkDir("longdirectoryname");  // cut to 8.3
  EXPECT_EQ(sys_.IOResult(), kOk);
  EXPECT_EQ(HostNames(c_), (std::vector<std::string>{"LONGDIRE", "NEWDIR", "NEWFILE.TXT", "games",
                                                     "\xC3\xA9T\xC3\xA9.TXT"}));
  EXPECT_EQ(HostNames(C("games")), std::vector<std::string>{"NEW.TXT"});
}

TEST_F(ResolveTest, ErasingALinkRemovesTheLinkNotWhereItLeads) {
  Put("GAMES/TARGET.TXT", "data");
  fs::create_symlink("GAMES/TARGET.TXT", C("LINK.TXT"));
  Text t;
  sys_.Reset(t, "LINK.TXT");
  EXPECT_EQ(sys_.ReadLn(t), "data");
  sys_.Close(t);
  sys_.Erase("LINK.TXT");
  EXPECT_EQ(sys_.IOResult(), kOk);
  EXPECT_FALSE(Exists("LINK.TXT"));
  EXPECT_EQ(Get("GAMES/TARGET.TXT"), "data");
}

TEST_F(ResolveTest, ListsEachDirectoryOnceOnTheWay) {
  Put("A/B/FILE.TXT", "x");
  // Counting starts after the set-up. The walk lists the root to find A, A to find B, and B to
  // find FILE.TXT, which makes three.
  fs_.ResetCalls();
  Resolved r = sys_.Resolve("\\a\\b\\file.txt");
  EXPECT_TRUE(r.exists);
  EXPECT_EQ(fs_.Calls(host::HostOp::kList), 3);
}

}  // namespace
}  // namespace dos::testing
