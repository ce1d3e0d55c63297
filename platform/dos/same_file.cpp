// Questions about the entries two DOS paths name, for callers that must not
// copy a file onto itself or walk a directory twice.
#include <string_view>

#include "platform/dos/dos.h"
#include "platform/host/hostfs.h"

namespace dos {

bool System::SameEntry(std::string_view a, std::string_view b) {
  Resolved ra = Resolve(a);
  Resolved rb = Resolve(b);
  return SameEntry(ra, rb);
}

bool System::SameEntry(const Resolved& a, const Resolved& b) {
  if (a.error != kOk || b.error != kOk || !a.exists || !b.exists) return false;
  // A fresh stat of each: the entries as they are now, not as the lookup
  // may have known them.
  host::HostStat sa, sb;
  if (fs_.Stat(a.host_path, sa) != 0 || fs_.Stat(b.host_path, sb) != 0) return false;
  return sa.dev == sb.dev && sa.ino == sb.ino;
}

}  // namespace dos
