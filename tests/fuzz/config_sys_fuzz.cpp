// Option 2's rewrite of a random C:\CONFIG.SYS (PatchStartupFiles, the game's
// installation declined), with a host call made to fail or the disk made to
// fill up. The first byte chooses the failure, the second when it comes; the
// rest is the old CONFIG.SYS.
//
// What must hold: no crash, the option ends; C:\CONFIG.SYS is always whole,
// either the old file exactly (when the option failed, with the old
// AUTOEXEC.BAT and no backup) or the new one (when it succeeded, with the
// start lines after the old AUTOEXEC.BAT): the two new lines first and at
// most the old line count + 2 lines; without a failure, exactly the old lines after the new ones (a
// lone LF ends an old line too), memory managers made remarks, and no scratch file left.
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "fuzz_bed.h"
#include "installer/globals.h"
#include "installer/messages.h"
#include "installer/startup/startup.h"
#include "platform/base/exit.h"
#include "platform/console/console.h"
#include "platform/dos/dos.h"
#include "platform/host/hostfs.h"
#include "platform/term/keysource.h"

namespace {

namespace fs = qifuzz::fs;
using qifuzz::Require;

const std::string kHead = "DOS = HIGH\r\nDEVICE=C:\\QUORVANE.CFG\\HIMEM.SYS\r\n";
const std::string kAutoexec = "@ECHO OFF\r\nPATH C:\\DOS\r\n";

struct Bed {
  host::PosixHostFs posix;
  host::FaultyHostFs faulty{posix};
  fs::path c = qifuzz::TempRoot() / "c";
  fs::path d = qifuzz::TempRoot() / "dist";
  Bed() {
    fs::create_directories(d);
    installer::InitMessages();
  }
};

std::string Upper(std::string s) {
  for (char& ch : s)
    if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 32);
  return s;
}

std::string Expected(std::string_view old) {
  std::string out = kHead;
  for (const std::string& line : qifuzz::DosLines(old, std::string::npos, true)) {
    std::string upper = Upper(line);
    if (upper.find("EMM386") != std::string::npos) out += "REM ";
    if (upper.find("DOS-UP.SYS") != std::string::npos) out += "REM ";
    out += line + "\r\n";
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Bed bed;
  if (size < 2) return 0;
  const uint8_t fault = data[0] % 8;
  const uint8_t when = data[1];
  const std::string old(reinterpret_cast<const char*>(data) + 2, size - 2);

  std::error_code ec;
  fs::remove_all(bed.c, ec);
  fs::create_directories(bed.c / "QUORVANE.CFG");
  qifuzz::WriteHost(bed.c / "CONFIG.SYS", old);
  qifuzz::WriteHost(bed.c / "AUTOEXEC.BAT", kAutoexec);
  qifuzz::WriteHost(bed.c / "DOS" / "HIMEM.SYS", "xms driver");
  qifuzz::WriteHost(bed.c / "QUORVANE.CFG" / "RESTORE.BAT", "@echo off\r\n");

  bed.faulty.Heal();
  dos::System sys(bed.faulty);
  if (!sys.Mount({'C', bed.c.string(), -1, false}).empty()) std::abort();
  if (!sys.Mount({'D', bed.d.string(), -1, false}).empty()) std::abort();
  sys.SetCurrentDrive('D');
  dos::Install(&sys);
  installer::ResetGlobals();
  installer::LangIndex = 1;
  installer::SourceDir = "D:\\";

  term::QueueKeySource keys;
  keys.PushText("n");  // the installation declined
  keys.PushText(std::string(8, 'x'));
  auto& c = console::TheConsole();
  c.Reset();
  c.Attach(static_cast<console::KeySource*>(&keys));
  c.Attach(static_cast<console::Display*>(nullptr));
  c.Attach(static_cast<console::WaitObserver*>(nullptr));

  static const host::HostOp kOps[] = {host::HostOp::kOpen,   host::HostOp::kWrite,
                                      host::HostOp::kRead,   host::HostOp::kClose,
                                      host::HostOp::kRename, host::HostOp::kList};
  if (fault >= 1 && fault <= 6)
    bed.faulty.FailNth(kOps[fault - 1], 1 + when % 24, (when & 0x80) ? ENOSPC : EIO);
  else if (fault == 7)
    bed.faulty.LimitWrites(when * 4);

  bool done = false, result = false;
  try {
    result = installer::PatchStartupFiles();
    done = true;
  } catch (const base::ProgramExit&) {
  }
  sys.CloseAll();
  bed.faulty.Heal();
  dos::Install(nullptr);
  c.Attach(static_cast<console::KeySource*>(nullptr));
  Require(done, "the option ends without running out of keys");

  const std::string now = qifuzz::ReadHost(bed.c / "CONFIG.SYS");
  const std::string autoexec = qifuzz::ReadHost(bed.c / "AUTOEXEC.BAT");
  if (!result) {
    Require(now == old, "a failed option leaves the old CONFIG.SYS");
    Require(autoexec == kAutoexec, "and the old AUTOEXEC.BAT");
    Require(!fs::exists(bed.c / "QUORVANE.CFG" / "CONFIG.SYS") &&
                !fs::exists(bed.c / "QUORVANE.CFG" / "AUTOEXEC.BAT"),
            "and no backup");
  } else {
    Require(
        autoexec.size() > kAutoexec.size() && autoexec.compare(0, kAutoexec.size(), kAutoexec) == 0,
        "the start lines follow the old AUTOEXEC.BAT");
    Require(now.compare(0, kHead.size(), kHead) == 0,
            "the new CONFIG.SYS starts with two new lines");
    size_t lines = 0;
    for (char ch : now) lines += ch == '\r';
    Require(lines <= qifuzz::DosLines(old, std::string::npos, true).size() + 2,
            "at most the old lines and two");
  }
  if (fault == 0) {
    Require(result, "without a failure the option succeeds");
    Require(now == Expected(old), "the old lines after the new ones");
    Require(qifuzz::ReadHost(bed.c / "QUORVANE.CFG" / "CONFIG.SYS") == old, "the backup is exact");
    for (const auto& e : fs::directory_iterator(bed.c))
      Require(e.path().extension() != ".TMP", "no scratch file left");
  }
  return 0;
}
