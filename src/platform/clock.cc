/*
 * Reads the host's time and converts between seconds and local calendar fields through the C
 * library.
 */
#include "platform/clock.h"

#include <ctime>

namespace tallix {
namespace {

class SystemClock : public Clock {
 public:
  int64_t Now() const override { return static_cast<int64_t>(std::time(nullptr)); }
};

}  // namespace

LocalTime Clock::Local(int64_t seconds) const {
  std::time_t t = static_cast<std::time_t>(seconds);
  std::tm tm{};
#ifdef _WIN32
  // The two variants take their arguments in opposite order.
  localtime_s(&tm, &t);
#else
  localtime_r(&t, &tm);
#endif
  LocalTime local;
  // tm counts years from 1900 and months from 0, so 124 and 0 mean January 2024.
  local.year = tm.tm_year + 1900;
  local.month = tm.tm_mon + 1;
  local.day = tm.tm_mday;
  local.weekday = tm.tm_wday;
  local.hour = tm.tm_hour;
  local.minute = tm.tm_min;
  return local;
}

int64_t Clock::LocalMidnight(int year, int month, int day) const {
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_isdst = -1;  // whatever the zone says of that day
  return static_cast<int64_t>(std::mktime(&tm));
}

const Clock& HostClock() {
  // Built on the first call and shared by every caller after it.
  static const SystemClock clock;
  return clock;
}

}  // namespace tallix
