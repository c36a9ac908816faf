// The result of an operation of the run.
//
// Every operation of the run's files, and every checked floating-point
// operation, gives a `RunError`: its number (error.h), 0 on success, and
// `where`, which names the failing operation: the high byte the file, the
// low byte the operation (run_location.h).
#ifndef TALLIX_USERDATA_RUN_ERROR_H_
#define TALLIX_USERDATA_RUN_ERROR_H_

#include <cstdint>

#include "platform/error.h"
#include "userdata/run_location.h"

namespace tallix {

// Never dropped unread: where the code means to drop one (a clean-up after a
// failure, or before the run starts over), it says so with a cast to void.
struct [[nodiscard]] RunError {
  DosError number = kOk;
  uint16_t where = 0;

  explicit operator bool() const { return number != kOk; }
};

inline RunError MakeRunError(DosError number, FileId file, Op op) {
  if (number == kOk) return RunError{};
  return RunError{number, static_cast<uint16_t>(static_cast<unsigned>(file) << 8 |
                                                static_cast<unsigned>(op))};
}

}  // namespace tallix

#endif  // TALLIX_USERDATA_RUN_ERROR_H_
