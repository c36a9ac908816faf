/*
 * Turns local calendar fields into seconds since 1970 UTC and back by arithmetic alone, taking the
 * fixed offset off one way and adding it the other.
 */
#include "testing/fixed_clock.h"

namespace tallix {
namespace {

// As DaysFromCivil, but a month or day past its range counts on.
int64_t DaysFrom(int64_t y, int64_t m, int64_t d) {
  y += (m - 1) / 12;
  m = (m - 1) % 12 + 1;
  // Division truncates toward zero, so months below 1 land here: month 0 becomes December of the
  // year before.
  if (m <= 0) {
    m += 12;
    --y;
  }
  return DaysFromCivil(y, m, d);
}

}  // namespace

int64_t FixedClock::At(int year, int month, int day, int hour, int minute) const {
  return DaysFrom(year, month, day) * 86400 + hour * 3600 + minute * 60 - offset_;
}

int64_t FixedClock::LocalMidnight(int year, int month, int day) const {
  return At(year, month, day);
}

LocalTime FixedClock::Local(int64_t seconds) const {
  int64_t local = seconds + offset_;
  // Rounds down, so that `rest` is never negative: -1 gives day -1 and 23:59:59.
  int64_t days = local >= 0 ? local / 86400 : -((-local + 86399) / 86400);
  int64_t rest = local - days * 86400;
  // Years are counted from 1 March, which puts the leap day last; January and February then need
  // the year raised by one.
  int64_t z = days + 719468;
  int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  int64_t doe = z - era * 146097;
  int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  int64_t mp = (5 * doy + 2) / 153;
  LocalTime t;
  t.day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  t.month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  t.year = static_cast<int>(yoe + era * 400 + (t.month <= 2));
  t.weekday = static_cast<int>(((days % 7) + 11) % 7);  // 1970-01-01 was a Thursday
  t.hour = static_cast<int>(rest / 3600);
  t.minute = static_cast<int>(rest / 60 % 60);
  t.second = static_cast<int>(rest % 60);
  t.utc_offset_minutes = static_cast<int>(offset_ / 60);
  return t;
}

}  // namespace tallix
