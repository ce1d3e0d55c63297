// FILES.LST: how each line is read, and the list of files it names.
#include <algorithm>
#include <string>
#include <string_view>

#include "installer/globals.h"
#include "installer/install/install_impl.h"
#include "platform/dos/dos.h"
#include "platform/dos/dospath.h"

namespace installer::install {

LineKind ClassifyLine(std::string_view line, std::string& path) {
  path.clear();
  // After SourceDir or TargetDir a drive is no part of a valid path: DOS
  // finds nothing there and makes nothing.
  if (line.find(':') != std::string_view::npos) return LineKind::kNothing;
  const bool subdir = !line.empty() && line.back() == '\\';
  bool wild_dir = false;
  for (size_t from = 0; from <= line.size();) {
    size_t end = std::min(line.find('\\', from), line.size());
    std::string_view part = line.substr(from, end - from);
    from = end + 1;
    // Every part of a subdirectory line, and all but the last of a pattern,
    // names a directory: DOS finds nothing below one with wildcards.
    if ((subdir || end < line.size()) && dos::HasWildcard(part)) wild_dir = true;
    if (part.empty() || part == ".") continue;
    // A step up would reach files outside the source directory, and the
    // same text after TargetDir would write outside the target.
    if (DotsOnly(part)) return LineKind::kRefused;
    if (!path.empty()) path += '\\';
    path += part;
  }
  if (wild_dir) path.clear();
  if (path.empty()) return LineKind::kNothing;
  return subdir ? LineKind::kSubdir : LineKind::kPattern;
}

namespace {

// Adds every file the pattern `path` finds to the list.
void ListPattern(const std::string& path, CopyList& list) {
  // The entry is the file's path below the source as the copy uses
  // it, and as the file line shows it.
  const size_t cut = path.rfind('\\');
  const std::string prefix = cut == std::string::npos ? "" : path.substr(0, cut + 1);
  dos::SearchRec rec;
  uint16_t err = dos::FindFirst(path, dos::kAnyFile, rec);
  int files = 0;
  for (; err == 0; err = dos::FindNext(rec)) {
    if (rec.attr & (dos::kDirectory | dos::kVolumeId)) continue;
    ++files;
    std::string entry = prefix + rec.name;
    // Nothing goes beyond the table, and an entry is never stored cut
    // (it would name another file): either leaves the list short.
    if (list.count == kMaxFiles) {
      list.Short("FILES.LST names more than " + std::to_string(kMaxFiles) + " files");
      continue;
    }
    if (entry.size() > kMaxEntry) {
      list.Short("FILES.LST names " + entry + ", longer than " + std::to_string(kMaxEntry) +
                 " characters");
      continue;
    }
    ++list.count;
    list.total_size += rec.size;
    list.size[list.count] = rec.size;
    list.entry[list.count] = entry;
  }
  // No file of that name, no such directory, none left: the line is
  // done. Any other end (a directory the disk cannot read) leaves
  // files unlisted that may well be there.
  if (err != dos::kNoMoreFiles && err != dos::kFileNotFound && err != dos::kPathNotFound)
    list.Short("cannot search " + path + ": " + dos::ErrorText(err));
  // A name that finds nothing adds nothing, as on DOS; the first is
  // kept to say why a list installs no file at all.
  else if (files == 0 && list.missing.empty())
    list.missing = path;
  dos::IOResult();
}

}  // namespace

bool ReadCopyList(CopyList& list) {
  list = CopyList{};
  dos::Text lst;
  // A list saved by a Linux tool ends its lines with LF alone; read by the
  // DOS rule it would be one line that names nothing.
  dos::Reset(lst, "FILES.LST", dos::LineEnds::kCrOrLf);
  if (const uint16_t err = dos::IOResult()) {
    list.why =
        err == dos::kFileNotFound || err == dos::kPathNotFound
            ? "FILES.LST not found in " + SourceDir.str()
            : "FILES.LST cannot be opened in " + SourceDir.str() + ": " + dos::ErrorText(err);
    return false;
  }
  // The test follows each line: even an empty file gives one (empty) line.
  do {
    std::string line = dos::UpperAscii(dos::ReadLn(lst, 255));
    // A read that fails ends the text: the rest of the list is unknown, so
    // what was read cannot make a complete installation.
    if (const uint16_t err = dos::IOResult())
      list.Short("FILES.LST cannot be read: " + dos::ErrorText(err));
    // DOS takes "/" for "\" in a path: "../X" must be refused as "..\X" is,
    // and "./X" and "/X" read as ".\X" and "\X" are.
    std::replace(line.begin(), line.end(), '/', '\\');
    std::string path;
    switch (ClassifyLine(line, path)) {
      case LineKind::kNothing: break;
      case LineKind::kRefused:
        list.Short("FILES.LST names " + line + ", outside the distribution's directory");
        break;
      case LineKind::kSubdir:
        // Only this level is made; its parent needs a line of its own first.
        // A pattern ending in "\" finds nothing, so no search follows.
        dos::MkDir(TargetDir + path);
        dos::IOResult();
        break;
      case LineKind::kPattern: ListPattern(path, list); break;
    }
  } while (!dos::Eof(lst));
  // The end test reads ahead: when that read fails, the end is not known.
  if (const uint16_t err = dos::IOResult())
    list.Short("FILES.LST cannot be read: " + dos::ErrorText(err));
  dos::Close(lst);
  dos::IOResult();
  return true;
}

}  // namespace installer::install
