// The table of host files still being written, which the signal handlers
// remove: a few fixed slots that a handler may read at any moment.
#pragma once

#include <string_view>

namespace host {

// Takes a slot for `host_path`; -1 when none is free or the path is too
// long (the file is then simply not held).
int HoldPendingPath(std::string_view host_path) noexcept;
// The path of a slot taken, or nullptr.
const char* PendingPath(int slot) noexcept;
// Gives the slot back; the file stays.
void ReleasePendingPath(int slot) noexcept;

// Removes every file still held. Async-signal-safe.
void RemovePendingFiles() noexcept;

}  // namespace host
