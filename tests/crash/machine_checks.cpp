/*
 * Judges one state a crash left by comparing three trees: the machine before the run, after a
 * complete run, and the state itself. CheckMachine applies its rules in order and returns the
 * first one broken, so a later rule may be broken as well without being named. The startup files,
 * the game directory and the listed files are compared byte for byte; the remaining files are held
 * to a looser rule about their length.
 */
#include "tests/crash/machine_checks.h"

#include <algorithm>

namespace crash {
namespace {

// A missing file equals nothing, not even another missing one, so an absent backup can't pass as
// whole.
bool same(const std::string* a, const std::string* b) { return a && b && *a == *b; }

}  // namespace

std::string CheckMachine(const Tree& before, const Tree& after, const Tree& t,
                         const std::string& game_dir, const std::vector<std::string>& set_files) {
  // The pair of startup files: both the user's, or both the new ones
  // with both backups, or the new AUTOEXEC.BAT, which ends by running
  // RESTORE.BAT, beside the user's CONFIG.SYS with both backups and
  // RESTORE.BAT whole: the next boot puts both back.
  const std::string* old_config = before.Get("c/CONFIG.SYS");
  const std::string* old_autoexec = before.Get("c/AUTOEXEC.BAT");
  // The pair rule needs both files in the old tree; with one of them, the loop below still guards
  // it.
  if (old_config && old_autoexec) {
    const std::string* config = t.Get("c/CONFIG.SYS");
    const std::string* autoexec = t.Get("c/AUTOEXEC.BAT");
    const bool users = same(config, old_config) && same(autoexec, old_autoexec);
    const bool undo =
        same(t.Get("c/QUORVANE.CFG/CONFIG.SYS"), old_config) &&
        same(t.Get("c/QUORVANE.CFG/AUTOEXEC.BAT"), old_autoexec) &&
        same(t.Get("c/QUORVANE.CFG/RESTORE.BAT"), after.Get("c/QUORVANE.CFG/RESTORE.BAT"));
    const bool new_autoexec = same(autoexec, after.Get("c/AUTOEXEC.BAT"));
    const bool new_config = same(config, after.Get("c/CONFIG.SYS"));
    // A new CONFIG.SYS beside the old AUTOEXEC.BAT fails here even with whole backups, because
    // new_autoexec is required.
    if (!users && !(undo && new_autoexec && (new_config || same(config, old_config))))
      return "C:\\CONFIG.SYS and C:\\AUTOEXEC.BAT are neither the user's nor the new pair "
             "with its way back";
  }
  for (const char* name : {"CONFIG.SYS", "AUTOEXEC.BAT"}) {
    const std::string* old = before.Get(std::string("c/") + name);
    if (old == nullptr) continue;
    const std::string* here = t.Get(std::string("c/") + name);
    const std::string* saved = t.Get(std::string("c/QUORVANE.CFG/") + name);
    if (!(here && *here == *old) && !(saved && *saved == *old))
      return std::string("the user's ") + name + " is neither in C:\\ nor backed up whole";
  }
  if (t.Get("c/QUORVANE.CFG/QUORVANE.SET")) {
    for (const auto& [path, content] : after.files) {
      // The slash keeps a sibling out: for "c/GAME", the path "c/GAME2/X" does not match.
      if (path.rfind(game_dir + "/", 0) != 0 || game_dir.empty()) continue;
      const std::string* here = t.Get(path);
      if (!here || *here != *content) return "QUORVANE.SET written, but " + path + " is not whole";
    }
  }
  for (const std::string& path : set_files) {
    const std::string* here = t.Get(path);
    const std::string* old = before.Get(path);
    const std::string* now = after.Get(path);
    // Missing is accepted only if the file was missing before; one the run creates may therefore
    // be absent or complete, but not partial.
    bool fine = (here == nullptr && old == nullptr) || (here && old && *here == *old) ||
                (here && now && *here == *now);
    if (!fine) return path + " is neither the old file nor the new one";
  }
  for (const auto& [path, content] : before.files) {
    if ((!game_dir.empty() && path.rfind(game_dir + "/", 0) == 0) || path == "c/CONFIG.SYS" ||
        path == "c/AUTOEXEC.BAT")
      continue;
    // These were already held to the stricter rule above.
    if (std::find(set_files.begin(), set_files.end(), path) != set_files.end()) continue;
    const std::string* now = after.Get(path);
    if (now == nullptr) continue;  // the run removed it on purpose
    const std::string* here = t.Get(path);
    if (here == nullptr) return path + " is gone";
    // Only the length counts here: with 100 bytes before and 60 after, 60 pass and 59 are cut
    // short.
    if (here->size() < std::min(content->size(), now->size())) return path + " is cut short";
  }
  return "";
}

}  // namespace crash
