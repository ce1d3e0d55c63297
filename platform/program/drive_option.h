// The --drive option of both programs: "L=DIR[,size=N][,readonly]" for a
// host folder, "L=IMAGE[,partition=N][,readonly]" for a disk image file; and
// --conf FILE, the drives of a DOS emulator's configuration. Also the form
// of the options of both, "--NAME VALUE" or "--NAME=VALUE".
#pragma once

#include <map>
#include <string>
#include <vector>

#include "platform/dos/dos.h"

namespace program {

// Parses one --drive value into `out`. Returns an error message, or "".
// `usage` is set for a mistake in the value's form, and left alone when the
// folder or image cannot be used.
std::string ParseDrive(const std::string& value, dos::DriveConfig& out, bool& usage);

// Adds the drives that the mount and imgmount lines of FILE's [autoexec]
// section give to `drives`, which holds those of --drive: a letter given
// with --drive keeps that drive, and the file's line for it is passed over.
// Each drive taken from the file must be there as its line says (a folder
// for mount, an image file for imgmount), and the file must give a drive
// unless --drive does. `notes` get what the file's lines passed over, and
// `lines` the line ("--conf FILE: line 3:") that gave each of its letters.
// The error and the notes start with "--conf FILE"; returns the error, or "".
std::string TakeConfDrives(const std::string& file, std::vector<dos::DriveConfig>& drives,
                           std::vector<std::string>& notes, std::map<char, std::string>& lines);

// Mounts the drives of --drive and --conf, in order; with any, unmapped A:
// and B: answer "drive not ready". "" or the first error, said as the
// option that gave the drive ("--drive D: ...", or the --conf line).
std::string MountGiven(dos::System& sys, const std::vector<dos::DriveConfig>& drives,
                       const std::map<char, std::string>& conf_lines);

// Splits an argument "--NAME=VALUE" into `name` "--NAME" and `value`;
// true when it was so written, else `name` and `value` are left alone.
bool SplitJoinedValue(std::string& name, std::string& value);

// The drives that the --drive and --conf options give.
struct DriveOptions {
  std::vector<dos::DriveConfig> drives;    // --drive, then those of --conf
  std::string conf;                        // --conf FILE
  std::vector<std::string> notes;          // what --conf passed over, for stderr
  std::map<char, std::string> conf_lines;  // the --conf line of each letter it gave

  // Takes one option: `name` is "--drive" or "--conf". Returns what is wrong,
  // or "". `usage` is set as ParseDrive sets it, and for a letter or --conf
  // given twice.
  std::string Take(const std::string& name, const std::string& value, bool& usage);
  // Adds the drives of the --conf file, once every option is in, so that a
  // --drive after it still overrides its letter (TakeConfDrives). "" or the
  // error.
  std::string Finish();
};

}  // namespace program
