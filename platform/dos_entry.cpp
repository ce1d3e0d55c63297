// Questions about the entries two DOS paths name, for callers that must not
// copy a file onto itself or walk a directory twice.
#include <string_view>

#include "platform/dos.h"
#include "platform/hostfs.h"

namespace dos {

bool System::SameEntry(std::string_view a, std::string_view b) {
  Resolved ra = Resolve(a);
  Resolved rb = Resolve(b);
  if (ra.error != 0 || rb.error != 0 || !ra.exists || !rb.exists) return false;
  // A fresh stat of each: the entries as they are now, not as the lookup
  // may have known them.
  HostStat sa, sb;
  if (fs_.Stat(ra.host_path, sa) != 0 || fs_.Stat(rb.host_path, sb) != 0) return false;
  return sa.dev == sb.dev && sa.ino == sb.ino;
}

}  // namespace dos
