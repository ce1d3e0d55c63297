// What the host file system interface does for a host that has nothing
// better: Lstat entry by entry, no copy in the kernel, no locks.
#include "platform/host/hostfs.h"

#include <cerrno>
#include <cstddef>
#include <string>
#include <vector>

namespace host {

// The length 2 puts the null character into the search set; without it the string would end at the
// slash. A name holding one would be cut short in a system call.
bool IsEntryName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of(std::string("/\0", 2)) == std::string::npos;
}

std::string JoinPath(const std::string& dir, const std::string& name) {
  // "/a//" and "b" give "/a/b"; for "/" nothing is left of dir, and the result is "/b".
  size_t end = dir.size();
  while (end > 0 && dir[end - 1] == '/') --end;
  std::string path;
  path.reserve(end + 1 + name.size());
  path.append(dir, 0, end);
  path += '/';
  path += name;
  return path;
}

// Compares text only, resolving neither links nor "..". The slash test keeps "/ab" out of "/a";
// root "/" needs its own case because no second slash follows it.
bool PathInside(const std::string& path, const std::string& root) {
  if (root == "/") return !path.empty() && path[0] == '/';
  return path == root || (path.size() > root.size() && path.compare(0, root.size(), root) == 0 &&
                          path[root.size()] == '/');
}

int HostFs::LstatIn(const std::string& dir, const std::vector<std::string>& names,
                    std::vector<HostStat>& out, std::vector<int>& errs) {
  out.assign(names.size(), HostStat{});
  errs.assign(names.size(), 0);
  // A bad name fails alone with ENOENT in errs.
  for (size_t i = 0; i < names.size(); ++i)
    errs[i] = IsEntryName(names[i]) ? Lstat(JoinPath(dir, names[i]), out[i]) : ENOENT;
  return 0;
}

int HostFs::ListStat(const std::string&, std::vector<HostEntry>&, HostStat&) { return ENOSYS; }

int HostFs::CopyRange(int, int, size_t, size_t& done) {
  done = 0;
  return ENOSYS;
}

int HostFs::Lock(int) { return ENOSYS; }

int HostFs::Dup(int, int&) { return ENOSYS; }

int HostFs::LockImage(int, bool, bool) { return ENOSYS; }

}  // namespace host
