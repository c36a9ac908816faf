// Error numbers of a run, and where an error arose.
//
// Every file operation and every checked floating-point operation gives an
// `Error`: its number is 0 on success; any other number ends the run and
// becomes the exit status.  `where` names the failing operation for the
// run-time error report: the high byte names the file, the low byte the
// operation.  The driver adds the phase.
#ifndef TALLIX_PLATFORM_ERROR_H_
#define TALLIX_PLATFORM_ERROR_H_

#include <cstdint>

namespace tallix {

// The error numbers, in one place.
enum ErrorNumber : int {
  kOk = 0,
  kFileNotFound = 2,
  kPathNotFound = 3,
  kTooManyOpenFiles = 4,
  kAccessDenied = 5,
  kInvalidHandle = 6,
  kLockViolation = 33,  // another run holds the DATA directory
  kReadShort = 100,     // a read gave fewer bytes than one whole record
  kWriteShort = 101,    // a write stored fewer bytes than it was handed
  kFileNotOpen = 103,
  kFileNotOpenForOutput = 105,
  kWriteProtected = 150,
  kDriveNotReady = 152,
  kWriteFault = 160,
  kReadFault = 161,
  kGeneralFailure = 162,
  kFloatDivisionByZero = 200,
  kFloatOverflow = 205,
  kFloatInvalid = 207,
  // Not an error of the run: a keyboard interruption.  It ends the run with
  // this exit status, "^C" on the console and no report.
  kInterrupted = 255,
};

// The file an operation works on: the high byte of `Error::where`.
enum class FileId : uint8_t { kNone = 0, kUserFile = 1, kScratchFile = 2, kBulletin = 3 };

// The operation: the low byte of `Error::where`.
enum class Op : uint8_t {
  kNone = 0,
  kOpen = 1,
  kCreate = 2,
  kRead = 3,
  kWrite = 4,
  kSeek = 5,
  kSize = 6,
  kClose = 7,
  kCompare = 8,  // floating-point ordering comparison
  kAdd = 9,      // floating-point addition
};

struct Error {
  int number = kOk;
  uint16_t where = 0;

  explicit operator bool() const { return number != kOk; }
};

inline Error MakeError(int number, FileId file, Op op) {
  if (number == kOk) return Error{};
  return Error{number, static_cast<uint16_t>(static_cast<unsigned>(file) << 8 |
                                             static_cast<unsigned>(op))};
}

}  // namespace tallix

#endif  // TALLIX_PLATFORM_ERROR_H_
