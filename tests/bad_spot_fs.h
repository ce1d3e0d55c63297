// A host with a bad spot in one file: reads and kernel copies of it stop
// short where they would cross the spot, and the call that starts there
// fails, as a disk with an unreadable sector behaves. Unlike a failure of
// the nth call, the spot is where it is however many calls reach it, so
// copies made in different steps meet it at the same byte.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <map>
#include <string>

#include "platform/host/hostfs.h"

namespace qitest {

class BadSpotFs : public host::ForwardingHostFs {
 public:
  using ForwardingHostFs::ForwardingHostFs;

  // The file whose host path ends in "/" + `name` goes bad at byte `at`
  // with `err`: `times` calls fail there (then it reads again), -1 for
  // every call.
  void Spot(const std::string& name, int64_t at, int err, int times = -1) {
    name_ = "/";
    name_ += name;
    at_ = at;
    err_ = err;
    times_ = times;
  }
  void Heal() { name_.clear(); }

  int Open(const std::string& path, host::OpenMode mode, int& fd) override {
    int err = inner_.Open(path, mode, fd);
    if (err == 0) paths_[fd] = path;
    return err;
  }
  int Close(int fd) override {
    paths_.erase(fd);
    return inner_.Close(fd);
  }
  int Read(int fd, void* buf, size_t count, size_t& done) override {
    done = 0;
    if (int err = Meet(fd, count)) return err;
    return inner_.Read(fd, buf, count, done);
  }
  int CopyRange(int fd_in, int fd_out, size_t count, size_t& done) override {
    done = 0;
    if (int err = Meet(fd_in, count)) return err;
    return inner_.CopyRange(fd_in, fd_out, count, done);
  }

 private:
  // Cuts `count` at the spot; the error when the call starts on it.
  int Meet(int fd, size_t& count) {
    if (name_.empty() || times_ == 0) return 0;
    auto it = paths_.find(fd);
    const std::string& p = it == paths_.end() ? std::string() : it->second;
    if (p.size() < name_.size() || p.compare(p.size() - name_.size(), name_.size(), name_) != 0)
      return 0;
    const int64_t pos = ::lseek(fd, 0, SEEK_CUR);
    if (pos == at_) {
      if (times_ > 0) --times_;
      return err_;
    }
    if (pos < at_ && pos + static_cast<int64_t>(count) > at_)
      count = static_cast<size_t>(at_ - pos);
    return 0;
  }

  std::map<int, std::string> paths_;
  std::string name_;
  int64_t at_ = 0;
  int err_ = 0;
  int times_ = -1;
};

}  // namespace qitest
