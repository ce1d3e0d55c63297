// The drives of a DOS emulator's configuration: the parser on texts of its
// own, and --conf with --drive as the options take them.
#include "platform/program/conf_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/program/options.h"

namespace fs = std::filesystem;

namespace {

// "C: /h/dos/c folder, line 2", with ", readonly" and the refusal's mark.
std::string Describe(const program::ConfDrive& d) {
  // Puts a whole drive on one line, so that a table row can state it as a string and a failure
  // shows all of it. The text of a refusal is left out: only its presence is marked.
  std::string s = std::string(1, d.drive.letter) + ": " + d.drive.host_dir +
                  (d.image ? " image" : " folder") + (d.drive.readonly ? ", readonly" : "") +
                  (d.refusal.empty() ? "" : ", refused") + ", line " + std::to_string(d.line);
  return s;
}

// One configuration text and what the parser must make of it. A row expects either drives and
// notes, or an error; with an error the two lists are not compared.
struct Case {
  const char* name;
  const char* text;
  // In Describe's form and in the parser's order, which the comparison checks too.
  std::vector<std::string> drives;
  std::vector<std::string> notes;  // "LINE WHAT"
  // Has a default so that the rows that parse can leave it off.
  std::string error = "";
};

TEST(ConfFile, MountLinesBecomeDrives) {
  // clang-format off
  const Case cases[] = {
      {"folders, ~/ and quotes, any case of letter",
       "[autoexec]\nmount c ~/dos/c\nMOUNT D \"/path with spaces/d\"\nmount e: ~\n",
       {"C: /h/dos/c folder, line 2", "D: /path with spaces/d folder, line 3",
        "E: /h folder, line 4"}, {}},
      {"kinds of folder drive: a CD-ROM folder is read-only, as -ro makes any",
       "[autoexec]\nmount a ~/floppy -t floppy\nmount d /media/cd -t cdrom\n"
       "@mount f /f -t dir -ro\nmount g /g -T FLOPPY -RO\n",
       {"A: /h/floppy folder, line 2", "D: /media/cd folder, readonly, line 3",
        "F: /f folder, readonly, line 4", "G: /g folder, readonly, line 5"}, {}},
      {"options may stand before the letter",
       "[autoexec]\nmount -t cdrom -ro d /cd\n", {"D: /cd folder, readonly, line 2"}, {}},
      {"images: a hard disk's geometry and file system passed over and named",
       "[autoexec]\nimgmount c ~/hd.img -t hdd -size 512,63,16,142 -fs fat\n"
       "imgmount a boot.ima -t floppy\nimgmount d game.iso -t iso\nimgmount e cd.cue -t cdrom -ro\n"
       "imgmount f plain.img\n",
       {"C: /h/hd.img image, line 2", "A: boot.ima image, line 3", "D: game.iso image, line 4",
        "E: cd.cue image, readonly, line 5", "F: plain.img image, line 6"},
       {"2 passed over: -size 512,63,16,142", "2 passed over: -fs fat"}},
      {"several images on one line: the first is the drive",
       "[autoexec]\nimgmount a d1.ima \"disk 2.ima\" d3.ima -t floppy\n",
       {"A: d1.ima image, line 2"},
       {"2 passed over: disk 2.ima (the first image is the drive)",
        "2 passed over: d3.ima (the first image is the drive)"}},
      {"relative paths stay relative to the current directory; an open quote runs to the end",
       "[autoexec]\nmount c dos/c\nmount d .\nmount e \"/a b\n",
       {"C: dos/c folder, line 2", "D: . folder, line 3", "E: /a b folder, line 4"}, {}},
      {"other commands are named, comments and REM are not",
       "[autoexec]\n# a comment\n% another\nrem mount x /x\n@echo off\nc:\ncd \\game\n"
       "set BLASTER=A220 I7 D1\nkeyb gr\nconfig -set cpu cycles=max\nmount\n",
       {},
       {"5 passed over: @echo off", "6 passed over: c:", "7 passed over: cd \\game",
        "8 passed over: set BLASTER=A220 I7 D1", "9 passed over: keyb gr",
        "10 passed over: config -set cpu cycles=max", "11 passed over: mount"}},
      {"other options, with and without values, are named once each",
       "[autoexec]\nmount c /c -freesize 200 -label GAMES -nocachedir\n",
       {"C: /c folder, line 2"},
       {"2 passed over: -freesize 200", "2 passed over: -label GAMES",
        "2 passed over: -nocachedir"}},
      {"sections: any case, other sections' lines unread, a second [autoexec] goes on",
       "mount z /before\n[sdl]\nfullscreen=false\n[AutoExec]\nmount c /c\n[dosbox]\n"
       "mount d /not-a-command\n[autoexec]\nmount d /d\n",
       {"C: /c folder, line 5", "D: /d folder, line 9"}, {}},
      {"CR LF line ends, a byte-order mark, blanks around lines and words",
       "\xEF\xBB\xBF[autoexec]\r\n  mount\tc   /c  \r\n\tmount d /d\r\n",
       {"C: /c folder, line 2", "D: /d folder, line 3"}, {}},
      {"a letter mounted already keeps its drive, as the emulators refuse the second",
       "[autoexec]\nmount c /first\nimgmount c /second.img\nmount C: /third\n",
       {"C: /first folder, line 2"},
       {"3 passed over (drive C: is mounted already, by line 2): imgmount c /second.img",
        "4 passed over (drive C: is mounted already, by line 2): mount C: /third"}},
      {"-u unmounts, so a later line takes the letter",
       "[autoexec]\nmount c /first\nmount -u c\nmount c /second\nimgmount d a.iso -t iso\n"
       "imgmount -u d\nmount -u e\n",
       {"C: /second folder, line 4"}, {}},
      {"no DOS drive: a BIOS disk number, -fs none, a kind not known",
       "[autoexec]\nimgmount 2 hd.img -t hdd -fs none\nimgmount c hd.img -fs none\n"
       "mount c /c -t tape\n",
       {},
       {"2 passed over (a BIOS disk, no DOS drive): imgmount 2 hd.img -t hdd -fs none",
        "3 passed over (-fs none, no DOS drive): imgmount c hd.img -fs none",
        "4 passed over (mount -t tape is not a kind of drive it knows): mount c /c -t tape"}},
      {"an overlay lies over a drive: refused there, passed over without one",
       "[autoexec]\nmount d /over -t overlay\nmount c /c\nmount c /over -t overlay\n",
       {"C: /c folder, refused, line 4"},
       {"2 passed over (an overlay needs a drive mounted before it): mount d /over -t overlay"}},
      // The errors.
      {"no [autoexec] section", "[sdl]\nmount c /c\n", {}, {}, "no [autoexec] section"},
      {"an empty file", "", {}, {}, "no [autoexec] section"},
      {"no letter", "[autoexec]\nmount /home/u/c\n", {}, {}, "line 2: no drive letter: /home/u/c"},
      {"a letter too long", "[autoexec]\n\nmount cd /c\n", {}, {}, "line 3: no drive letter: cd"},
      {"a digit for mount", "[autoexec]\nmount 2 /c\n", {}, {}, "line 2: no drive letter: 2"},
      {"only options", "[autoexec]\nmount -t cdrom\n", {}, {}, "line 2: no drive letter"},
      {"no folder", "[autoexec]\nmount c\n", {}, {}, "line 2: no folder"},
      {"no image", "[autoexec]\nimgmount d -t iso\n", {}, {}, "line 2: no image file"},
      {"an option without its value", "[autoexec]\nmount c /c -t\n", {}, {},
       "line 2: -t without its value"},
      {"the first error ends the reading",
       "[autoexec]\nmount c\nmount d\n", {}, {}, "line 2: no folder"},
  };
  // clang-format on
  for (const Case& c : cases) {
    // The home directory is passed in, so ~/dos/c becomes /h/dos/c whatever HOME is on the
    // machine. The folders named in the texts need not exist.
    program::ConfDrives got = program::ParseConf(c.text, "/h");
    std::vector<std::string> drives, notes;
    for (const auto& d : got.drives) drives.push_back(Describe(d));
    // The note's own text starts with the words passed over, so a row reads like 2 passed over:
    // -fs fat.
    for (const auto& n : got.notes) notes.push_back(std::to_string(n.line) + " " + n.what);
    EXPECT_EQ(got.error, c.error) << c.name;
    // An error ends the reading at its line, so whatever was gathered before it is not part of
    // what is promised.
    if (!c.error.empty()) continue;
    EXPECT_EQ(drives, c.drives) << c.name;
    EXPECT_EQ(notes, c.notes) << c.name;
  }
}

// An empty home stands for HOME not being set. That is an error only for a path that needs it.
TEST(ConfFile, TildeNeedsAHome) {
  auto got = program::ParseConf("[autoexec]\nmount c ~/c\n", "");
  EXPECT_EQ(got.error, "line 2: ~/c: ~ with no HOME");
  // A path that only starts with ~ names a folder of that name.
  got = program::ParseConf("[autoexec]\nmount c ~c\n", "");
  // No error even without a home, which shows that ~c was not taken for a home directory. It stays
  // a relative path, as written.
  EXPECT_EQ(got.error, "");
  ASSERT_EQ(got.drives.size(), 1u);
  EXPECT_EQ(got.drives[0].drive.host_dir, "~c");
}

// --conf with --drive, as the options take them: the file's drives, then
// those of --drive, which override the file's letters wherever they stand.
TEST(ConfFile, DriveOverridesTheFilesLetter) {
  // mkdtemp writes the name it chose over the X's, so this must be an array that can be changed,
  // not a pointer to a literal.
  char tmpl[] = "/tmp/qi-conf-XXXXXX";
  const std::string dir = ::mkdtemp(tmpl);
  // These paths must exist, because ParseOptions looks for the folders, which the parser alone
  // does not do. The folder called missing is left out on purpose. One byte is enough for the
  // image, since its contents do not matter here.
  fs::create_directories(dir + "/c");
  fs::create_directories(dir + "/mine");
  std::ofstream(dir + "/a.ima") << "x";
  const std::string conf = dir + "/dosbox.conf";
  std::ofstream(conf) << "[autoexec]\nmount c " << dir << "/c\nimgmount a " << dir
                      << "/a.ima -t floppy\nmount d " << dir << "/missing\nc:\n";
  // --drive stands before --conf and its letter is lower case, yet it must still win over the
  // file's D:.
  auto p = program::ParseOptions({"--drive", "d=" + dir + "/mine", "--conf", conf});
  EXPECT_EQ(p.error, "");
  std::vector<std::string> got;
  for (const auto& d : p.options.drives) got.push_back(std::string(1, d.letter) + "=" + d.host_dir);
  EXPECT_EQ(got, (std::vector<std::string>{"C=" + dir + "/c", "A=" + dir + "/a.ima",
                                           "D=" + dir + "/mine"}))
      << "the --drive's folder, and the file's missing one is not looked at";
  // The line that lost its letter is reported, not dropped in silence, and each note carries the
  // path of the file in front of its line number.
  EXPECT_EQ(
      p.options.notes,
      (std::vector<std::string>{
          "--conf " + conf + ": line 4 passed over (--drive D: given): mount d " + dir + "/missing",
          "--conf " + conf + ": line 5 passed over: c:"}));
  EXPECT_EQ(p.options.conf_lines.at('A'), "--conf " + conf + ": line 3:");

  // Without the --drive, the missing folder is the error.
  p = program::ParseOptions({"--conf", conf});
  EXPECT_EQ(p.error, "--conf " + conf + ": line 4: no such folder: " + dir + "/missing");
  EXPECT_FALSE(p.usage) << "the file is wrong, not the options";
  // Giving --conf twice is a mistake in the options themselves, so here the usage flag is set,
  // unlike for a bad file.
  EXPECT_TRUE(program::ParseOptions({"--conf", conf, "--conf", conf}).usage);
  // The checks in this test are all EXPECTs, which do not return when they fail, so a failed one
  // still gets to this clean-up.
  fs::remove_all(dir);
}

}  // namespace
