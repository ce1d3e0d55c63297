/*
 * Keeps up to 16 host paths in static slots: the slot number handed out on taking a path serves to
 * read or release it, while the removal sweep clears each used slot before unlinking its file.
 */
#include "platform/host/pending_table.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

namespace host {
namespace {

// A slot's path is complete before it is marked used, and nothing here
// allocates.
constexpr int kMaxPending = 16;
constexpr size_t kPathMax = 4096;
struct PendingEntry {
  std::atomic<bool> used{false};
  char path[kPathMax];
};
PendingEntry g_slots[kMaxPending];

}  // namespace

int HoldPendingPath(std::string_view host_path) noexcept {
  // With its closing NUL a path of 4095 bytes just fills a slot; 4096 is refused.
  if (host_path.empty() || host_path.size() >= kPathMax) return -1;
  for (int i = 0; i < kMaxPending; ++i) {
    PendingEntry& s = g_slots[i];
    if (s.used.load()) continue;
    std::memcpy(s.path, host_path.data(), host_path.size());
    s.path[host_path.size()] = '\0';
    s.used.store(true);
    return i;
  }
  return -1;
}

const char* PendingPath(int slot) noexcept {
  if (slot < 0 || slot >= kMaxPending || !g_slots[slot].used.load()) return nullptr;
  return g_slots[slot].path;
}

void ReleasePendingPath(int slot) noexcept {
  if (slot >= 0 && slot < kMaxPending) g_slots[slot].used.store(false);
}

void RemovePendingFiles() noexcept {
  // unlink may change errno, which the code a signal interrupted may be about to read.
  int saved_errno = errno;
  for (PendingEntry& s : g_slots)
    if (s.used.exchange(false)) ::unlink(s.path);
  errno = saved_errno;
}

}  // namespace host
