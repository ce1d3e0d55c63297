// The DOS layer: the services a DOS program of the installer's time asks of
// its operating system (drives and directories, byte and text files,
// directory searches, the environment, program execution, the country
// query, the display page), given on top of the host: drives are host
// directories, every DOS path is resolved in DOS terms (drive, current
// directory, ".", "..", 8.3 parts) and looked up on the host one part at a
// time, case-insensitively, and nothing outside a drive's directory is ever
// reached. A drive may also be a FAT volume in a disk image file, which the
// image layer presents as a tree of host-style paths. All host access goes
// through a HostFs, so tests can make any host call fail.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/exit.h"
#include "platform/dos/errors.h"

namespace host {
class HostFs;
}  // namespace host
namespace image {
class ImageFs;
}  // namespace image

namespace dos {

using host::HostFs;

// Attribute bits.
enum : uint8_t {
  kReadOnly = 0x01,
  kHidden = 0x02,
  kSystem = 0x04,
  kVolumeId = 0x08,
  kDirectory = 0x10,
  kArchive = 0x20,
  kAnyFile = 0x3F,
};

// A byte file (record size 1) or a text file variable. Both stand for an entry
// of the system's table of open files; -1 when closed.
struct File {
  int handle = -1;
};
struct Text {
  int handle = -1;
};

// The mark of a scratch file in use (see System::CreateScratch): an
// exclusive lock on the file, held by a host descriptor of its own, so that
// it outlasts the close of the file's handle until the file has taken its
// final name. Released when it goes.
class ScratchHold {
 public:
  ScratchHold() = default;
  ~ScratchHold() { Release(); }
  ScratchHold(const ScratchHold&) = delete;
  ScratchHold& operator=(const ScratchHold&) = delete;
  void Release();
  bool Holds() const { return fd_ >= 0; }

 private:
  friend class System;
  HostFs* fs_ = nullptr;
  int fd_ = -1;
};

// What ends a line of a text file opened for reading. DOS: CR, with one LF
// right after it skipped; a lone LF is an ordinary character. Files written
// by Linux tools end their lines with LF alone: read with kCrOrLf, a lone LF
// ends a line too. Either way a lone CR ends a line (old Mac files).
enum class LineEnds : uint8_t { kCr, kCrOrLf };

// One directory search. The search state lives here, not in a global, so
// searches can nest (the HIMEM.SYS walk) and interleave.
struct SearchRec {
  uint8_t attr = 0;
  uint32_t time = 0;  // packed DOS date (high word) and time (low word)
  int32_t size = 0;
  std::string name;  // "NAME.EXT", upper case; "." and ".." as themselves

  // Search state: the matching entries, taken in one pass over the host
  // directory at FindFirst, and the index of the next one to return.
  struct Entry {
    std::string name;
    uint8_t attr = 0;
    uint32_t time = 0;
    int32_t size = 0;
  };
  std::vector<Entry> entries;
  size_t next = 0;
};

// What a directory search reports of each entry. kAll: every field of the
// SearchRec. kNamesAndKinds, for callers that read only the name and whether
// an entry is a directory: attr is kDirectory or kArchive alone (no
// read-only bit), size and time stay 0, and the host is spared a stat of
// every entry. The entries, their order and the result codes are the same.
enum class SearchFields : uint8_t { kAll, kNamesAndKinds };

struct DriveConfig {
  char letter = 'C';     // 'A'..'Z'
  std::string host_dir;  // must exist: a directory, or a disk image file
  int64_t size = -1;     // capacity in bytes, -1 for none (a folder's only)
  bool readonly = false;
  // Not given by the user with --drive but made up by the program (the start
  // directory's drive, the default C: and A:): no host program on it is run.
  bool implicit = false;
  // Of an image: which partition holds the drive (0 the first FAT one;
  // 1-4 primary, 5 and up logical).
  int partition = 0;
};

// The result of resolving a DOS path.
struct Resolved {
  uint16_t error = kOk;   // a DOS code when the path cannot be resolved
  char drive = 0;         // 'A'..'Z'
  std::string dos_path;   // canonical, e.g. "C:\GAMES\Q2.EXE"; "C:\" for a root
  std::string host_path;  // the host path: existing parts under their host
                          // names; a missing last part under its upper-case name
  bool exists = false;
  bool is_dir = false;
  bool read_only = false;  // the host file has no owner write bit
  // A part of the path is a symbolic link on the host (one that stays on the
  // drive: the others are not seen at all) leading anywhere but to the entry
  // of the same DOS name beside it.
  bool linked = false;
};

class System {
 public:
  explicit System(HostFs& fs);
  ~System();
  System(const System&) = delete;
  System& operator=(const System&) = delete;

  HostFs& fs() { return fs_; }

  // --- setup ----------------------------------------------------------------
  // Maps a drive. Returns an empty string, or a message saying what is wrong
  // (letter in use, directory missing).
  std::string Mount(const DriveConfig& config);
  bool IsMapped(char letter) const;
  // When true, unmapped A: and B: answer kDriveNotReady instead of
  // kInvalidDrive.
  void SetFloppiesNotReady(bool on) { floppies_not_ready_ = on; }
  // Current drive and the current directory of a drive ("" for its root,
  // else "GAMES\Q2": no drive, no leading or trailing backslash).
  void SetCurrentDrive(char letter);
  void SetDriveDir(char letter, std::string dir);
  char CurrentDrive() const { return current_drive_; }
  // The host directory of a mapped drive's root ("" when unmapped); for a
  // drive on a disk image, the root of the image's tree ("image:C").
  std::string DriveHostRoot(char letter) const;
  // Of a drive on a disk image: the image file and the volume's byte offset
  // in it; false for a folder drive or an unmapped one.
  bool DriveImage(char letter, std::string& file, int64_t& offset) const;
  // Whether the drive is a CD image (a read-only CD-ROM drive).
  bool DriveIsCd(char letter) const;
  // Writes every change held for the disk images out (their files synced):
  // "" or what failed. The destructor does so as well, silently.
  std::string FlushImages();
  // Letters of the mapped drives with their host roots, in letter order.
  std::vector<std::pair<char, std::string>> MappedDrives() const;
  // Counts again the bytes held on the drives that have a capacity (after a
  // child program or anything else outside the layer changed their files).
  void RecountDrives();

  // --- result codes and modes -------------------------------------------
  // Each file and directory operation leaves a result code (kOk on success)
  // that IOResult reads once and clears. An unread failure has no effect on
  // later operations: the next operation leaves its own code.
  uint16_t IOResult();
  void SetResult(uint16_t code) { result_ = code; }
  void SetFileMode(uint8_t mode) { file_mode_ = mode; }
  uint8_t FileMode() const { return file_mode_; }

  // --- paths ----------------------------------------------------------------
  // Resolves a DOS path against the drives and current directories and looks
  // it up on the host. Wildcards are refused.
  Resolved Resolve(std::string_view path);
  // The full path of a name, as Pascal's FExpand: drive and current directory
  // added, "." and ".." resolved ("..' at a root is dropped), upper case, a
  // trailing backslash kept only when given. Existence is not checked.
  std::string FExpand(std::string_view path);
  // Searches `name` first as given, then in each directory of the semicolon
  // list; directories and volume labels do not count. Returns the first path
  // found, in the form it was tried (not expanded), or "".
  std::string FSearch(std::string_view name, std::string_view dir_list);
  // Whether two DOS paths name one existing file or directory on the host:
  // the same device and inode, however each is spelt and whatever hard or
  // symbolic links lead to it. False when either cannot be resolved or does
  // not exist. Leaves the result code alone.
  bool SameEntry(std::string_view a, std::string_view b);
  // The same for two paths resolved already (each is looked at again).
  bool SameEntry(const Resolved& a, const Resolved& b);

  // --- directories ------------------------------------------------------
  // The current directory of a drive (0: the current drive, 1: A:, ...):
  // "C:\" at the root, "C:\GAMES\Q2" below it.
  std::string GetDir(uint8_t drive = 0);
  // A leading "X:" makes drive X current (kInvalidDrive when it does not exist); then,
  // when more follows, that drive's directory changes (kPathNotFound when it fails).
  void ChDir(std::string_view path);
  void MkDir(std::string_view path);

  // --- directory search ---------------------------------------------------
  // Return kOk, or kFileNotFound, kPathNotFound, kNoMoreFiles (none left),
  // kInvalidDrive, kDriveNotReady as DOS does. kReadFault when the host
  // cannot read a directory of the search or the entries found in it (no
  // permission, an I/O error): that is no empty directory, and callers that
  // loop while the result is kOk stop as at kNoMoreFiles.
  uint16_t FindFirst(std::string_view pattern, uint8_t attr, SearchRec& rec,
                     SearchFields fields = SearchFields::kAll);
  uint16_t FindNext(SearchRec& rec);

  // --- byte files (record size 1) -------------------------------------------
  void Reset(File& f, std::string_view path);    // existing file, FileMode
  void Rewrite(File& f, std::string_view path);  // create or cut, read/write
  uint16_t BlockRead(File& f, void* buf, uint16_t count);
  uint16_t BlockWrite(File& f, const void* buf, uint16_t count);
  // BlockRead of up to `count` bytes from `from` followed by BlockWrite of
  // what came to `to`, with the same counts, positions, result code and
  // short writes at a drive's capacity, but copied inside the host's kernel
  // where it can; otherwise through `buf` (`count` bytes). Returns the bytes
  // written; `got` receives the bytes read. After a failed read nothing is
  // written.
  uint16_t BlockCopy(File& from, File& to, void* buf, uint16_t count, uint16_t& got);
  // What one BlockCopy gives: bytes read, bytes written, the result code.
  struct BlockStep {
    uint16_t got = 0, wrote = 0, code = kOk;
    bool operator==(const BlockStep&) const = default;
  };
  // Up to `blocks` BlockCopy calls of `count` bytes each, one after the
  // other, ending after the first block that fails (a code other than kOk) or
  // reads nothing: what each of them gives, in `steps` (room for `blocks`);
  // returns how many blocks were done, the result code that of the last.
  // Whole blocks are copied by one kernel copy of the run, so that it moves
  // in large aligned steps; a block cut short by a drive's capacity, a full
  // disk or a failure, and every block the kernel does not copy, comes out
  // with the counts and code its own BlockCopy would give.
  int BlockCopyRun(File& from, File& to, void* buf, uint16_t count, int blocks, BlockStep* steps);
  // Seek (Pascal): the file's position, in bytes from its start.
  void Seek(File& f, int64_t pos);
  // Truncate (Pascal): the file is cut at its position.
  void Truncate(File& f);
  bool Eof(File& f);
  int32_t FileSize(File& f);
  void Close(File& f);
  // Commit file (DOS function 68h): what was written to the open file, and
  // its size, reach the disk before the call returns. kOk, or the write error
  // code when the host cannot say they did.
  void Commit(File& f);
  void Erase(std::string_view path);
  // Renames a file (DOS function 56h): kOk; kFileNotFound or kPathNotFound
  // when `from` or the directory of `to` is not found; kAccessDenied when
  // `from` is a directory, when `to` names a directory, or when `to` exists
  // (unless `replace`); kNotSameDevice when `to` is on another drive;
  // kWriteProtected on a readonly drive. With `replace` an existing
  // `to` that a program could cut with Rewrite (a file, writable, not open in
  // the table) is replaced in one host step, so there is never a moment
  // without a file of that name: how a file is swapped for a new copy.
  void Rename(std::string_view from, std::string_view to, bool replace = false);

  // --- scratch files ------------------------------------------------------
  // A scratch file is named QI, six digits and .TMP, and lives beside the
  // file it is to replace until it takes that file's name (or goes).
  //
  // CreateScratch is Rewrite of a scratch file that is not there yet: it
  // makes the file, never cutting one that another run made meanwhile,
  // and marks it in use in `hold` for as long as the hold lasts.
  // kSharingViolation when the name was taken by another run at that
  // moment: the file made there, if any, is not this run's to remove, and
  // another name must be tried. On a host that cannot lock, the file is
  // made unmarked.
  void CreateScratch(File& f, std::string_view path, ScratchHold& hold);
  void CreateScratch(Text& t, std::string_view path, ScratchHold& hold);
  // Removes from the directory `dir` ("" for the current one) the scratch
  // files that runs which did not finish left behind: every regular file
  // whose host name is QI, six digits and .TMP in any case, that no run
  // marks in use and that is not read-only. Not a directory, a link or a
  // FIFO of that name; nothing on a readonly drive. Each file removed gets
  // a note ("removed C:\QUORVANE.CFG\QI004367.TMP, left by a run that did
  // not finish", the directory named as given). Leaves the result code
  // alone.
  void RemoveLeftScratch(std::string_view dir);

  // --- text files ---------------------------------------------------------
  // Opens an existing text file for reading; `ends` holds for every ReadLn
  // of this opening.
  void Reset(Text& t, std::string_view path, LineEnds ends = LineEnds::kCr);
  void Rewrite(Text& t, std::string_view path);
  // Opens an existing file for writing at its end, cut first at the first
  // Ctrl-Z within its last kAppendTail bytes (AppendEnd).
  void Append(Text& t, std::string_view path);
  // Reads a line of at most `max` characters; the rest of a longer line is
  // skipped. CR ends a line and one LF right after it is skipped; a lone LF is
  // an ordinary character unless the file was opened with LineEnds::kCrOrLf,
  // where it ends the line; Ctrl-Z ends the text.
  std::string ReadLn(Text& t, size_t max = 255);
  bool Eof(Text& t);  // at the end, or at a Ctrl-Z
  void Write(Text& t, std::string_view s);
  void WriteLn(Text& t, std::string_view s = {});  // s, then CR LF
  void Close(Text& t);
  void Commit(Text& t);

  // Host steps with no DOS function of their own, for writers that must
  // survive a power cut. SyncDir: the entries of the directory `dir` (files
  // made, renamed or deleted in it) reach the disk; SyncDrive: everything on
  // the host file system that holds the directory `dir`. kOk,
  // kPathNotFound or the write error code.
  void SyncDir(std::string_view dir);
  void SyncDrive(std::string_view dir);

  // Closes every open file (the program end).
  void CloseAll();

  // --- environment, programs, country, display ----------------------------
  void SetEnv(std::string name, std::string value);
  std::string GetEnv(std::string_view name) const;
  // Runs a program file with a command tail, when the user pointed at it:
  // on a drive given with --drive, in a directory of the DOS PATH, an ELF
  // file or a #! script with an execute bit. The result code is kOk when it
  // ran, else kFileNotFound, kAccessDenied (not where the user pointed),
  // kInvalidFormat (not a program the host can run) or kNotEnoughMemory. The interrupt vectors a
  // DOS program would take over need no swapping here.
  void Exec(std::string_view path, std::string_view tail);
  // Why programs were not run, and which scratch files were removed, one
  // line each, for the user to read once the screen is gone.
  const std::vector<std::string>& Notes() const { return notes_; }
  // The exit code of the last program run.
  int DosExitCode() const { return last_exit_code_; }
  // The country query (INT 21h 38h, current country): the code, or nothing
  // when the query fails. Fills `info` (34 bytes) when given.
  std::optional<uint16_t> Country(uint8_t* info = nullptr) const;
  void SetCountry(std::optional<uint16_t> code) { country_ = code; }
  // INT 10h 05h: the visible display page.
  void SetActivePage(uint8_t page);
  uint8_t ActivePage() const { return active_page_; }

  // Hooks of the host: what happens when the visible page leaves page 0
  // and comes back (the terminal is handed over and taken back).
  struct PageHooks {
    virtual ~PageHooks() = default;
    virtual void Suspend() = 0;
    virtual void Resume() = 0;
  };
  void SetPageHooks(PageHooks* hooks) { page_hooks_ = hooks; }

  // Several calls that make up one step of their own (a scratch file's name
  // found, held and the file made): while a CallGroup lasts, each directory they
  // look in is checked on the host once, as within one call. The layer's own
  // changes there are seen all the same; a change made outside is seen by
  // the first call after the step.
  class CallGroup {
   public:
    explicit CallGroup(System& sys);
    ~CallGroup();
    CallGroup(const CallGroup&) = delete;
    CallGroup& operator=(const CallGroup&) = delete;

   private:
    System& sys_;
    bool outer_;
  };

 private:
  struct Impl;
  std::string MountImage(const DriveConfig& config);
  // Every host call goes through it: the paths of image drives to their
  // volumes, the others to the host file system given.
  std::unique_ptr<image::ImageFs> images_;
  HostFs& fs_;
  std::unique_ptr<Impl> impl_;
  uint16_t result_ = kOk;
  uint8_t file_mode_ = 2;
  char current_drive_ = 'C';
  bool floppies_not_ready_ = false;
  std::vector<std::pair<std::string, std::string>> env_;
  int last_exit_code_ = 0;
  std::vector<std::string> notes_;
  std::optional<uint16_t> country_;
  uint8_t active_page_ = 0;
  PageHooks* page_hooks_ = nullptr;
};

// Where Append writes in a file of `size` bytes whose last bytes are `tail`
// (the last kAppendTail of them, or all of a shorter file): at the first
// Ctrl-Z among them, else at the end.
inline constexpr int64_t kAppendTail = 128;
int64_t AppendEnd(std::string_view tail, int64_t size);

// The one system of the program (set up by the program's entry or a test).
System& Sys();
void Install(System* system);

// The calls the installer's procedures make, on the installed system.
inline uint16_t IOResult() { return Sys().IOResult(); }
inline void SetFileMode(uint8_t m) { Sys().SetFileMode(m); }
inline std::string GetDir(uint8_t drive = 0) { return Sys().GetDir(drive); }
inline void ChDir(std::string_view p) { Sys().ChDir(p); }
inline void MkDir(std::string_view p) { Sys().MkDir(p); }
inline uint16_t FindFirst(std::string_view p, uint8_t a, SearchRec& r,
                          SearchFields f = SearchFields::kAll) {
  return Sys().FindFirst(p, a, r, f);
}
inline uint16_t FindNext(SearchRec& r) { return Sys().FindNext(r); }
inline void Reset(File& f, std::string_view p) { Sys().Reset(f, p); }
inline void Rewrite(File& f, std::string_view p) { Sys().Rewrite(f, p); }
inline uint16_t BlockRead(File& f, void* b, uint16_t n) { return Sys().BlockRead(f, b, n); }
inline uint16_t BlockWrite(File& f, const void* b, uint16_t n) { return Sys().BlockWrite(f, b, n); }
inline uint16_t BlockCopy(File& from, File& to, void* b, uint16_t n, uint16_t& got) {
  return Sys().BlockCopy(from, to, b, n, got);
}
using BlockStep = System::BlockStep;
inline int BlockCopyRun(File& from, File& to, void* b, uint16_t n, int blocks, BlockStep* steps) {
  return Sys().BlockCopyRun(from, to, b, n, blocks, steps);
}
inline void Seek(File& f, int64_t pos) { Sys().Seek(f, pos); }
inline void Truncate(File& f) { Sys().Truncate(f); }
inline bool Eof(File& f) { return Sys().Eof(f); }
inline int32_t FileSize(File& f) { return Sys().FileSize(f); }
inline void Close(File& f) { Sys().Close(f); }
inline void Commit(File& f) { Sys().Commit(f); }
inline void Erase(std::string_view p) { Sys().Erase(p); }
inline void Rename(std::string_view from, std::string_view to, bool replace = false) {
  Sys().Rename(from, to, replace);
}
inline void Reset(Text& t, std::string_view p, LineEnds ends = LineEnds::kCr) {
  Sys().Reset(t, p, ends);
}
inline void Rewrite(Text& t, std::string_view p) { Sys().Rewrite(t, p); }
inline void Append(Text& t, std::string_view p) { Sys().Append(t, p); }
inline std::string ReadLn(Text& t, size_t max = 255) { return Sys().ReadLn(t, max); }
inline bool Eof(Text& t) { return Sys().Eof(t); }
inline void Write(Text& t, std::string_view s) { Sys().Write(t, s); }
inline void WriteLn(Text& t, std::string_view s = {}) { Sys().WriteLn(t, s); }
inline void Close(Text& t) { Sys().Close(t); }
inline void Commit(Text& t) { Sys().Commit(t); }
inline void RemoveLeftScratch(std::string_view dir) { Sys().RemoveLeftScratch(dir); }
inline void SyncDir(std::string_view dir) { Sys().SyncDir(dir); }
inline void SyncDrive(std::string_view dir) { Sys().SyncDrive(dir); }
inline std::string GetEnv(std::string_view n) { return Sys().GetEnv(n); }
inline std::string FSearch(std::string_view n, std::string_view l) { return Sys().FSearch(n, l); }
inline std::string FExpand(std::string_view p) { return Sys().FExpand(p); }
inline bool SameEntry(std::string_view a, std::string_view b) { return Sys().SameEntry(a, b); }
inline void Exec(std::string_view p, std::string_view t) { Sys().Exec(p, t); }
inline void SetActivePage(uint8_t page) { Sys().SetActivePage(page); }

}  // namespace dos
