// The error numbers: what every file operation and every checked
// floating-point operation gives, 0 on success.  They are the DOS numbers, so
// that a board's sysop reads the same numbers on every host; any other than
// 0 ends the run and becomes its exit status.
#ifndef TALLIX_PLATFORM_ERROR_H_
#define TALLIX_PLATFORM_ERROR_H_

namespace tallix {

// The error numbers, in one place.
enum ErrorNumber : int {
  kOk = 0,
  kFileNotFound = 2,
  kPathNotFound = 3,
  kTooManyOpenFiles = 4,
  kAccessDenied = 5,
  kInvalidHandle = 6,
  kNotEnoughMemory = 8,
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

}  // namespace tallix

#endif  // TALLIX_PLATFORM_ERROR_H_
