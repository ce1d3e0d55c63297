#include "platform/host/pending.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>

#include "platform/dos/dos.h"
#include "platform/host/hostfs.h"

namespace dos {
namespace {

// A few slots of fixed size: a signal handler may read them at any moment,
// so a slot's path is complete before it is marked used, and nothing here
// allocates.
constexpr int kMaxPending = 16;
constexpr size_t kPathMax = 4096;
struct PendingEntry {
  std::atomic<bool> used{false};
  char path[kPathMax];
};
PendingEntry g_slots[kMaxPending];

}  // namespace

void PendingFile::Hold(std::string_view dos_path) {
  Keep();
  Resolved r = Sys().Resolve(dos_path);
  if (r.error != 0 || r.host_path.empty() || r.host_path.size() >= kPathMax) return;
  for (int i = 0; i < kMaxPending; ++i) {
    PendingEntry& s = g_slots[i];
    if (s.used.load()) continue;
    std::memcpy(s.path, r.host_path.c_str(), r.host_path.size() + 1);
    s.used.store(true);
    slot_ = i;
    return;
  }
}

PendingFile::~PendingFile() {
  if (slot_ < 0) return;
  PendingEntry& s = g_slots[slot_];
  // Through the host interface, as every other removal; a file that is
  // already gone is no failure here.
  [[maybe_unused]] int err = Sys().fs().Unlink(s.path);
  s.used.store(false);
}

void PendingFile::Keep() {
  if (slot_ < 0) return;
  g_slots[slot_].used.store(false);
  slot_ = -1;
}

void RemovePendingFiles() noexcept {
  int saved_errno = errno;
  for (PendingEntry& s : g_slots)
    if (s.used.exchange(false)) ::unlink(s.path);
  errno = saved_errno;
}

}  // namespace dos
