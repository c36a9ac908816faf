// The error numbers: what every file operation and every checked
// floating-point operation gives, 0 on success.  They are the DOS numbers, so
// that a board's sysop reads the same numbers on every host; any other than
// 0 ends the run and becomes its exit status.
#ifndef TALLIX_PLATFORM_ERROR_H_
#define TALLIX_PLATFORM_ERROR_H_

namespace tallix {

// The error numbers, in one place: every number that a host layer (POSIX,
// Windows, the memory file system of the tests) or the run itself can give.
enum ErrorNumber : int {
  kOk = 0,
  kFileNotFound = 2,
  kPathNotFound = 3,
  kTooManyOpenFiles = 4,
  kAccessDenied = 5,
  kInvalidHandle = 6,
  kNotEnoughMemory = 8,  // Windows only: the system ran out of memory or resources
  kLockViolation = 33,   // another run holds the DATA directory
  kReadShort = 100,      // a read gave fewer bytes than one whole record
  kWriteShort = 101,     // a write stored fewer bytes than it was handed
  // The bulletin writer used out of turn: a slip of the code, never of a host.
  kFileNotOpen = 103,
  kFileNotOpenForOutput = 105,
  // The failed critical operations of DOS, in its order.  A POSIX host gives
  // 150, 152 and 160 to 162; a Windows host any of them, from its device
  // errors 19 to 31 (win_host_error.h).
  kWriteProtected = 150,
  kUnknownUnit = 151,
  kDriveNotReady = 152,
  kUnknownCommand = 153,
  kDataError = 154,  // the disk's check (CRC) failed
  kBadRequestLength = 155,
  kSeekError = 156,
  kUnknownMedium = 157,
  kSectorNotFound = 158,
  kOutOfPaper = 159,
  kWriteFault = 160,
  kReadFault = 161,
  kGeneralFailure = 162,
  // The checked floating-point operations (float_ops.h).  The run divides
  // nothing, so no fault of a division (200) can arise.
  kFloatOverflow = 205,
  kFloatInvalid = 207,
  // Not an error of the run: a keyboard interruption.  It ends the run with
  // this exit status, "^C" on the console and no report.
  kInterrupted = 255,
};

}  // namespace tallix

#endif  // TALLIX_PLATFORM_ERROR_H_
