// The phases of the run, as the run-time error report names them: the
// first four digits of "PPPP:FFOO" (userdata/run_location.h).  The driver
// alone knows which phase the run is in.
#ifndef TALLIX_DRIVER_PHASE_H_
#define TALLIX_DRIVER_PHASE_H_

#include <cstdint>

namespace tallix {

// The phases of the run, in their order.
enum class Phase : uint16_t {
  kStart = 0,
  kOpenCheck = 1,
  kCopy = 2,
  kRankUploads = 3,
  kRankDownloads = 4,
  kHeader = 5,
  kRankingRows = 6,
  kSumTotals = 7,
  kTotalsBox = 8,
  kClose = 9,
  // With --periods: the period bulletins written, then put in place.
  kPeriodBulletins = 10,
  kPeriodClose = 11,
  // With --callers or --file-counts: their all-time bulletins, written
  // after the totals box (they are put in place in kClose).
  kKindBulletins = 12,
};

}  // namespace tallix

#endif  // TALLIX_DRIVER_PHASE_H_
