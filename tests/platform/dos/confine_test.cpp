// A directory on the way swapped for a symbolic link out of the drive while
// the program works: between the lookup of a path and the host call that
// acts on it, and between two DOS calls. Nothing outside the drive may be
// read, listed, written, made or removed, whatever the call then answers.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/dos/dos.h"
#include "platform/host/hostfs.h"
#include "tests/platform/dos/drive_fixture.h"

namespace dos::testing {
namespace {

// Forwards to the host, and runs `swap` once, right before the first call
// of kind `when` after it was armed.
class SwappingFs final : public host::ForwardingHostFs {
 public:
  using host::ForwardingHostFs::ForwardingHostFs;
  void Arm(host::HostOp op, std::function<void()> f) {
    when_ = op;
    swap_ = std::move(f);
  }

  int List(const std::string& d, std::vector<host::HostEntry>& out) override {
    Before(host::HostOp::kList);
    return inner_.List(d, out);
  }
  int Open(const std::string& p, host::OpenMode m, int& fd) override {
    Before(host::HostOp::kOpen);
    return inner_.Open(p, m, fd);
  }
  int Mkdir(const std::string& p) override {
    Before(host::HostOp::kMkdir);
    return inner_.Mkdir(p);
  }
  int Unlink(const std::string& p) override {
    Before(host::HostOp::kUnlink);
    return inner_.Unlink(p);
  }
  int Rename(const std::string& a, const std::string& b, bool replace) override {
    Before(host::HostOp::kRename);
    return inner_.Rename(a, b, replace);
  }

 private:
  void Before(host::HostOp op) {
    if (!swap_ || op != when_) return;
    auto f = std::move(swap_);
    swap_ = nullptr;
    f();
  }
  host::HostOp when_ = host::HostOp::kList;
  std::function<void()> swap_;
};

// Every entry below a host directory with its kind and content.
std::string Tree(const fs::path& dir) {
  std::vector<std::string> lines;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    std::string line = fs::relative(e.path(), dir).string();
    if (e.is_symlink())
      line += " -> " + fs::read_symlink(e.path()).string();
    else if (e.is_regular_file())
      line += " = " + ReadHostFile(e.path());
    lines.push_back(line);
  }
  std::sort(lines.begin(), lines.end());
  std::string out;
  for (const std::string& l : lines) out += l + "\n";
  return out;
}

class ConfineTest : public ::testing::Test {
 protected:
  ConfineTest() : swapping_(posix_), sys_(swapping_) {
    c_ = tmp_.path() / "c";
    out_ = tmp_.path() / "outside";
    fs::create_directories(c_);
    EXPECT_EQ(sys_.Mount({'C', c_.string(), -1, false}), "");
    sys_.SetCurrentDrive('C');
    Lay();
  }

  // C:\SUB and the folder outside with the same names, told apart by their
  // content; the outside one also holds a name of its own.
  void Lay() {
    for (const fs::path& d : {c_ / "SUB", c_ / "ASIDE", out_}) {
      std::error_code ec;
      fs::remove(d, ec);  // a link left by the case before
      fs::remove_all(d);
    }
    for (const fs::path& d : {c_ / "SUB", out_})
      for (const char* f : {"FILE.TXT", "VICTIM.TXT", "DEEP/FILE.TXT"})
        WriteHostFile(d / f, d == out_ ? "secret" : "inside");
    WriteHostFile(out_ / "ONLYOUT.TXT", "secret");
    WriteHostFile(out_ / "DEEP" / "ONLYOUT.TXT", "secret");
    outside_ = Tree(out_);
  }

  // SUB put aside on the drive and a link to the folder outside in its place.
  void SwapForLink() {
    fs::rename(c_ / "SUB", c_ / "ASIDE");
    fs::create_directory_symlink(out_, c_ / "SUB");
  }
  // SUB moved out of the drive whole, and a link to it left in its place.
  void MoveOut() {
    fs::remove_all(out_);
    fs::rename(c_ / "SUB", out_);
    outside_ = Tree(out_);
    fs::create_directory_symlink(out_, c_ / "SUB");
  }

  std::string ReadFirstLine(const char* path) {
    Text t;
    sys_.Reset(t, path);
    if (uint16_t e = sys_.IOResult()) {
      std::string failed(1, '!');
      failed += std::to_string(e);
      return failed;
    }
    std::string line = sys_.ReadLn(t);
    sys_.Close(t);
    sys_.IOResult();
    return line;
  }

  TempDir tmp_;
  host::PosixHostFs posix_;
  SwappingFs swapping_;
  System sys_;
  fs::path c_, out_;
  std::string outside_;
};

TEST_F(ConfineTest, NothingOutsideIsReachedThroughASwappedDirectory) {
  struct Case {
    const char* what;
    host::HostOp when;  // the host call before which SUB is swapped
    std::function<std::string()> act;
  };
  const Case cases[] = {
      {"a file read", host::HostOp::kOpen, [&] { return ReadFirstLine("C:\\SUB\\FILE.TXT"); }},
      {"a file read below", host::HostOp::kOpen,
       [&] { return ReadFirstLine("C:\\SUB\\DEEP\\FILE.TXT"); }},
      {"a file created", host::HostOp::kOpen,
       [&] {
         File f;
         sys_.Rewrite(f, "C:\\SUB\\NEW.TXT");
         uint16_t e = sys_.IOResult();
         sys_.BlockWrite(f, "x", 1);
         sys_.Close(f);
         sys_.IOResult();
         return std::to_string(e);
       }},
      {"a file cut", host::HostOp::kOpen,
       [&] {
         File f;
         sys_.Rewrite(f, "C:\\SUB\\VICTIM.TXT");
         uint16_t e = sys_.IOResult();
         sys_.Close(f);
         sys_.IOResult();
         return std::to_string(e);
       }},
      {"a file erased", host::HostOp::kUnlink,
       [&] {
         sys_.Erase("C:\\SUB\\VICTIM.TXT");
         return std::to_string(sys_.IOResult());
       }},
      {"a file renamed", host::HostOp::kRename,
       [&] {
         sys_.Rename("C:\\SUB\\VICTIM.TXT", "C:\\SUB\\MOVED.TXT");
         return std::to_string(sys_.IOResult());
       }},
      {"a directory made", host::HostOp::kMkdir,
       [&] {
         sys_.MkDir("C:\\SUB\\NEWDIR");
         return std::to_string(sys_.IOResult());
       }},
      {"a directory listed", host::HostOp::kList,
       [&] {
         // A change made on the host: a listing kept from before is not
         // used again, whatever the clock says, so the search lists.
         WriteHostFile(c_ / "SUB" / "DEEP" / "TOUCHED.TXT", "inside");
         SearchRec rec;
         std::string names;
         for (uint16_t e = sys_.FindFirst("C:\\SUB\\DEEP\\*.*", kAnyFile, rec); e == kOk;
              e = sys_.FindNext(rec))
           names += rec.name + " ";
         for (uint16_t e = sys_.FindFirst("C:\\SUB\\*.*", kAnyFile, rec); e == kOk;
              e = sys_.FindNext(rec))
           names += rec.name + " ";
         return names;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Lay();
    // Known to the layer before the swap: its directories and listings.
    ASSERT_EQ(ReadFirstLine("C:\\SUB\\DEEP\\FILE.TXT"), "inside");
    swapping_.Arm(c.when, [&] { SwapForLink(); });
    std::string got = c.act();
    EXPECT_TRUE(fs::is_symlink(c_ / "SUB")) << "the swap happened";
    EXPECT_EQ(got.find("secret"), std::string::npos) << got;
    EXPECT_EQ(got.find("ONLYOUT"), std::string::npos) << got;
    EXPECT_EQ(Tree(out_), outside_) << "nothing outside changed";
  }
}

TEST_F(ConfineTest, ADirectoryMovedOutBetweenCallsIsNotFollowed) {
  // The current directory's parent moved out of the drive and a link to it
  // left in its place: the directories are the same ones, but no longer on
  // the drive.
  sys_.ChDir("C:\\SUB\\DEEP");
  ASSERT_EQ(sys_.IOResult(), kOk);
  ASSERT_EQ(ReadFirstLine("FILE.TXT"), "inside");
  MoveOut();
  File f;
  sys_.Rewrite(f, "NEW.TXT");
  sys_.IOResult();
  sys_.Close(f);
  sys_.IOResult();
  sys_.Erase("FILE.TXT");
  sys_.IOResult();
  sys_.MkDir("MADE");
  sys_.IOResult();
  EXPECT_NE(ReadFirstLine("FILE.TXT"), "inside");
  EXPECT_EQ(Tree(out_), outside_) << "nothing written, made or removed outside";
}

}  // namespace
}  // namespace dos::testing
