// The HIMEM.SYS search and copy: a depth-first walk over drive C: in
// directory order, and the copy of the first HIMEM.SYS it meets into
// HimemDestDir.
//
// The walk must stay finite and end where it began, whatever the host tree
// looks like:
// - a subdirectory that cannot be entered (gone meanwhile, or deeper than the
//   63 characters a DOS current directory can hold) is passed over, and the
//   walk changes back up only from a directory it did enter;
// - a directory that DOS sees through a host symbolic link inside the drive
//   is walked in its turn like any other, as every DOS call sees it. The DOS
//   layer hides the links that lead out of the drive or back to a directory
//   on the way down (a loop), so a chain of links ends where it would come
//   back, and the 63 characters of a DOS current directory end every path:
//   links fanning out can make the walk see a directory more than once, but
//   never without end.
#include <string>

#include "installer/globals.h"
#include "installer/messages.h"
#include "installer/screen.h"
#include "installer/startup/startup.h"
#include "platform/console/console.h"
#include "platform/dos/dos.h"
#include "platform/dos/replace.h"

namespace installer {
namespace {

// The copy goes through the whole of CopyBuffer at a time.
constexpr uint16_t kChunk = static_cast<uint16_t>(kCopyBufferSize);

// HIMEM.SYS as the walk opened it; open only until CopyFoundHimem closes it.
dos::File HimemSourceFile;

}  // namespace

void FetchHimem() {
  console::TheConsole().Window(1, 1, 80, 25);
  ShowStatus(MsgText(MsgLookingForHimem));
  dos::ChDir("C:\\");
  dos::IOResult();
  HimemFound = false;
  SearchHimem();
  // The walk ends in C:\ by itself; this also holds when the tree changed
  // under it and it had to stop short.
  dos::ChDir("C:\\");
  dos::IOResult();
  dos::ChDir(SourceDir);
  dos::IOResult();
}

void SearchHimem() {
  const Str255 dir = dos::GetDir(0);
  dos::IOResult();
  ShowStatus(dir, 2);

  dos::SetFileMode(0);
  dos::Reset(HimemSourceFile, "HIMEM.SYS");
  if (dos::IOResult() == 0) {
    CopyFoundHimem();
    HimemFound = true;
    return;
  }

  dos::SearchRec rec;
  // Only the names and the directory bit are looked at.
  uint16_t found = dos::FindFirst("*.*", dos::kAnyFile, rec, dos::SearchFields::kNamesAndKinds);
  while (found == 0 && !HimemFound) {
    if ((rec.attr & dos::kDirectory) != 0 && !rec.name.empty() && rec.name[0] != '.') {
      // A name that is no directory to change into (gone meanwhile, too
      // deep for DOS) is passed over.
      dos::ChDir(rec.name);
      if (dos::IOResult() == 0) {
        SearchHimem();
        dos::ChDir("..");
        dos::IOResult();
        // Back where this level began, or the tree changed under the walk
        // (a directory removed on the host): then this level ends, and so
        // does every level above it, instead of walking the wrong place.
        if (!(dos::GetDir(0) == dir.str())) return;
      }
    }
    found = dos::FindNext(rec);
  }
}

void CopyFoundHimem() {
  ShowStatus(MsgText(MsgCopyHimemTo) + HimemDestDir);
  const std::string dest = HimemDestDir + "\\HIMEM.SYS";

  dos::SetFileMode(2);
  // A HIMEM.SYS that an earlier run left in the destination is met first by
  // a later walk; cutting it to copy it onto itself would lose it.
  // The copy goes to a scratch file beside it and takes the place of the
  // destination only once whole and on the disk, so a failed read, a full
  // disk or a power cut neither leaves half a driver behind nor cuts one
  // that an earlier run left there.
  dos::Replacement out;
  if (!dos::SameEntry("HIMEM.SYS", dest) && out.Begin(dest) == 0) {
    bool good = true;
    uint16_t got = 0;
    do {
      got = dos::BlockRead(HimemSourceFile, CopyBuffer, kChunk);
      // A failed read would fail again at the same place for ever.
      if (dos::IOResult() != 0) {
        good = false;
        break;
      }
      uint16_t put = dos::BlockWrite(out.file(), CopyBuffer, got);
      if (dos::IOResult() != 0 || put != got) {
        good = false;
        break;
      }
      // A read that brings nothing before the end would repeat as well.
    } while (got > 0 && !dos::Eof(HimemSourceFile));
    dos::IOResult();
    if (good)
      out.Commit();
    else
      out.Abandon();  // in place, or gone
  }
  dos::Close(HimemSourceFile);
  dos::IOResult();

  ShowStatus("");
}

}  // namespace installer
