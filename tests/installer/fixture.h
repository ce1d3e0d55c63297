// A test bed for the installer's procedures: temporary folders as drives C:,
// A: and D: (the distribution, current at the start), a scripted keyboard,
// the console without a terminal, and a host file system that can be made to
// fail.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "bad_spot_fs.h"
#include "installer/globals.h"
#include "platform/console/console.h"
#include "platform/dos/dos.h"
#include "platform/host/hostfs.h"
#include "platform/term/keysource.h"

namespace qitest {

class InstallerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/qi-inst-XXXXXX";
    root_ = ::mkdtemp(tmpl);
    for (const char* d : {"c", "a", "dist"}) std::filesystem::create_directory(root_ + "/" + d);
    sys_ = std::make_unique<dos::System>(fs_);
    Mount('C', "c");
    Mount('A', "a");
    Mount('D', "dist");
    sys_->SetFloppiesNotReady(true);
    sys_->SetCurrentDrive('D');
    dos::Install(sys_.get());
    console().Reset();
    console().Attach(static_cast<console::KeySource*>(&keys_));
    console().Attach(static_cast<console::Display*>(nullptr));
    console().Attach(static_cast<console::WaitObserver*>(nullptr));
    installer::ResetGlobals();
  }
  void TearDown() override {
    sys_->CloseAll();
    dos::Install(nullptr);
    console().Attach(static_cast<console::KeySource*>(nullptr));
    std::filesystem::remove_all(root_);
  }

  void Mount(char letter, const std::string& dir, int64_t size = -1, bool readonly = false) {
    std::filesystem::create_directories(root_ + "/" + dir);
    ASSERT_EQ(sys_->Mount({letter, root_ + "/" + dir, size, readonly}), "");
  }
  // A host path below the temporary root: "c/QUORVANE.CFG".
  std::string Host(const std::string& rel) const { return root_ + "/" + rel; }
  void Put(const std::string& rel, const std::string& bytes) {
    std::filesystem::create_directories(std::filesystem::path(Host(rel)).parent_path());
    std::ofstream(Host(rel), std::ios::binary) << bytes;
  }
  std::string Get(const std::string& rel) const {
    std::ifstream in(Host(rel), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  bool Exists(const std::string& rel) const { return std::filesystem::exists(Host(rel)); }
  // The scratch files (*.TMP) left in a host directory: "c/QUORVANE.CFG".
  std::vector<std::string> ScratchLeft(const std::string& rel) const {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(Host(rel)))
      if (e.path().extension() == ".TMP") out.push_back(e.path().filename());
    return out;
  }

  // Keys for the procedures: text typed as it stands.
  void Type(std::string_view text) { keys_.PushText(text); }
  void Press(console::Key k) { keys_.Push(k); }
  size_t KeysLeft() const { return keys_.Remaining(); }

  console::Console& console() { return console::TheConsole(); }
  std::string Row(int y) { return console().RowText(y); }
  dos::System& sys() { return *sys_; }
  host::FaultyHostFs& fs() { return fs_; }
  // A bad spot in a file, below the fault wrapper.
  BadSpotFs& spots() { return spots_; }

  // Runs a procedure; returns the exit code if it ended the program, else -1.
  template <class F>
  int Run(F&& f) {
    try {
      f();
    } catch (const base::ProgramExit& e) {
      return e.code;
    }
    return -1;
  }

 private:
  std::string root_;
  host::PosixHostFs posix_;
  BadSpotFs spots_{posix_};
  host::FaultyHostFs fs_{spots_};
  std::unique_ptr<dos::System> sys_;
  term::QueueKeySource keys_;
};

}  // namespace qitest
