// The locks a disk image gets while it is attached: the ones QEMU's raw
// file driver (block/file-posix.c) takes on an image it has open, so that
// the emulator and we keep off each other's image.
//
// QEMU names four permissions an opening can hold, bit i of a mask:
// consistent read (0), write (1), unchanged write (2) and resize (3). For
// each permission it holds it takes a shared lock on byte 100 + i, and for
// each one it does not let others hold, a shared lock on byte 200 + i. An
// opening that wants permission i first checks that no other opening
// locks byte 200 + i (someone forbids it), and for each permission it
// forbids, that none locks byte 100 + i (someone holds it); it checks by
// asking whether an exclusive lock on the byte would be granted. The
// locks are open-file-description locks (F_OFD_SETLK), which belong to the
// opening and conflict between two openings in one process as well.
//
// Our writer holds all four and shares consistent reads alone; our reader
// holds consistent read and forbids writes. So a QEMU that writes the
// image (qemu-io, qemu-nbd, a running emulator) keeps us out, and we keep
// it out. Like QEMU, we take our bytes before the check, so that two
// openings racing each other cannot both pass it.
#include <fcntl.h>

#include <cerrno>
#include <cstdint>

#include "platform/host/hostfs.h"

namespace host {
namespace {

constexpr off_t kHeldBase = 100;       // a byte per permission held
constexpr off_t kForbiddenBase = 200;  // a byte per permission not shared
constexpr int kPermissions = 4;

constexpr unsigned kConsistentRead = 1u << 0;
constexpr unsigned kWrite = 1u << 1;
constexpr unsigned kWriteUnchanged = 1u << 2;
constexpr unsigned kResize = 1u << 3;
constexpr unsigned kAll = kConsistentRead | kWrite | kWriteUnchanged | kResize;

struct Permissions {
  unsigned held;
  unsigned shared;
};
constexpr Permissions kWriter = {kAll, kConsistentRead};
constexpr Permissions kReader = {kConsistentRead, kAll & ~kWrite};

int Fcntl(int fd, int cmd, struct flock& fl) {
  int r;
  do {
    r = ::fcntl(fd, cmd, &fl);
  } while (r < 0 && errno == EINTR);
  return r < 0 ? errno : 0;
}

// Sets byte `at` to `type` (F_RDLCK or F_UNLCK) for this opening.
int SetByte(int fd, off_t at, short type) {
  struct flock fl = {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = at;
  fl.l_len = 1;
  return Fcntl(fd, F_OFD_SETLK, fl);
}

// Whether another opening holds a lock on byte `at`: EAGAIN then, as a
// refused lock would answer.
int TestByte(int fd, off_t at) {
  struct flock fl = {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = at;
  fl.l_len = 1;
  if (int err = Fcntl(fd, F_OFD_GETLK, fl)) return err;
  return fl.l_type == F_UNLCK ? 0 : EAGAIN;
}

// Takes the bytes of `p` and drops the other ones of ours.
int Apply(int fd, Permissions p) {
  for (int i = 0; i < kPermissions; ++i) {
    unsigned bit = 1u << i;
    if (int err = SetByte(fd, kHeldBase + i, (p.held & bit) ? F_RDLCK : F_UNLCK)) return err;
    if (int err = SetByte(fd, kForbiddenBase + i, (p.shared & bit) ? F_UNLCK : F_RDLCK)) return err;
  }
  return 0;
}

int Check(int fd, Permissions p) {
  for (int i = 0; i < kPermissions; ++i) {
    unsigned bit = 1u << i;
    if (p.held & bit)
      if (int err = TestByte(fd, kForbiddenBase + i)) return err;
    if (!(p.shared & bit))
      if (int err = TestByte(fd, kHeldBase + i)) return err;
  }
  return 0;
}

int DropAll(int fd) {
  int first = 0;
  for (int i = 0; i < kPermissions; ++i)
    for (off_t base : {kHeldBase, kForbiddenBase})
      if (int err = SetByte(fd, base + i, F_UNLCK); err != 0 && first == 0) first = err;
  return first;
}

}  // namespace

int PosixHostFs::LockImage(int fd, bool take, bool write) {
  if (!take) return DropAll(fd);
  Permissions p = write ? kWriter : kReader;
  int err = Apply(fd, p);
  if (err == 0) err = Check(fd, p);
  if (err == EACCES) err = EAGAIN;  // a conflicting lock, as some systems answer it
  if (err != 0) DropAll(fd);
  return err;
}

}  // namespace host
