// Where in the run an error arose, as the run-time error report names it:
// the phase, the file and the operation, "PPPP:FFOO" in hexadecimal.
//
//   "Runtime error 101 at 0002:0204." is a full disk (101) while writing (04)
//   TOP.TMP (02) in the copy pass (0002).
//
// The passes below the driver know the file and the operation (a `RunError`'s
// `where`, run_error.h); the driver knows the phase (driver/phase.h) and adds
// it.
#ifndef TALLIX_USERDATA_RUN_LOCATION_H_
#define TALLIX_USERDATA_RUN_LOCATION_H_

#include <cstdint>

namespace tallix {

// The file an operation works on: the high byte of `RunError::where`.
enum class FileId : uint8_t {
  kNone = 0,
  kUserFile = 1,
  kScratchFile = 2,
  kBulletin = 3,
  kPlainText = 4,  // NMB-TLIX.ASC, the bulletin's plain text
  kWebPage = 5,    // NMB-TLIX.HTM, its web page
  // With --periods: TALLIX.PER, NMB-TLXW.ANS, NMB-TLXM.ANS, NMB-TLXL.ANS.
  kSnapshot = 6,
  kWeekBulletin = 7,
  kMonthBulletin = 8,
  kLastMonthBulletin = 9,
};

// The operation: the low byte of `RunError::where`.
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
  kLock = 10,    // a shared lock of the file (its failures never reach a report)
};

}  // namespace tallix

#endif  // TALLIX_USERDATA_RUN_LOCATION_H_
