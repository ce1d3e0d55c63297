// Byte files: counts, the file-open mode, read-only files under root, the
// readonly and size options of a drive, the table of open files, result
// codes, and host failures.
#include <gtest/gtest.h>

#include <cerrno>
#include <functional>

#include "platform/dos/dos.h"
#include "tests/platform/dos/drive_fixture.h"

namespace dos::testing {
namespace {

// Drives byte files, and texts where they share the rules, through the System of DriveTest, then
// compares the host's files with what DOS programs would expect. A call returns a count or nothing
// at all, and its failure is fetched afterwards with IOResult, which clears it, so the tests read
// the code right after the call they judge. Larger tests are tables of cases. In the read-only and
// full-drive tables the steps share handles and build on one another, so their order matters. The
// failure test arms one host fault per case and compares open descriptors before and after.
int OpenDescriptors() {
  int n = 0;
  // The iterator holds a descriptor of its own on the listed directory, so the result is one
  // higher than without it. That cancels out when two results are compared.
  for ([[maybe_unused]] const auto& e : fs::directory_iterator("/proc/self/fd")) ++n;
  return n;
}

class FileTest : public DriveTest {
 protected:
  // The mode is set first because Reset opens by the mode in force at that moment. It stays set
  // for later calls, and the result code is used up here, so a following IOResult tells only of
  // what came after.
  uint16_t ResetWith(File& f, const std::string& path, uint8_t mode) {
    sys_.SetFileMode(mode);
    sys_.Reset(f, path);
    return sys_.IOResult();
  }
};

TEST_F(FileTest, CountsComeBackShortAtTheEndWithoutAnError) {
  File f;
  sys_.Rewrite(f, "DATA.BIN");
  EXPECT_EQ(sys_.BlockWrite(f, "hello", 5), 5);
  sys_.Close(f);
  EXPECT_EQ(sys_.IOResult(), kOk);
  EXPECT_EQ(Get("DATA.BIN"), "hello");

  ASSERT_EQ(ResetWith(f, "data.bin", 0), kOk);
  EXPECT_EQ(sys_.FileSize(f), 5);
  EXPECT_FALSE(sys_.Eof(f));
  // Zeroed and longer than the text, so the five bytes read below end in a NUL and can be compared
  // as a string.
  char buf[16] = {};
  EXPECT_EQ(sys_.BlockRead(f, buf, 3), 3);
  // Three of the five bytes are gone, so a request for 10 gets the remaining 2, placed behind the
  // first 3.
  EXPECT_EQ(sys_.BlockRead(f, buf + 3, 10), 2);
  EXPECT_EQ(sys_.IOResult(), kOk) << "the end is not a failure";
  EXPECT_EQ(std::string(buf), "hello");
  EXPECT_TRUE(sys_.Eof(f));
  EXPECT_EQ(sys_.BlockRead(f, buf, 10), 0);
  sys_.Close(f);

  // Rewrite cuts an existing file and reads and writes whatever the mode.
  sys_.SetFileMode(0);
  sys_.Rewrite(f, "DATA.BIN");
  EXPECT_EQ(sys_.FileSize(f), 0);
  EXPECT_EQ(sys_.BlockWrite(f, "ab", 2), 2);
  EXPECT_EQ(sys_.IOResult(), kOk);
  sys_.Close(f);
  EXPECT_EQ(Get("DATA.BIN"), "ab");
}

TEST_F(FileTest, AccessFollowsTheModeAndTheReadOnlyBitEvenForRoot) {
  enum Op { kReset, kRead, kWrite, kRewrite, kErase, kAppend };
  struct Case {
    const char* path;
    uint8_t mode;
    Op op;
    uint16_t code;
  };
  // The mode 0x42 writes just as mode 2 does, so its higher bits do not bar access, while 3 is
  // refused as a mode. A missing last name gives kFileNotFound. A missing directory, a file used
  // as a directory, a trailing backslash or a wildcard gives kPathNotFound.
  const Case cases[] = {
      {"RO.TXT", 0, kReset, kOk},
      {"RO.TXT", 1, kReset, kAccessDenied},
      {"RO.TXT", 2, kReset, kAccessDenied},
      {"RO.TXT", 2, kRewrite, kAccessDenied},
      {"RO.TXT", 2, kErase, kAccessDenied},
      {"RO.TXT", 2, kAppend, kAccessDenied},
      {"RW.TXT", 0, kWrite, kAccessDenied},
      {"RW.TXT", 1, kRead, kAccessDenied},
      {"RW.TXT", 1, kWrite, kOk},
      {"RW.TXT", 2, kRead, kOk},
      {"RW.TXT", 0x42, kWrite, kOk},
      {"RW.TXT", 3, kReset, kInvalidAccess},
      {"DIR", 0, kReset, kAccessDenied},
      {"DIR", 2, kRewrite, kAccessDenied},
      {"DIR", 2, kErase, kAccessDenied},
      {"DIR", 2, kAppend, kAccessDenied},
      {"NONE.TXT", 0, kReset, kFileNotFound},
      {"NONE.TXT", 0, kErase, kFileNotFound},
      {"NONE.TXT", 0, kAppend, kFileNotFound},
      {"NODIR\\X.TXT", 0, kReset, kPathNotFound},
      {"NODIR\\X.TXT", 0, kRewrite, kPathNotFound},
      {"NODIR\\X.TXT", 0, kErase, kPathNotFound},
      {"RW.TXT\\", 0, kReset, kPathNotFound},
      {"RW.TXT\\X", 0, kReset, kPathNotFound},
      {"R*.TXT", 0, kReset, kPathNotFound},
      {"A.B.C", 0, kReset, kFileNotFound},
  };
  for (const Case& c : cases) {
    // The files are made afresh for each case, because a case that succeeds changes RW.TXT.
    Put("RO.TXT", "keep");
    MakeReadOnly(C("RO.TXT"));
    Put("RW.TXT", "keep");
    fs::create_directories(C("DIR"));
    std::string what =
        std::string(c.path) + " mode " + std::to_string(c.mode) + " op " + std::to_string(c.op);
    File f;
    Text t;
    char buf[4];
    uint16_t code = kOk;
    switch (c.op) {
      case kReset: code = ResetWith(f, c.path, c.mode); break;
      case kRead:
        // The open has to succeed, so that the code compared below is that of the transfer. RW.TXT
        // opens in mode 1, for example, and refuses only the read.
        ASSERT_EQ(ResetWith(f, c.path, c.mode), kOk) << what;
        sys_.BlockRead(f, buf, 4);
        code = sys_.IOResult();
        break;
      case kWrite:
        ASSERT_EQ(ResetWith(f, c.path, c.mode), kOk) << what;
        sys_.BlockWrite(f, "NEW!", 4);
        code = sys_.IOResult();
        break;
      case kRewrite:
        sys_.Rewrite(f, c.path);
        code = sys_.IOResult();
        break;
      case kErase:
        sys_.Erase(c.path);
        code = sys_.IOResult();
        break;
      case kAppend:
        sys_.Append(t, c.path);
        code = sys_.IOResult();
        break;
    }
    EXPECT_EQ(code, c.code) << what;
    // The code has been saved and compared by now, so whatever closing an unopened handle leaves
    // behind cannot blur the result.
    sys_.Close(f);
    sys_.Close(t);
    EXPECT_EQ(Get("RO.TXT"), "keep") << what;
    // Only a refused operation must leave RW.TXT alone; the successful writes turn "keep" into
    // "NEW!".
    if (c.code != kOk) {
      EXPECT_EQ(Get("RW.TXT"), "keep") << what;
    }
    // Deleting needs write permission on the directory, not on the file. Left in place, the 0444
    // file would stop the next Put from opening it, except under root.
    fs::remove_all(C("RO.TXT"));
    fs::remove_all(C("RW.TXT"));
  }
  EXPECT_FALSE(Exists("NONE.TXT"));
}

TEST_F(FileTest, AReadonlyDriveRefusesEveryChangeWith150) {
  fs::path d = MountDrive('D', -1, true);
  // The files go in through the host, past the drive layer, which would refuse to create them.
  WriteHostFile(d / "EXIST.TXT", "keep");
  WriteHostFile(d / "EOFZ.TXT", "text\x1A");
  fs::create_directories(d / "SUB");
  using Step = std::function<uint16_t()>;
  File f;
  Text t;
  char buf[8] = {};
  struct Case {
    const char* what;
    Step step;
    uint16_t code;
  };
  // The steps run in this order on the same f, t and buf: "then write" uses the file opened one
  // step before, and "then write a line" the text just appended to. The codes also show which
  // check wins: a missing file to erase and an existing directory to make report that, not the
  // write protection.
  const Case cases[] = {
      {"read an existing file",
       [&] {
         ResetWith(f, "D:\\EXIST.TXT", 0);
         sys_.BlockRead(f, buf, 8);
         return sys_.IOResult();
       },
       kOk},
      {"open it read/write", [&] { return ResetWith(f, "D:\\EXIST.TXT", 2); }, kOk},
      {"then write",
       [&] {
         sys_.BlockWrite(f, "x", 1);
         return sys_.IOResult();
       },
       kWriteProtected},
      {"rewrite it",
       [&] {
         sys_.Rewrite(f, "D:\\EXIST.TXT");
         return sys_.IOResult();
       },
       kWriteProtected},
      {"create a file",
       [&] {
         sys_.Rewrite(f, "D:\\NEW.TXT");
         return sys_.IOResult();
       },
       kWriteProtected},
      {"create a text",
       [&] {
         sys_.Rewrite(t, "D:\\NEW.TXT");
         return sys_.IOResult();
       },
       kWriteProtected},
      {"erase",
       [&] {
         sys_.Erase("D:\\EXIST.TXT");
         return sys_.IOResult();
       },
       kWriteProtected},
      {"erase a missing file",
       [&] {
         sys_.Erase("D:\\NONE.TXT");
         return sys_.IOResult();
       },
       kFileNotFound},
      {"make a directory",
       [&] {
         sys_.MkDir("D:\\NEWDIR");
         return sys_.IOResult();
       },
       kWriteProtected},
      {"make an existing one",
       [&] {
         sys_.MkDir("D:\\SUB");
         return sys_.IOResult();
       },
       kAccessDenied},
      {"append",
       [&] {
         sys_.Append(t, "D:\\EXIST.TXT");
         return sys_.IOResult();
       },
       kOk},
      {"then write a line",
       [&] {
         sys_.WriteLn(t, "x");
         return sys_.IOResult();
       },
       kWriteProtected},
      {"append where a Ctrl-Z must go",
       [&] {
         // Appending has to cut the Ctrl-Z off first, which is already a change, so the open
         // itself is refused. EXIST.TXT has none, so there the refusal waits for the first write.
         sys_.Append(t, "D:\\EOFZ.TXT");
         return sys_.IOResult();
       },
       kWriteProtected},
  };
  for (const Case& c : cases) EXPECT_EQ(c.step(), c.code) << c.what;
  // Everything is closed before the host is inspected, so a write put off until closing would show
  // up too.
  sys_.CloseAll();
  EXPECT_EQ(std::string(buf), "keep");
  EXPECT_EQ(HostNames(d), (std::vector<std::string>{"EOFZ.TXT", "EXIST.TXT", "SUB"}));
  EXPECT_EQ(ReadHostFile(d / "EXIST.TXT"), "keep");
  EXPECT_EQ(ReadHostFile(d / "EOFZ.TXT"), "text\x1A");
}

TEST_F(FileTest, AFullDriveTakesWhatFitsAndNeverMore) {
  fs::path d = MountDrive('D', 100);
  // Adds up the real file sizes on the host, as a check that does not depend on the drive layer's
  // own count.
  auto total = [&] {
    int64_t n = 0;
    for (const auto& e : fs::recursive_directory_iterator(d))
      if (e.is_regular_file()) n += static_cast<int64_t>(e.file_size());
    return n;
  };
  // What was there before the mount counts.
  WriteHostFile(d / "OLD.BIN", std::string(40, 'o'));
  // OLD.BIN was written past the drive layer on a drive already mounted, so the recount brings its
  // 40 bytes in. That leaves 60 of the 100.
  sys_.RecountDrives();
  const std::string block(100, 'x');
  File a, b;
  sys_.Rewrite(a, "D:\\A.BIN");
  struct Case {
    const char* what;
    std::function<uint16_t()> step;
    uint16_t count;
  };
  // The counts follow from the 60 free bytes: A.BIN takes 50, then 10 of the next 50, then
  // nothing. Overwriting the 40 bytes of OLD.BIN adds no size. Each step starts from the sizes and
  // file positions the previous one left, so a case cannot be moved or dropped alone.
  const Case cases[] = {
      {"write past the capacity", [&] { return sys_.BlockWrite(a, block.data(), 50); }, 50},
      {"the last bytes that fit", [&] { return sys_.BlockWrite(a, block.data(), 50); }, 10},
      {"a full drive", [&] { return sys_.BlockWrite(a, block.data(), 1); }, 0},
      {"overwriting needs no room",
       [&] {
         ResetWith(b, "D:\\OLD.BIN", 2);
         return sys_.BlockWrite(b, block.data(), 40);
       },
       40},
      {"but growing does", [&] { return sys_.BlockWrite(b, block.data(), 1); }, 0},
      {"erasing frees room",
       [&] {
         // An open file cannot be erased, so b is closed first. The 40 bytes freed are then all
         // that a gets of the 100 it asks for.
         sys_.Close(b);
         sys_.Erase("D:\\OLD.BIN");
         return sys_.BlockWrite(a, block.data(), 100);
       },
       40},
      {"so does cutting a file",
       [&] {
         sys_.Close(a);
         sys_.Rewrite(a, "D:\\A.BIN");
         return sys_.BlockWrite(a, block.data(), 100);
       },
       100},
      {"a file grown outside counts after a recount",
       [&] {
         sys_.Close(a);
         WriteHostFile(d / "A.BIN", std::string(30, 'h'));
         sys_.RecountDrives();
         // Reset starts at the beginning of the file, so the 100 bytes cover the 30 already there
         // and need only 70 more, exactly the room left.
         ResetWith(a, "D:\\A.BIN", 1);
         return sys_.BlockWrite(a, block.data(), 100);
       },
       100},
      {"and then the drive is full", [&] { return sys_.BlockWrite(a, block.data(), 1); }, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.step(), c.count) << c.what;
    EXPECT_EQ(sys_.IOResult(), kOk) << c.what << ": a short count is no error";
    EXPECT_LE(total(), 100) << c.what;
  }
  sys_.CloseAll();
  EXPECT_EQ(total(), 100);
}

TEST_F(FileTest, AFullHostDiskGivesAShortCount) {
  File f;
  sys_.Rewrite(f, "BIG.BIN");
  // Set after Rewrite, the limit lets 10 more bytes through to the host: the first write gets 10
  // of 16, the next gets none. Both are short counts without an error, as on a drive with a size.
  fs_.LimitWrites(10);
  EXPECT_EQ(sys_.BlockWrite(f, "0123456789abcdef", 16), 10);
  EXPECT_EQ(sys_.IOResult(), kOk);
  EXPECT_EQ(sys_.BlockWrite(f, "x", 1), 0);
  EXPECT_EQ(sys_.IOResult(), kOk);
  sys_.Close(f);
  EXPECT_EQ(Get("BIG.BIN"), "0123456789");
}

TEST_F(FileTest, ResultCodesAreReadOnceAndDoNotLinger) {
  File f;
  sys_.Reset(f, "NONE.TXT");
  EXPECT_EQ(sys_.IOResult(), kFileNotFound);
  EXPECT_EQ(sys_.IOResult(), kOk) << "reading clears it";
  sys_.Reset(f, "NONE.TXT");  // not read
  sys_.Rewrite(f, "NEW.TXT");
  EXPECT_EQ(sys_.IOResult(), kOk) << "an unread failure has no effect on the next call";
  EXPECT_EQ(sys_.BlockWrite(f, "ok", 2), 2);
  sys_.Close(f);
  // The second Close of the same handle is the one that fails, and its code is read next.
  sys_.Close(f);
  EXPECT_EQ(sys_.IOResult(), kFileNotOpen);
  // The closed handle is reported even for a null buffer and a count of zero.
  EXPECT_EQ(sys_.BlockRead(f, nullptr, 0), 0);
  EXPECT_EQ(sys_.IOResult(), kFileNotOpen);
  // A closed file counts as being at its end, so a loop that reads until Eof stops.
  EXPECT_TRUE(sys_.Eof(f));
  EXPECT_EQ(sys_.IOResult(), kFileNotOpen);
}

TEST_F(FileTest, TheTableHoldsFifteenFilesAndRefusesStaleHandles) {
  Put("A.TXT", "a");
  Put("B.TXT", "b");
  std::vector<File> files(15);
  // All fifteen opens name the same host file, so the table counts opens and not distinct files.
  for (File& f : files) EXPECT_EQ(ResetWith(f, "A.TXT", 0), kOk);
  File extra;
  EXPECT_EQ(ResetWith(extra, "A.TXT", 0), kTooManyOpenFiles);
  sys_.Rewrite(extra, "NEW.TXT");
  EXPECT_EQ(sys_.IOResult(), kTooManyOpenFiles);
  EXPECT_FALSE(Exists("NEW.TXT")) << "nothing is created when no handle is free";

  // File is copied by value, so the copy outlives the Close below. With the other fourteen entries
  // in use, extra must take the freed one, and the stale copy has to be told apart from the new
  // owner of that entry.
  File stale = files[0];
  sys_.Close(files[0]);
  ASSERT_EQ(ResetWith(extra, "B.TXT", 0), kOk) << "a closed entry is reused";
  sys_.Close(stale);
  EXPECT_EQ(sys_.IOResult(), kFileNotOpen)
      << "a copy of a closed file does not close its successor";
  char c = 0;
  EXPECT_EQ(sys_.BlockRead(extra, &c, 1), 1);
  EXPECT_EQ(c, 'b');
  sys_.CloseAll();
  EXPECT_EQ(sys_.BlockRead(extra, &c, 1), 0);
  EXPECT_EQ(sys_.IOResult(), kFileNotOpen);
}

TEST_F(FileTest, AFileOpenInTheTableIsNeitherCutNorErased) {
  Put("HIMEM.SYS", "driver");
  File src, dst;
  ASSERT_EQ(ResetWith(src, "HIMEM.SYS", 0), kOk);
  // The other spelling must be recognised as the file src has open; cutting it here would destroy
  // the data still to be read.
  sys_.Rewrite(dst, "C:\\HIMEM.SYS");  // a copy onto itself
  EXPECT_EQ(sys_.IOResult(), kAccessDenied);
  sys_.Erase("HIMEM.SYS");
  EXPECT_EQ(sys_.IOResult(), kAccessDenied);
  sys_.Close(src);
  EXPECT_EQ(Get("HIMEM.SYS"), "driver");
  sys_.Erase("HIMEM.SYS");
  EXPECT_EQ(sys_.IOResult(), kOk);
  EXPECT_FALSE(Exists("HIMEM.SYS"));
}

TEST_F(FileTest, HostFailuresBecomeDosCodes) {
  Put("IN.TXT", "input");
  Put("EOFZ.TXT", "abc\x1A");
  // Taken before the first case, as the baseline for the leak check at the end.
  const int fds_before = OpenDescriptors();
  File f;
  Text t;
  char buf[8];
  auto reset = [&](const char* p) { return ResetWith(f, p, 2); };
  struct Case {
    const char* what;
    host::HostOp op;
    int err;
    std::function<uint16_t()> step;
    uint16_t code;
  };
  const Case cases[] = {
      {"open refused", host::HostOp::kOpen, EACCES, [&] { return reset("IN.TXT"); }, kAccessDenied},
      {"no descriptors left", host::HostOp::kOpen, EMFILE, [&] { return reset("IN.TXT"); },
       kTooManyOpenFiles},
      {"create on a read-only host", host::HostOp::kOpen, EROFS,
       [&] {
         sys_.Rewrite(f, "NEW.TXT");
         return sys_.IOResult();
       },
       kWriteProtected},
      {"directory unreadable", host::HostOp::kList, EIO, [&] { return reset("IN.TXT"); },
       kPathNotFound},
      {"read fails", host::HostOp::kRead, EIO,
       [&] {
         // The open goes through, since the fault is armed for reads, and its code is used up
         // inside reset. What IOResult returns below belongs to the read.
         reset("IN.TXT");
         sys_.BlockRead(f, buf, 5);
         return sys_.IOResult();
       },
       kDiskReadError},
      {"write fails", host::HostOp::kWrite, EIO,
       [&] {
         reset("IN.TXT");
         sys_.BlockWrite(f, "x", 1);
         return sys_.IOResult();
       },
       kDiskWriteError},
      {"disk full", host::HostOp::kWrite, ENOSPC,
       [&] {
         reset("IN.TXT");
         return uint16_t(sys_.BlockWrite(f, "x", 1) + sys_.IOResult());
       },
       kOk},
      {"close after writing fails", host::HostOp::kClose, EIO,
       [&] {
         sys_.Rewrite(f, "OUT.TXT");
         sys_.BlockWrite(f, "x", 1);
         // A failed close after writing may mean lost data and is reported as a write error. The
         // next case closes a file that was only read, where nothing can be lost, and gets kOk.
         sys_.Close(f);
         return sys_.IOResult();
       },
       kDiskWriteError},
      {"close after reading fails", host::HostOp::kClose, EIO,
       [&] {
         ResetWith(f, "IN.TXT", 0);
         sys_.Close(f);
         return sys_.IOResult();
       },
       kOk},
      {"text read fails", host::HostOp::kRead, EIO,
       [&] {
         sys_.Reset(t, "IN.TXT");
         sys_.ReadLn(t);
         return sys_.IOResult();
       },
       kDiskReadError},
      {"cutting at the Ctrl-Z fails", host::HostOp::kTruncate, EIO,
       [&] {
         // The fault hits the cut at the Ctrl-Z, so Append fails and the file keeps its last byte,
         // as checked after the loop.
         sys_.Append(t, "EOFZ.TXT");
         return sys_.IOResult();
       },
       kDiskWriteError},
      {"mkdir refused", host::HostOp::kMkdir, EACCES,
       [&] {
         sys_.MkDir("NEWDIR");
         return sys_.IOResult();
       },
       kAccessDenied},
      {"mkdir on a full disk", host::HostOp::kMkdir, ENOSPC,
       [&] {
         sys_.MkDir("NEWDIR");
         return sys_.IOResult();
       },
       kAccessDenied},
      {"unlink busy", host::HostOp::kUnlink, EBUSY,
       [&] {
         sys_.Erase("IN.TXT");
         return sys_.IOResult();
       },
       kAccessDenied},
      {"unlink on a read-only host", host::HostOp::kUnlink, EROFS,
       [&] {
         sys_.Erase("IN.TXT");
         return sys_.IOResult();
       },
       kWriteProtected},
  };
  for (const Case& c : cases) {
    // Makes the first call of that host operation fail, so a step has to reach the operation under
    // test before any other use of it.
    fs_.FailNth(c.op, 1, c.err);
    EXPECT_EQ(c.step(), c.code) << c.what;
    // The fault is lifted before the cleanup, so that CloseAll cannot run into it. New handles and
    // a discarded result code then keep one case from affecting the next.
    fs_.Heal();
    sys_.CloseAll();
    f = File{};
    t = Text{};
    sys_.IOResult();
  }
  EXPECT_EQ(Get("IN.TXT"), "input");
  EXPECT_EQ(Get("EOFZ.TXT"), "abc\x1A");
  // Covers the failed closes as well: the descriptor must be given back even when closing reports
  // an error.
  EXPECT_EQ(OpenDescriptors(), fds_before) << "no descriptor is left behind";
}

}  // namespace
}  // namespace dos::testing
