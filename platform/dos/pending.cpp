// A DOS file held in the host's table of files still being written.
#include "platform/dos/pending.h"

#include "platform/dos/dos.h"
#include "platform/host/hostfs.h"
#include "platform/host/pending_table.h"

namespace dos {

void PendingFile::Hold(std::string_view dos_path) {
  Keep();
  Resolved r = Sys().Resolve(dos_path);
  if (r.error != kOk) return;
  slot_ = host::HoldPendingPath(r.host_path);
}

PendingFile::~PendingFile() {
  const char* path = host::PendingPath(slot_);
  if (path == nullptr) return;
  // Through the host interface, as every other removal; a file that is
  // already gone is no failure here.
  [[maybe_unused]] int err = Sys().fs().Unlink(path);
  host::ReleasePendingPath(slot_);
}

void PendingFile::Keep() {
  if (slot_ < 0) return;
  host::ReleasePendingPath(slot_);
  slot_ = -1;
}

}  // namespace dos
