// Full paths on the drives: what a DOS path names on the host, a path
// made absolute, and a file searched along a list of directories.
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos/dos.h"
#include "platform/dos/dospath.h"
#include "platform/dos/impl.h"
#include "platform/host/hostfs.h"

namespace dos {

// Only the outermost group finds in_call still false and becomes outer_; a group nested inside it
// leaves the shared flag alone when it ends.
System::CallGroup::CallGroup(System& sys) : sys_(sys), outer_(!sys.impl_->in_call) {
  sys_.impl_->in_call = true;
}

System::CallGroup::~CallGroup() {
  // Only the outermost group clears call_stats, so its entries last across nested groups.
  if (!outer_) return;
  sys_.impl_->in_call = false;
  sys_.impl_->call_stats.clear();
}

// Fills the result in stages, so a failure leaves the later fields unset: a bad name yields only
// the drive and the error, a failed lookup adds dos_path. A missing file is no error here, just
// exists == false.
Resolved System::Resolve(std::string_view path) {
  Resolved r;
  DosName n = impl_->Name(path, false);
  r.drive = n.drive;
  if (n.error) {
    r.error = n.error;
    return r;
  }
  r.dos_path = std::string(1, n.drive) + ":\\" + JoinParts(n.canon.parts, n.canon.parts.size());
  HostLookup h = impl_->Lookup(n);
  if (h.error) {
    r.error = h.error;
    return r;
  }
  r.host_path = h.host_path;
  r.exists = h.exists;
  r.linked = h.linked;
  r.is_dir = h.exists && h.st.type == HostType::kDir;
  r.read_only = h.exists && !r.is_dir && !h.st.owner_write;
  return r;
}

// Works on the text alone and never looks at the host, so the path need not exist. With C:\A\B
// current, "..\x.txt" becomes C:\A\X.TXT.
std::string System::FExpand(std::string_view path) {
  PathSplit split = SplitPath(path);
  char drive = split.drive != 0 ? split.drive : current_drive_;
  std::vector<std::string> parts;
  if (!split.absolute) parts = impl_->DriveOf(drive).cwd;
  for (std::string_view raw : split.parts) {
    if (raw == ".") continue;
    if (raw == "..") {
      // At the root ".." is dropped.
      if (!parts.empty()) parts.pop_back();
      continue;
    }
    parts.push_back(UpperAscii(raw));
  }
  std::string out = std::string(1, drive) + ":\\" + JoinParts(parts, parts.size());
  // With no parts left, the root's own backslash already ends the path.
  if (split.trailing_separator && !parts.empty()) out += '\\';
  if (out.size() > kMaxPathInput) out.resize(kMaxPathInput);
  return out;
}

// Returns the first match as it was spelled, not expanded, or an empty string.
std::string System::FSearch(std::string_view name, std::string_view dir_list) {
  if (HasWildcard(name) || name.empty()) return {};
  // Only a file counts: directories (and labels, which the host has none of)
  // are passed over.
  auto is_file = [this](std::string_view candidate) {
    DosName n = impl_->Name(candidate, false);
    if (n.error || n.canon.trailing_separator || n.canon.parts.empty()) return false;
    HostLookup h = impl_->Lookup(n);
    return h.error == kOk && h.exists && h.st.type == HostType::kFile;
  };
  if (is_file(name)) return std::string(name);
  size_t start = 0;
  while (start <= dir_list.size()) {
    size_t end = dir_list.find(';', start);
    if (end == std::string_view::npos) end = dir_list.size();
    std::string_view dir = dir_list.substr(start, end - start);
    std::string candidate(dir);
    // After a bare "D:" no backslash is added: "D:X.EXE" stays relative to that drive's current
    // directory.
    if (!dir.empty() && dir.back() != '\\' && dir.back() != ':') candidate += '\\';
    candidate += name;
    if (is_file(candidate)) return candidate;
    // After the last entry this passes the list's size and ends the loop.
    start = end + 1;
  }
  return {};
}

}  // namespace dos
