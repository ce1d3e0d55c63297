// Text files: line ends, Ctrl-Z, long lines, appending, writing, and the
// errors of a text file used the wrong way.
#include <gtest/gtest.h>

#include <cerrno>

#include "platform/dos/dos.h"
#include "tests/platform/dos/drive_fixture.h"

namespace dos::testing {
namespace {

class TextTest : public DriveTest {
 protected:
  // Every line up to the end of the text, as a reading loop sees them.
  std::vector<std::string> Lines(const std::string& bytes, size_t max = 255,
                                 LineEnds ends = LineEnds::kCr) {
    Put("IN.TXT", bytes);
    Text t;
    sys_.Reset(t, "IN.TXT", ends);
    EXPECT_EQ(sys_.IOResult(), kOk);
    std::vector<std::string> out;
    while (!sys_.Eof(t) && out.size() < 100) out.push_back(sys_.ReadLn(t, max));
    EXPECT_EQ(sys_.IOResult(), kOk);
    sys_.Close(t);
    return out;
  }
};

TEST_F(TextTest, LinesEndAtCarriageReturnAndTheTextAtCtrlZ) {
  using V = std::vector<std::string>;
  struct Case {
    std::string bytes;
    V lines;
  };
  const Case cases[] = {
      {"one\r\ntwo\r\n", {"one", "two"}},
      {"one\ntwo\r\n", {"one\ntwo"}},  // a lone LF is an ordinary character
      {"one\rtwo", {"one", "two"}},    // a lone CR ends a line
      {"one\r\r\ntwo", {"one", "", "two"}},
      {"one\r\n\ntwo", {"one", "\ntwo"}},  // only one LF is skipped
      {"ab\x1A"
       "cd\r\nef\r\n",
       {"ab"}},
      {"\x1A"
       "abc\r\n",
       {}},
      {"last line", {"last line"}},
      {"", {}},
      {"a\r\n\r\n", {"a", ""}},
      {std::string(300, 'x') + "\r\nnext", {std::string(255, 'x'), "next"}},
  };
  for (const Case& c : cases) {
    std::string shown;
    for (char ch : c.bytes.substr(0, 40))
      shown += ch < 0x20 ? "\\x" + std::to_string(ch) : std::string(1, ch);
    EXPECT_EQ(Lines(c.bytes), c.lines) << shown;
  }
  EXPECT_EQ(Lines("abcdef\r\nxy\r\n", 3), (V{"abc", "xy"})) << "a shorter maximum";
}

std::string Shown(const std::string& bytes) {
  std::string shown;
  for (char ch : bytes.substr(0, 40))
    shown += ch == '\r' ? "\\r" : ch == '\n' ? "\\n" : ch == '\x1A' ? "^Z" : std::string(1, ch);
  return shown;
}

// Files written by Linux tools: opened with LF as a line end too, a lone LF
// ends a line as CR LF does; CR still ends one, with one LF after it skipped.
TEST_F(TextTest, ALoneLineFeedEndsALineWhereTheFileWasOpenedSo) {
  using V = std::vector<std::string>;
  const std::string x300(300, 'x'), x255(255, 'x');
  struct Case {
    std::string bytes;
    V lines;
  };
  const Case cases[] = {
      {"one\ntwo\n", {"one", "two"}},
      {"one\ntwo", {"one", "two"}},  // no line end after the last line
      {"one\r\ntwo\nthree\r\n", {"one", "two", "three"}},
      {"one\rtwo\r", {"one", "two"}},  // CR alone, as on old Macs
      {"one\r\n\ntwo", {"one", "", "two"}},
      {"one\n\ntwo\n", {"one", "", "two"}},
      {"one\n\rtwo", {"one", "", "two"}},
      {"\n", {""}},
      {"", {}},
      {"ab\ncd\x1A"
       "ef\ngh\n",
       {"ab", "cd"}},
      {"ab\n\x1A\ncd\n", {"ab"}},
      // The rest of a long line is skipped up to its LF, not to the next CR.
      {x300 + "\nnext\r\nlast", {x255, "next", "last"}},
      {x300 + "\r\nnext\nlast\n", {x255, "next", "last"}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Lines(c.bytes, 255, LineEnds::kCrOrLf), c.lines) << Shown(c.bytes);
  EXPECT_EQ(Lines("abcdef\nxy\n", 3, LineEnds::kCrOrLf), (V{"abc", "xy"})) << "a shorter maximum";

  // Without lone LFs both rules read the same lines.
  for (std::string bytes : {"one\r\ntwo\r\n", "a\r\n\r\nb", "a\rb\r\r\nc", "\r\n", "x\x1A\r\n",
                            "DEVICE=C:\\DOS\\EMM386.EXE\r\nFILES=30"})
    EXPECT_EQ(Lines(bytes, 255, LineEnds::kCrOrLf), Lines(bytes)) << Shown(bytes);
}

TEST_F(TextTest, TheLineRuleBelongsToTheFileOpenedWithIt) {
  Put("LF.TXT", "a\nb\n");
  Text dos, lf;
  sys_.Reset(lf, "LF.TXT", LineEnds::kCrOrLf);
  sys_.Reset(dos, "LF.TXT");
  EXPECT_EQ(sys_.ReadLn(lf), "a");
  EXPECT_EQ(sys_.ReadLn(dos), "a\nb\n");
  EXPECT_EQ(sys_.ReadLn(lf), "b");
  // Opened again without it, the same variable reads by the DOS rule.
  sys_.Reset(lf, "LF.TXT");
  EXPECT_EQ(sys_.ReadLn(lf), "a\nb\n");
  sys_.Close(lf);
  sys_.Close(dos);
  EXPECT_EQ(sys_.IOResult(), kOk);
}

TEST_F(TextTest, ReadsInBlocksNotBytes) {
  std::string big;
  for (int i = 0; i < 1000; ++i) big += "DEVICE=C:\\DOS\\HIMEM.SYS\r\n";
  Put("CONFIG.SYS", big);
  Text t;
  sys_.Reset(t, "CONFIG.SYS");
  fs_.ResetCalls();
  int n = 0;
  while (!sys_.Eof(t)) {
    EXPECT_EQ(sys_.ReadLn(t), "DEVICE=C:\\DOS\\HIMEM.SYS");
    ++n;
  }
  sys_.Close(t);
  EXPECT_EQ(n, 1000);
  EXPECT_LE(fs_.Calls(host::HostOp::kRead), 10);
}

TEST_F(TextTest, AFailedReadEndsTheText) {
  Put("IN.TXT", std::string(10000, 'a') + "\r\nrest\r\n");
  Text t;
  sys_.Reset(t, "IN.TXT");
  fs_.FailNth(host::HostOp::kRead, 2, EIO);
  sys_.ReadLn(t);
  EXPECT_EQ(sys_.IOResult(), kDiskReadError);
  EXPECT_TRUE(sys_.Eof(t)) << "a reading loop ends";
  sys_.Close(t);
}

TEST_F(TextTest, AppendCutsAtTheFirstCtrlZOfTheLast128Bytes) {
  struct Case {
    const char* what;
    std::string before;
    std::string after;
  };
  const std::string pad(200, 'p');
  const Case cases[] = {
      {"no Ctrl-Z", "abc", "abcNEW\r\n"},
      {"a Ctrl-Z at the end", "abc\x1A", "abcNEW\r\n"},
      {"the first of two",
       "abc\x1A"
       "def\x1A",
       "abcNEW\r\n"},
      {"an empty file", "", "NEW\r\n"},
      {"a Ctrl-Z before the last 128 bytes stays", pad.substr(0, 10) + "\x1A" + pad,
       pad.substr(0, 10) + "\x1A" + pad + "NEW\r\n"},
      {"the first one inside them counts", "a\x1A" + pad.substr(0, 130) + "\x1A" + "b\x1A",
       "a\x1A" + pad.substr(0, 130) + "NEW\r\n"},
      {"exactly 128 bytes from the end", '\x1A' + pad.substr(0, 127), "NEW\r\n"},
      {"129 bytes from the end", '\x1A' + pad.substr(0, 128),
       '\x1A' + pad.substr(0, 128) + "NEW\r\n"},
  };
  for (const Case& c : cases) {
    Put("AUTOEXEC.BAT", c.before);
    Text t;
    sys_.Append(t, "autoexec.bat");
    EXPECT_EQ(sys_.IOResult(), kOk) << c.what;
    EXPECT_TRUE(sys_.Eof(t)) << c.what;
    sys_.WriteLn(t, "NEW");
    sys_.Close(t);
    EXPECT_EQ(sys_.IOResult(), kOk) << c.what;
    EXPECT_EQ(Get("AUTOEXEC.BAT"), c.after) << c.what;
  }
  Text t;
  sys_.Append(t, "NONE.BAT");
  EXPECT_EQ(sys_.IOResult(), kFileNotFound);
}

TEST_F(TextTest, WritingAndTheWrongDirection) {
  Text out;
  sys_.Rewrite(out, "config.sys");
  sys_.Write(out, "DOS=");
  sys_.WriteLn(out, "HIGH");
  sys_.WriteLn(out);
  EXPECT_EQ(sys_.IOResult(), kOk);
  EXPECT_TRUE(sys_.Eof(out)) << "a file open for writing is at its end";
  sys_.ReadLn(out);
  EXPECT_EQ(sys_.IOResult(), kNotOpenForInput);
  sys_.Close(out);
  EXPECT_EQ(Get("CONFIG.SYS"), "DOS=HIGH\r\n\r\n");

  Text in;
  sys_.SetFileMode(1);  // ignored by text files
  MakeReadOnly(C("CONFIG.SYS"));
  sys_.Reset(in, "CONFIG.SYS");
  EXPECT_EQ(sys_.IOResult(), kOk);
  sys_.Write(in, "x");
  EXPECT_EQ(sys_.IOResult(), kNotOpenForOutput);
  EXPECT_EQ(sys_.ReadLn(in), "DOS=HIGH");
  sys_.Close(in);
  sys_.Close(in);
  EXPECT_EQ(sys_.IOResult(), kFileNotOpen);
  sys_.WriteLn(in, "x");
  EXPECT_EQ(sys_.IOResult(), kFileNotOpen);
  EXPECT_TRUE(sys_.Eof(in));
  EXPECT_EQ(sys_.IOResult(), kFileNotOpen);
}

TEST_F(TextTest, AShortWriteOnAFullDriveIs101) {
  fs::path d = MountDrive('D', 10);
  Text t;
  sys_.Rewrite(t, "D:\\LOG.TXT");
  sys_.WriteLn(t, "12345678");
  EXPECT_EQ(sys_.IOResult(), kOk);
  sys_.WriteLn(t, "abc");
  EXPECT_EQ(sys_.IOResult(), kDiskWriteError);
  sys_.Close(t);
  EXPECT_EQ(ReadHostFile(d / "LOG.TXT"), "12345678\r\n");

  sys_.Rewrite(t, "LOG.TXT");
  fs_.LimitWrites(2);
  sys_.Write(t, "abc");
  EXPECT_EQ(sys_.IOResult(), kDiskWriteError) << "the host disk filling up";
  sys_.Close(t);
}

}  // namespace
}  // namespace dos::testing
