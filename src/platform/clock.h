// The host's clock and its local time, as the TZ of the run gives it.  The
// period lists begin at local midnights (Monday, the 1st), so the run asks
// the clock for the time now and the C library for what that is locally.
// Tests put a clock of their own in its place; the program reads only the
// host's.
#ifndef TALLIX_PLATFORM_CLOCK_H_
#define TALLIX_PLATFORM_CLOCK_H_

#include <cstdint>

namespace tallix {

// A moment as a local calendar shows it.
struct LocalTime {
  int year = 1970;
  int month = 1;    // 1 to 12
  int day = 1;      // 1 to 31
  int weekday = 4;  // 0 Sunday to 6 Saturday
  int hour = 0;
  int minute = 0;
  int second = 0;
  int utc_offset_minutes = 0;  // how far the zone is east of UTC then
};

class Clock {
 public:
  virtual ~Clock() = default;
  // Seconds since 1970-01-01 00:00 UTC.
  virtual int64_t Now() const = 0;
  // The local calendar at `seconds`.
  virtual LocalTime Local(int64_t seconds) const;
  // The moment of local midnight that begins `year`-`month`-`day` (a day
  // past the month's end counts on into the next); where the zone skips
  // midnight, the first moment of that day.
  virtual int64_t LocalMidnight(int year, int month, int day) const;
};

// The host's clock.
const Clock& HostClock();

// Days since 1970-01-01 of a date of the proleptic Gregorian calendar, the
// month from 1 to 12:
//   DaysFromCivil(1970, 1, 1) == 0, DaysFromCivil(2000, 3, 1) == 11017
int64_t DaysFromCivil(int64_t year, int64_t month, int64_t day);

}  // namespace tallix

#endif  // TALLIX_PLATFORM_CLOCK_H_
