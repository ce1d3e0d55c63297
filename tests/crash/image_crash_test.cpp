// A power cut at every sync of real runs of qinstall and musqual whose C:
// and A: are disk images: each image state a crash may leave (see
// image_model.h), read as DOS reads the volumes, must be a sound volume
// (lost clusters and a lagging second FAT aside) and keep the user's files
// as machine_checks.h says. A spread of the states also goes through
// fsck.fat -a, which must repair them without changing a file.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "installer/globals.h"
#include "installer/qinstall.h"
#include "musqual/selector.h"
#include "platform/base/exit.h"
#include "platform/console/console.h"
#include "platform/dos/dos.h"
#include "platform/host/hostfs.h"
#include "platform/term/keysource.h"
#include "tests/crash/crash_model.h"
#include "tests/crash/image_model.h"
#include "tests/crash/machine_checks.h"
#include "tests/crash/recorded_run.h"

namespace {

namespace fs = std::filesystem;

const std::string kConfig =
    "DEVICE=C:\\DOS\\HIMEM.SYS\r\nDEVICE=C:\\DOS\\EMM386.EXE NOEMS\r\nFILES=30\r\n";
const std::string kAutoexec = "@ECHO OFF\r\nPATH C:\\DOS\r\n";
// The hard disk's partition starts at sector 2048, as fdisk puts it.
constexpr int64_t kPartition = 2048 * 512;

// The file system makers live in the sbin directories, which a user's PATH
// may lack.
bool Have(const char* tool) {
  return std::system(
             (std::string("PATH=$PATH:/usr/sbin:/sbin command -v ") + tool + " >/dev/null 2>&1")
                 .c_str()) == 0;
}
// Runs a command with its output and errors thrown away (a redirection
// of its own inside braces goes first).
int Sh(const std::string& command) {
  return std::system(("PATH=$PATH:/usr/sbin:/sbin; { " + command + "; } >/dev/null 2>&1").c_str());
}
std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class ImageCrashTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* tool : {"mkfs.fat", "mformat", "mcopy", "mmd", "sfdisk", "fsck.fat"})
      if (!Have(tool)) GTEST_SKIP() << tool << " is not installed (dosfstools, mtools, fdisk)";
    char tmpl[] = "/tmp/qi-imgcrash-XXXXXX";
    root_ = ::mkdtemp(tmpl);
    ::setenv("MTOOLS_SKIP_CHECK", "1", 1);
  }
  void TearDown() override {
    dos::Install(nullptr);
    console::TheConsole().Attach(static_cast<console::KeySource*>(nullptr));
    if (!root_.empty()) fs::remove_all(root_);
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

  // A folder's files into a new image: a hard disk of one FAT16 partition
  // (`floppy` false) or a 1.44M floppy.
  void MakeImage(const std::string& folder, const std::string& image, bool floppy) {
    const std::string img = root_ + "/" + image, src = root_ + "/" + folder;
    const std::string at = floppy ? img : img + "@@" + std::to_string(kPartition);
    if (floppy) {
      ASSERT_EQ(Sh("mformat -C -f 1440 -i '" + img + "' ::"), 0);
    } else {
      ASSERT_EQ(Sh("truncate -s 24M '" + img + "'"), 0);
      ASSERT_EQ(Sh("echo 'start=2048, type=6' | sfdisk -q '" + img + "'"), 0);
      ASSERT_EQ(Sh("mkfs.fat -F 16 -s 4 --offset 2048 '" + img + "' 22528"), 0);
    }
    for (const auto& e : fs::recursive_directory_iterator(src)) {
      const std::string rel = fs::relative(e.path(), src).string();
      const std::string dos = "::/" + rel;
      if (e.is_directory())
        ASSERT_EQ(Sh("mmd -i '" + at + "' '" + dos + "'"), 0) << rel;
      else
        ASSERT_EQ(Sh("mcopy -i '" + at + "' '" + e.path().string() + "' '" + dos + "'"), 0) << rel;
    }
    fs::remove_all(src);
  }

  // The machine of a qinstall run, as the folder test has it, with C: and
  // A: as images: the user's startup files and a HIMEM.SYS on C:, a FORMAT
  // on the tools folder U:, an empty floppy A:, and a small distribution on D:.
  void Machine() {
    Put("c/CONFIG.SYS", kConfig);
    Put("c/AUTOEXEC.BAT", kAutoexec);
    Put("c/DOS/HIMEM.SYS", Bytes(3000, 'h'));
    Put("u/FORMAT.EXE", "#!/bin/sh\nexit 0\n");
    ::chmod((root_ + "/u/FORMAT.EXE").c_str(), 0755);
    fs::create_directories(root_ + "/a");
    Put("dist/FILES.LST", "Q2.EXE\r\nDATA\\\r\nDATA\\*.*\r\n");
    Put("dist/Q2.EXE", Bytes(5000, 'q'));
    Put("dist/DATA/MAPS.DAT", Bytes(41000, 'm'));
    Put("dist/DATA/EMPTY.DAT", "");
    for (const char* l : {"ENGLISH", "FRENCH", "DEUTSCH", "DUTCH"})
      Put(std::string("dist/LNG/") + l + ".LNG", std::string(l) + " messages\r\n");
    Put("dist/README.44", "Quorvane II\r\n");
    MakeImage("c", "c.img", false);
    MakeImage("a", "a.img", true);
    images_ = {{"c.img", "", kPartition}, {"a.img", "", 0}};
  }

  void RunInstaller(const std::string& keys) {
    Go(keys, [&](dos::System& sys) {
      Mount(sys, 'C', "c.img");
      Mount(sys, 'A', "a.img");
      Mount(sys, 'D', "dist");
      Mount(sys, 'U', "u");
      sys.SetFloppiesNotReady(true);
      sys.SetCurrentDrive('D');
      sys.SetEnv("PATH", "U:\\");
      sys.SetCountry(44);
      installer::ResetGlobals();
      installer::Run();
    });
  }
  void RunMusqual() {
    Go("", [&](dos::System& sys) {
      Mount(sys, 'C', "c.img");
      sys.SetCurrentDrive('C');
      sys.ChDir("C:\\GAME");
      ASSERT_EQ(sys.IOResult(), 0);
      std::FILE* null = std::fopen("/dev/null", "w");
      musqual::CopySet("OMD", null, null);
      std::fclose(null);
    });
  }

  // The drives of one state of the images as one tree ("c/...", "a/..."),
  // or what is wrong with a volume.
  std::string TreeOf(const std::vector<crash::ImageView>& views, crash::Tree& t) const {
    for (size_t i = 0; i < images_.size(); ++i) {
      const std::string prefix = images_[i].path.substr(0, 1);
      if (std::string e = crash::ReadFatVolume(views[i], images_[i].volume, prefix, t); !e.empty())
        return images_[i].path + ": " + e;
    }
    return "";
  }

  // fsck.fat -a on the volume of one image state must change no file, and
  // leave a volume fsck.fat -n finds clean.
  std::string Repaired(const crash::ImageView& view, const crash::ImageFile& image) {
    const std::string vol = root_ + "/fsck.vol";
    std::string bytes = view.Bytes().substr(static_cast<size_t>(image.volume));
    std::ofstream(vol, std::ios::binary | std::ios::trunc) << bytes;
    crash::Tree before, after;
    crash::ImageView v0(&bytes);
    crash::ReadFatVolume(v0, 0, "x", before);
    Sh("fsck.fat -a '" + vol + "'");
    if (Sh("fsck.fat -n '" + vol + "'") != 0)
      return "fsck.fat -a left a volume fsck.fat -n refuses";
    const std::string fixed = Slurp(vol);
    crash::ImageView v1(&fixed);
    if (std::string e = crash::ReadFatVolume(v1, 0, "x", after); !e.empty())
      return "after fsck.fat -a: " + e;
    for (const auto& [path, content] : before.files) {
      const std::string* now = after.Get(path);
      if (!now || *now != *content) return "fsck.fat -a changed " + path;
    }
    return "";
  }

  void Explore(const char* scenario, const std::string& game_dir,
               const std::vector<std::string>& set_files = {}) {
    std::vector<crash::ImageView> now, then;
    std::vector<std::string> ends;
    for (auto& im : images_) ends.push_back(Slurp(root_ + "/" + im.path));
    for (size_t i = 0; i < images_.size(); ++i) {
      then.emplace_back(&images_[i].before);
      now.emplace_back(&ends[i]);
    }
    crash::Tree before, after;
    ASSERT_EQ(TreeOf(then, before), "");
    ASSERT_EQ(TreeOf(now, after), "");
    // Every file the run wrote reads back through mtools as the run left it.
    for (const auto& [path, content] : after.files) {
      const size_t i = path[0] == 'c' ? 0 : 1;
      const std::string at = root_ + "/" + images_[i].path +
                             (images_[i].volume ? "@@" + std::to_string(images_[i].volume) : "");
      const std::string out = root_ + "/mtype.out";
      ASSERT_EQ(Sh("mtype -i '" + at + "' '::" + path.substr(1) + "' >'" + out + "'"), 0) << path;
      EXPECT_TRUE(Slurp(out) == *content) << path << " does not read back through mtools";
    }
    for (size_t i = 0; i < images_.size(); ++i) {
      std::string vol = ends[i].substr(static_cast<size_t>(images_[i].volume));
      std::ofstream(root_ + "/end.vol", std::ios::binary | std::ios::trunc) << vol;
      EXPECT_EQ(Sh("fsck.fat -n '" + root_ + "/end.vol'"), 0) << images_[i].path << " is not clean";
    }
    size_t seen = 0, fscked = 0;
    auto check = [&](const std::vector<crash::ImageView>& views) -> std::string {
      crash::Tree t;
      if (std::string e = TreeOf(views, t); !e.empty()) return e;
      if (std::string e = crash::CheckMachine(before, after, t, game_dir, set_files); !e.empty())
        return e;
      if (++seen % 61 == 1 && fscked < 12) {
        ++fscked;
        for (size_t i = 0; i < images_.size(); ++i)
          if (std::string e = Repaired(views[i], images_[i]); !e.empty())
            return images_[i].path + ": " + e;
      }
      return "";
    };
    std::vector<std::string> problems;
    crash::ImageCounts n = crash::ExploreImages(images_, run_.ops(), check, problems);
    std::printf("%s: %zu crash points, %zu image states checked, %zu through fsck.fat\n", scenario,
                n.points, n.states, fscked);
    EXPECT_GT(n.points, 1u);
    for (const std::string& p : problems) ADD_FAILURE() << scenario << ": " << p;
  }

  std::string root_;
  std::vector<crash::ImageFile> images_;

 private:
  void Mount(dos::System& sys, char letter, const std::string& what) {
    ASSERT_EQ(sys.Mount({letter, root_ + "/" + what, -1, false}), "");
  }
  template <class F>
  void Go(const std::string& keys, F&& body) {
    for (auto& im : images_) im.before = Slurp(root_ + "/" + im.path);
    run_.Go(root_, keys, body);
  }

  crash::RecordedRun run_;
};

TEST_F(ImageCrashTest, Option1) {
  Machine();
  RunInstaller("ab1\rxxxxxxxx");
  Explore("option 1 on images", "c/QUORVANE");
}

TEST_F(ImageCrashTest, Option2) {
  Machine();
  RunInstaller("ab2y\rxxxxxxxx");
  Explore("option 2 on images", "c/QUORVANE");
}

TEST_F(ImageCrashTest, Option3) {
  Machine();
  RunInstaller("ab3\rxxxxxxxx");
  Explore("option 3 on images", "c/QUORVANE");
}

// Five set files in groups of two: a cut in each of the three groups.
TEST_F(ImageCrashTest, MusqualOn) {
  crash::SmallGroups groups;
  std::vector<std::string> set;
  for (char n = '1'; n <= '5'; ++n) {
    Put(std::string("c/GAME/OMD/SONG") + n + ".OMD",
        Bytes(12000 * static_cast<size_t>(n - '0'), n));
    Put(std::string("c/GAME/SONG") + n + ".MSD", std::string("old song ") + n);
    set.push_back(std::string("c/GAME/SONG") + n + ".MSD");
  }
  MakeImage("c", "c.img", false);
  images_ = {{"c.img", "", kPartition}};
  RunMusqual();
  Explore("musqual ON on an image", "", set);
}

}  // namespace
