// For tests: a clock that stands where the test puts it, in a zone of a
// fixed offset from UTC, whatever the host's TZ.
#ifndef TALLIX_TESTING_FIXED_CLOCK_H_
#define TALLIX_TESTING_FIXED_CLOCK_H_

#include <cstdint>

#include "platform/clock.h"

namespace tallix {

class FixedClock : public Clock {
 public:
  explicit FixedClock(int64_t now = 0, int offset_minutes = 0)
      : now_(now), offset_(int64_t{offset_minutes} * 60) {}

  void Set(int64_t now) { now_ = now; }
  int64_t Now() const override { return now_; }
  LocalTime Local(int64_t seconds) const override;
  int64_t LocalMidnight(int year, int month, int day) const override;

  // The moment of a local date and time in this clock's zone.
  int64_t At(int year, int month, int day, int hour = 0, int minute = 0) const;

 private:
  int64_t now_;
  int64_t offset_;
};

}  // namespace tallix

#endif  // TALLIX_TESTING_FIXED_CLOCK_H_
