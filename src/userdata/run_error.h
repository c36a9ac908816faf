// Where in the run an error arose, for the run-time error report.
//
// Every operation of the run's files, and every checked floating-point
// operation, gives an `Error`: its number (error.h) and `where`, which names
// the failing operation: the high byte the file, the low byte the operation.
// The driver adds the phase:
//
//   "Runtime error 101 at 0002:0204." is a full disk (101) while writing (04)
//   TOP.TMP (02) in the copy pass (0002).
#ifndef TALLIX_USERDATA_RUN_ERROR_H_
#define TALLIX_USERDATA_RUN_ERROR_H_

#include <cstdint>

#include "platform/error.h"

namespace tallix {

// The file an operation works on: the high byte of `Error::where`.
enum class FileId : uint8_t { kNone = 0, kUserFile = 1, kScratchFile = 2, kBulletin = 3 };

// The operation: the low byte of `Error::where`.
enum class Op : uint8_t {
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

#endif  // TALLIX_USERDATA_RUN_ERROR_H_
