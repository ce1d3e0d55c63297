// The --drive option of both programs: "L=DIR[,size=N][,readonly]" for a
// host folder, "L=IMAGE[,partition=N][,readonly]" for a disk image file.
#pragma once

#include <string>

#include "platform/dos/dos.h"

namespace program {

// Parses one --drive value into `out`. Returns an error message, or "".
// `usage` is set for a mistake in the value's form, and left alone when the
// folder or image cannot be used.
std::string ParseDrive(const std::string& value, dos::DriveConfig& out, bool& usage);

}  // namespace program
