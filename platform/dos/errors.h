// The result codes of the DOS services, by their DOS numbers, and what each
// means in words.
#pragma once

#include <cstdint>
#include <string>

namespace dos {

enum : uint16_t {
  kOk = 0,
  kFileNotFound = 2,
  kPathNotFound = 3,
  kTooManyOpenFiles = 4,
  kAccessDenied = 5,
  kInvalidHandle = 6,
  kNotEnoughMemory = 8,
  kInvalidFormat = 11,
  kInvalidAccess = 12,
  kInvalidDrive = 15,
  kRemoveCurrentDir = 16,
  kNotSameDevice = 17,
  kNoMoreFiles = 18,
  kSharingViolation = 32,
  kDiskFull = 39,  // DOS 4's extended error; the layer's writes come back short instead
  kDiskReadError = 100,
  kDiskWriteError = 101,
  kFileNotOpen = 103,
  kNotOpenForInput = 104,
  kNotOpenForOutput = 105,
  kWriteProtected = 150,  // critical errors are 150 + their number
  kDriveNotReady = 152,
  kReadFault = 161,  // a directory or a file the disk could not read
};

// What a result code means, in a few words for a message: "access denied",
// "write-protected disk"; "DOS error N" for a code without a text.
std::string ErrorText(uint16_t code);

}  // namespace dos
