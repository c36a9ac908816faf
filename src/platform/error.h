// The error numbers: what every file operation and every checked
// floating-point operation gives, 0 on success.  They are the DOS numbers, so
// that a board's sysop reads the same numbers on every host; any other than
// 0 ends the run and becomes its exit status.
#ifndef TALLIX_PLATFORM_ERROR_H_
#define TALLIX_PLATFORM_ERROR_H_

namespace tallix {

// A DOS error number.  It is a type of its own, so that an errno value or a
// Win32 code, which are ints too, cannot become one unawares: the code makes
// one only by naming a constant below (the host layers' mappings,
// host_error.h and win_host_error.h, give those), and reads it as an int only
// where the number leaves the run (the exit status and the report's three
// digits).  FromNumber, which takes any number, makes the constants, and
// serves tests that walk every number; nothing else calls it.
class [[nodiscard]] DosError {
 public:
  constexpr DosError() = default;  // kOk

  // Takes `number` as a DOS number: for the constants below, and tests that
  // walk every number.
  static constexpr DosError FromNumber(int number) { return DosError(number); }

  // The number itself, where it leaves the run: the exit status, the
  // run-time error report and the words of a failed open.
  constexpr int number() const { return number_; }

  // True when the operation failed, as with `if (DosError number = ...)`.
  constexpr explicit operator bool() const { return number_ != 0; }

  friend constexpr bool operator==(DosError a, DosError b) {
    return a.number_ == b.number_;
  }
  friend constexpr bool operator!=(DosError a, DosError b) {
    return a.number_ != b.number_;
  }

  // Shown as its number (test failures, diagnostics); a template, so that this
  // header needs no stream header of its own.
  template <typename Stream>
  friend auto operator<<(Stream& out, DosError error) -> decltype(out << 0) {
    return out << error.number_;
  }

 private:
  constexpr explicit DosError(int number) : number_(number) {}

  int number_ = 0;
};

// The error numbers, in one place: every number that a host layer (POSIX,
// Windows, the memory file system of the tests) or the run itself can give.
inline constexpr DosError kOk{};
inline constexpr DosError kFileNotFound = DosError::FromNumber(2);
inline constexpr DosError kPathNotFound = DosError::FromNumber(3);
inline constexpr DosError kTooManyOpenFiles = DosError::FromNumber(4);
inline constexpr DosError kAccessDenied = DosError::FromNumber(5);
inline constexpr DosError kInvalidHandle = DosError::FromNumber(6);
// Windows only: the system ran out of memory or resources.
inline constexpr DosError kNotEnoughMemory = DosError::FromNumber(8);
// Another run holds the DATA directory.
inline constexpr DosError kLockViolation = DosError::FromNumber(33);
// A read gave fewer bytes than one whole record.
inline constexpr DosError kReadShort = DosError::FromNumber(100);
// A write stored fewer bytes than it was handed.
inline constexpr DosError kWriteShort = DosError::FromNumber(101);
// The bulletin writer used out of turn: a slip of the code, never of a host.
inline constexpr DosError kFileNotOpen = DosError::FromNumber(103);
inline constexpr DosError kFileNotOpenForOutput = DosError::FromNumber(105);
// The failed critical operations of DOS, in its order.  A POSIX host gives
// 150, 152 and 160 to 162; a Windows host any of them, from its device
// errors 19 to 31 (win_host_error.h).
inline constexpr DosError kWriteProtected = DosError::FromNumber(150);
inline constexpr DosError kUnknownUnit = DosError::FromNumber(151);
inline constexpr DosError kDriveNotReady = DosError::FromNumber(152);
inline constexpr DosError kUnknownCommand = DosError::FromNumber(153);
// The disk's check (CRC) failed.
inline constexpr DosError kDataError = DosError::FromNumber(154);
inline constexpr DosError kBadRequestLength = DosError::FromNumber(155);
inline constexpr DosError kSeekError = DosError::FromNumber(156);
inline constexpr DosError kUnknownMedium = DosError::FromNumber(157);
inline constexpr DosError kSectorNotFound = DosError::FromNumber(158);
inline constexpr DosError kOutOfPaper = DosError::FromNumber(159);
inline constexpr DosError kWriteFault = DosError::FromNumber(160);
inline constexpr DosError kReadFault = DosError::FromNumber(161);
inline constexpr DosError kGeneralFailure = DosError::FromNumber(162);
// The checked floating-point operations (float_ops.h).  The run divides
// nothing, so no fault of a division (200) can arise.
inline constexpr DosError kFloatOverflow = DosError::FromNumber(205);
inline constexpr DosError kFloatInvalid = DosError::FromNumber(207);
// Not an error of the run: a keyboard interruption.  It ends the run with
// this exit status, "^C" on the console and no report.
inline constexpr DosError kInterrupted = DosError::FromNumber(255);
// Not a DOS number: what a step of a host layer gives for "try again" (a
// temporary name that is taken, a transfer cut short before it moved
// anything), which the host layer acts on and never gives back.
inline constexpr DosError kTryAgain = DosError::FromNumber(-1);

}  // namespace tallix

#endif  // TALLIX_PLATFORM_ERROR_H_
