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
  localtime_s(&tm, &t);
#else
  localtime_r(&t, &tm);
#endif
  LocalTime local;
  local.year = tm.tm_year + 1900;
  local.month = tm.tm_mon + 1;
  local.day = tm.tm_mday;
  local.weekday = tm.tm_wday;
  local.hour = tm.tm_hour;
  local.minute = tm.tm_min;
  local.second = tm.tm_sec;
  // The zone's offset is what the local calendar is ahead of UTC: the same
  // on every host, whatever its C library keeps of it.
  int64_t as_utc = DaysFromCivil(local.year, local.month, local.day) * 86400 +
                   tm.tm_hour * 3600 + tm.tm_min * 60 + tm.tm_sec;
  local.utc_offset_minutes = static_cast<int>((as_utc - seconds) / 60);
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

int64_t DaysFromCivil(int64_t y, int64_t m, int64_t d) {
  y -= m <= 2;
  int64_t era = (y >= 0 ? y : y - 399) / 400;
  int64_t yoe = y - era * 400;
  int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5;
  int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468 + (d - 1);
}

const Clock& HostClock() {
  // Built on the first call and shared by every caller after it.
  static const SystemClock clock;
  return clock;
}

}  // namespace tallix
