/*
 * Records the changes a program makes to a directory tree, then replays them to find the trees a
 * crash could leave behind. Recorder passes calls on to the inner host and logs the changes that
 * took effect, with paths relative to its root; ReadTree takes the picture from before the run.
 * Explore feeds the log op by op to Model, which keeps a durable and a current state for each
 * inode. At each point it builds trees in which some unsynced changes are lost and gives them to
 * the caller's check.
 */
#include "tests/crash/crash_model.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

namespace crash {

// --- the recorder ---------------------------------------------------------------

void Recorder::Log(Op::Kind kind, std::string path, std::string to, int64_t offset,
                   std::string data) {
  Op op;
  op.kind = kind;
  op.path = std::move(path);
  op.to = std::move(to);
  op.offset = offset;
  op.data = std::move(data);
  ops_.push_back(std::move(op));
}

// With root "/r", "/r/a/b" gives "a/b". The root itself and paths outside it, such as "/rx/a",
// give "", which callers take as nothing to log. The root must have no trailing slash.
std::string Recorder::Rel(const std::string& path) const {
  if (path.size() <= root_.size() || path.compare(0, root_.size(), root_) != 0 ||
      path[root_.size()] != '/')
    return "";
  return path.substr(root_.size() + 1);
}

int Recorder::Open(const std::string& path, host::OpenMode mode, int& fd) {
  int err = inner_.Open(path, mode, fd);
  if (err != 0) return err;
  // Assigned rather than inserted, so a reused descriptor number starts at 0 again with its new
  // path. Files outside the root are kept too, with an empty path.
  open_[fd] = {Rel(path), 0};
  const bool creates = mode == host::OpenMode::kCreate || mode == host::OpenMode::kCreateNew;
  if (creates && !Rel(path).empty()) Log(Op::kCreate, Rel(path));
  return 0;
}

int Recorder::Read(int fd, void* buf, size_t count, size_t& done) {
  int err = inner_.Read(fd, buf, count, done);
  // A read is not logged, but it moves the file position, and the next write is logged at that
  // position.
  if (auto it = open_.find(fd); it != open_.end()) it->second.pos += static_cast<int64_t>(done);
  return err;
}

int Recorder::Write(int fd, const void* buf, size_t count, size_t& done) {
  int err = inner_.Write(fd, buf, count, done);
  auto it = open_.find(fd);
  // What counts is the bytes written, not the result: of 10 bytes at position 4 with 6 done, 6 are
  // logged at offset 4 and the position becomes 10.
  if (it != open_.end() && done > 0) {
    if (!it->second.path.empty())
      Log(Op::kWrite, it->second.path, "", it->second.pos,
          std::string(static_cast<const char*>(buf), done));
    it->second.pos += static_cast<int64_t>(done);
  }
  return err;
}

int Recorder::Seek(int fd, int64_t offset, int64_t& pos) {
  int err = inner_.Seek(fd, offset, pos);
  if (auto it = open_.find(fd); it != open_.end() && err == 0) it->second.pos = pos;
  return err;
}

int Recorder::Truncate(int fd, int64_t size) {
  int err = inner_.Truncate(fd, size);
  auto it = open_.find(fd);
  if (err == 0 && it != open_.end() && !it->second.path.empty())
    Log(Op::kTruncate, it->second.path, "", size);
  return err;
}

int Recorder::Mkdir(const std::string& path) {
  int err = inner_.Mkdir(path);
  if (err == 0 && !Rel(path).empty()) Log(Op::kMkdir, Rel(path));
  return err;
}

int Recorder::Unlink(const std::string& path) {
  int err = inner_.Unlink(path);
  if (err == 0 && !Rel(path).empty()) Log(Op::kUnlink, Rel(path));
  return err;
}

int Recorder::Rename(const std::string& from, const std::string& to, bool replace) {
  int err = inner_.Rename(from, to, replace);
  if (err == 0 && !Rel(from).empty()) Log(Op::kRename, Rel(from), Rel(to));
  return err;
}

int Recorder::Fsync(int fd) {
  int err = inner_.Fsync(fd);
  auto it = open_.find(fd);
  if (err == 0 && it != open_.end() && !it->second.path.empty()) Log(Op::kFsync, it->second.path);
  return err;
}

int Recorder::SyncDir(const std::string& dir) {
  int err = inner_.SyncDir(dir);
  if (err == 0) Log(Op::kDirSync, dir == root_ ? "" : Rel(dir));
  return err;
}

int Recorder::SyncFs(const std::string& path) {
  int err = inner_.SyncFs(path);
  if (err == 0) Log(Op::kSyncFs, Rel(path));
  return err;
}

Tree ReadTree(const std::string& root) {
  namespace fs = std::filesystem;
  Tree t;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
       ++it) {
    std::string rel = it->path().string().substr(root.size() + 1);
    // Must come first: is_directory and is_regular_file follow links, so a link would be recorded
    // as its target.
    if (it->is_symlink()) continue;
    if (it->is_directory()) {
      t.dirs.push_back(rel);
    } else if (it->is_regular_file()) {
      std::ifstream in(it->path(), std::ios::binary);
      t.files[rel] = std::make_shared<const std::string>(std::istreambuf_iterator<char>(in),
                                                         std::istreambuf_iterator<char>());
    }
  }
  return t;
}

// --- the model --------------------------------------------------------------------

namespace {

struct DataOp {
  bool truncate = false;
  int64_t offset = 0;  // the write's place, or the new size
  std::string data;
};
DataOp Cut(int64_t size) {
  DataOp d;
  d.truncate = true;
  d.offset = size;
  return d;
}
DataOp Put(int64_t offset, const std::string& data) {
  DataOp d;
  d.offset = offset;
  d.data = data;
  return d;
}
// The string grows first, since replace needs an offset within it, and a gap is filled with zero
// bytes. "abcdef" with "XYZ" put at 4 grows to 7 and becomes "abcdXYZ".
void Apply(std::string& content, const DataOp& d) {
  if (d.truncate) {
    content.resize(static_cast<size_t>(d.offset));
    return;
  }
  size_t end = static_cast<size_t>(d.offset) + d.data.size();
  if (content.size() < end) content.resize(end, '\0');
  content.replace(static_cast<size_t>(d.offset), d.data.size(), d.data);
}

// One change of one directory, which a crash keeps or loses whole. A rename within a directory
// sets both names, so no crash state lacks the old and the new name at once.
struct DirOp {
  std::string from;  // removed ("" for none)
  std::string to;    // added ("" for none)
  int inode = -1;
};
void Apply(std::map<std::string, int>& entries, const DirOp& d) {
  if (!d.from.empty()) entries.erase(d.from);
  if (!d.to.empty()) entries[d.to] = d.inode;
}

// The current state is the durable one with all pending changes applied in order; whoever changes
// one must keep this true. A file's name belongs to its directory's entries, so content and name
// become durable separately.
struct Inode {
  bool dir = false;
  std::string durable, current;
  std::vector<DataOp> pending;
  std::map<std::string, int> durable_entries, entries;
  std::vector<DirOp> pending_dir;
};

// "a/b/c" gives "a/b" and "c"; "c" gives "" and "c", the empty parent being the root.
std::pair<std::string, std::string> Split(const std::string& rel) {
  size_t slash = rel.rfind('/');
  if (slash == std::string::npos) return {"", rel};
  return {rel.substr(0, slash), rel.substr(slash + 1)};
}

class Model {
 public:
  explicit Model(const Tree& before) {
    // The root must be inode 0: Find starts there and returns it for an empty path, and Build
    // walks from it.
    New(true);  // the root
    std::vector<std::string> dirs = before.dirs;
    std::sort(dirs.begin(), dirs.end());  // parents first
    for (const std::string& d : dirs) {
      auto [parent, name] = Split(d);
      // The parent must already be in the tree, so each directory on the way to an entry has to be
      // listed in before.dirs.
      int p = Find(parent);
      int n = New(true);
      inodes_[static_cast<size_t>(p)].entries[name] = n;
      inodes_[static_cast<size_t>(p)].durable_entries[name] = n;
    }
    for (const auto& [path, content] : before.files) {
      auto [parent, name] = Split(path);
      int p = Find(parent);
      int n = New(false);
      // The tree from before the run counts as fully on disk: durable equals current and nothing
      // is pending.
      inodes_[static_cast<size_t>(n)].durable = inodes_[static_cast<size_t>(n)].current = *content;
      inodes_[static_cast<size_t>(p)].entries[name] = n;
      inodes_[static_cast<size_t>(p)].durable_entries[name] = n;
    }
  }

  // "" or why the op does not fit the tree.
  std::string Apply(const Op& op) {
    auto [parent, name] = Split(op.path);
    switch (op.kind) {
      case Op::kCreate: {
        int p = Find(parent);
        if (p < 0) return "create in a missing directory";
        Inode& dir = At(p);
        auto it = dir.entries.find(name);
        // An existing file keeps its inode and its entry; creating it again is a pending cut to
        // size 0, so a crash can still bring the old content back.
        if (it != dir.entries.end()) return Data(it->second, Cut(0));
        // New may move the inodes in memory, so the reference dir must not be used after it;
        // Entries takes the index and looks the directory up afresh.
        int n = New(false);
        return Entries(p, {"", name, n});
      }
      case Op::kWrite: return Data(Find(op.path), Put(op.offset, op.data));
      case Op::kTruncate: return Data(Find(op.path), Cut(op.offset));
      case Op::kMkdir: {
        int p = Find(parent);
        if (p < 0) return "mkdir in a missing directory";
        return Entries(p, {"", name, New(true)});
      }
      case Op::kUnlink: {
        int p = Find(parent);
        if (p < 0 || !At(p).entries.count(name)) return "unlink of a missing entry";
        // The inode stays in the list with its data, because a crash that loses the unlink shows
        // the file again.
        return Entries(p, {name, "", -1});
      }
      case Op::kRename: {
        auto [to_parent, to_name] = Split(op.to);
        int p = Find(parent), q = Find(to_parent), n = Find(op.path);
        if (p < 0 || q < 0 || n < 0) return "rename of a missing entry";
        if (p == q) return Entries(p, {name, to_name, n});
        // Across directories: each directory keeps its own change.
        std::string e = Entries(q, {"", to_name, n});
        return e.empty() ? Entries(p, {name, "", -1}) : e;
      }
      case Op::kFsync: {
        int n = Find(op.path);
        if (n < 0) return "fsync of a missing file";
        // Makes the content durable but not the name: a new file that is fsynced can still be
        // missing after a crash until its directory is synced.
        At(n).durable = At(n).current;
        At(n).pending.clear();
        return "";
      }
      case Op::kDirSync: {
        int n = Find(op.path);
        if (n < 0 || !At(n).dir) return "dirsync of a missing directory";
        // Covers this directory's own entries, not the content of its files or the entries of its
        // subdirectories.
        At(n).durable_entries = At(n).entries;
        At(n).pending_dir.clear();
        return "";
      }
      case Op::kSyncFs:
        // The op's path plays no part here; the whole tree becomes durable.
        for (Inode& i : inodes_) {
          i.durable = i.current;
          i.pending.clear();
          i.durable_entries = i.entries;
          i.pending_dir.clear();
        }
        return "";
    }
    return "unknown op";
  }

  // The objects with changes that a crash may lose, and how many choices each has.
  struct Choice {
    // The choice is how many pending changes survive, counted from the oldest. Changes to one
    // object are thus lost from the newest back, while different objects are independent: a file
    // with 2 pending writes and a directory with 1 pending entry give 3 * 2 = 6 states.
    int inode;
    bool dir;
    size_t count;  // choices 0..count, count being the fullest
  };
  std::vector<Choice> Choices() const {
    std::vector<Choice> out;
    for (size_t i = 0; i < inodes_.size(); ++i) {
      const Inode& n = inodes_[i];
      if (!n.pending_dir.empty()) out.push_back({static_cast<int>(i), true, n.pending_dir.size()});
      if (!n.pending.empty()) out.push_back({static_cast<int>(i), false, n.pending.size()});
    }
    return out;
  }

  // The tree with choice pick[i] for Choices()[i] (and everything else at
  // its durable state, which is also its current one).
  Tree Build(const std::vector<Choice>& choices, const std::vector<size_t>& pick) {
    // Objects missing from these maps are built with 0 pending changes. Picks match choices by
    // position, so both must come from the same crash point.
    std::map<int, size_t> dir_pick, file_pick;
    for (size_t i = 0; i < choices.size(); ++i)
      (choices[i].dir ? dir_pick : file_pick)[choices[i].inode] = pick[i];
    Tree t;
    Walk(0, "", dir_pick, file_pick, t);
    return t;
  }

 private:
  Inode& At(int n) { return inodes_[static_cast<size_t>(n)]; }
  int New(bool dir) {
    inodes_.emplace_back();
    inodes_.back().dir = dir;
    return static_cast<int>(inodes_.size() - 1);
  }
  // Looks the path up in the current entries, not the durable ones, and returns -1 when a part is
  // missing. A file has no entries, so a path leading through one fails too.
  int Find(const std::string& rel) {
    int n = 0;
    size_t from = 0;
    while (from < rel.size()) {
      size_t end = rel.find('/', from);
      if (end == std::string::npos) end = rel.size();
      auto& e = At(n).entries;
      auto it = e.find(rel.substr(from, end - from));
      if (it == e.end()) return -1;
      n = it->second;
      from = end + 1;
    }
    return n;
  }
  std::string Data(int n, DataOp d) {
    if (n < 0 || At(n).dir) return "data written to a missing file";
    // Qualified, because the member Apply hides the free functions of that name.
    crash::Apply(At(n).current, d);
    At(n).pending.push_back(std::move(d));
    return "";
  }
  std::string Entries(int p, DirOp d) {
    crash::Apply(At(p).entries, d);
    At(p).pending_dir.push_back(std::move(d));
    return "";
  }
  void Walk(int n, const std::string& path, const std::map<int, size_t>& dir_pick,
            const std::map<int, size_t>& file_pick, Tree& t) {
    const Inode& dir = inodes_[static_cast<size_t>(n)];
    std::map<std::string, int> entries = dir.durable_entries;
    auto dp = dir_pick.find(n);
    size_t keep = dp == dir_pick.end() ? 0 : dp->second;
    // A subdirectory whose entry is lost here is not walked, so everything below it is missing
    // from the tree as well.
    for (size_t i = 0; i < keep; ++i) crash::Apply(entries, dir.pending_dir[i]);
    for (const auto& [name, child] : entries) {
      std::string p = path.empty() ? name : path + "/" + name;
      const Inode& c = inodes_[static_cast<size_t>(child)];
      if (c.dir) {
        t.dirs.push_back(p);
        Walk(child, p, dir_pick, file_pick, t);
        continue;
      }
      auto fp = file_pick.find(child);
      size_t k = fp == file_pick.end() ? 0 : fp->second;
      t.files[p] = Content(child, k);
    }
  }
  // The content of a file with its first k pending changes; kept for the
  // crash point, as most states share them.
  std::shared_ptr<const std::string> Content(int n, size_t k) {
    auto key = std::make_pair(n, k);
    auto it = cache_.find(key);
    if (it != cache_.end()) return it->second;
    const Inode& f = inodes_[static_cast<size_t>(n)];
    std::string s = f.durable;
    // With "abcd" durable and a cut to 0 and a write of "x" pending, k = 0 gives "abcd", k = 1
    // gives an empty file and k = 2 gives "x".
    for (size_t i = 0; i < k; ++i) crash::Apply(s, f.pending[i]);
    return cache_[key] = std::make_shared<const std::string>(std::move(s));
  }

 public:
  // Must be called after each op: an fsync changes the durable content, so the same inode and k
  // then stand for other bytes.
  void NewPoint() { cache_.clear(); }

 private:
  std::vector<Inode> inodes_;
  std::map<std::pair<int, size_t>, std::shared_ptr<const std::string>> cache_;
};

const char* KindName(Op::Kind k) {
  // Indexed by the value of Op::Kind, so the names must stay in the order of that enum.
  static const char* const names[] = {"create", "write", "truncate", "mkdir", "unlink",
                                      "rename", "fsync", "dirsync",  "syncfs"};
  return names[k];
}

}  // namespace

Counts Explore(const Tree& before, const std::vector<Op>& ops,
               const std::function<std::string(const Tree&)>& check,
               std::vector<std::string>& problems, size_t max_product) {
  Model model(before);
  Counts counts;
  std::set<std::string> seen;
  // Point 0 is the tree before any op and point i the one after ops[i - 1], so there is one point
  // more than there are ops.
  for (size_t point = 0; point <= ops.size(); ++point) {
    if (point > 0) {
      std::string e = model.Apply(ops[point - 1]);
      if (!e.empty()) {
        // An op that does not fit means the log and the tree disagree, so later states would mean
        // nothing and the exploration ends here.
        problems.push_back("op " + std::to_string(point) + ": " + e + ": " + ops[point - 1].path);
        return counts;
      }
    }
    model.NewPoint();
    ++counts.points;
    const auto choices = model.Choices();
    std::vector<size_t> fullest(choices.size());
    size_t product = 1;
    for (size_t i = 0; i < choices.size(); ++i) {
      fullest[i] = choices[i].count;
      // Once above the limit the product is left alone, so many choices do not drive it further
      // up: with a limit of 10, counts 2, 3 and 4 give 3, then 12, and it stays 12.
      product = product > max_product ? product : product * (choices[i].count + 1);
    }
    auto one = [&](const std::vector<size_t>& pick) {
      ++counts.states;
      std::string e = check(model.Build(choices, pick));
      // A message is reported once, at the first crash point that shows it, however many states
      // repeat it. The list stops growing here at 20 entries, including those the caller passed
      // in, but states are still checked and counted.
      if (e.empty() || !seen.insert(e).second || problems.size() >= 20) return;
      std::string at = point == 0
                           ? std::string("before the run")
                           : std::string("after ") + KindName(ops[point - 1].kind) + " " +
                                 ops[point - 1].path +
                                 (ops[point - 1].to.empty() ? "" : " -> " + ops[point - 1].to);
      problems.push_back("crash " + at + " (point " + std::to_string(point) + "): " + e);
    };
    if (product <= max_product) {
      ++counts.full;
      std::vector<size_t> pick(choices.size(), 0);
      // Counts through the picks like an odometer, first position fastest: counts 1 and 2 give 00,
      // 10, 01, 11, 02, 12. Without choices the empty pick is checked once and the loop ends.
      for (;;) {
        one(pick);
        size_t i = 0;
        while (i < pick.size() && pick[i] == choices[i].count) pick[i++] = 0;
        if (i == pick.size()) break;
        ++pick[i];
      }
      continue;
    }
    // Too many: everything at its fullest but one directory and one file.
    one(fullest);
    for (size_t d = 0; d < choices.size(); ++d) {
      // Starting at d visits each pair once, and f == d stands for lowering one object alone. With
      // a directory of count 1 and files of counts 2 and 3, this gives 1 fullest, 1 + 2 + 3 single
      // and 1 * 2 + 1 * 3 paired states, 12 instead of 24.
      for (size_t f = d; f < choices.size(); ++f) {
        if (f != d && choices[d].dir == choices[f].dir) continue;
        // Stops below count, since the fullest value is already covered by the state checked first
        // and by the single steps.
        for (size_t a = 0; a < choices[d].count; ++a) {
          std::vector<size_t> pick = fullest;
          pick[d] = a;
          if (f == d) {
            one(pick);
            continue;
          }
          for (size_t b = 0; b < choices[f].count; ++b) {
            pick[f] = b;
            one(pick);
          }
        }
      }
    }
  }
  return counts;
}

}  // namespace crash
