/*
 * Checks DaysFromCivil against a fixed table, then by letting the C library turn day numbers into
 * dates and counting them back.
 */
#include "platform/clock.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ctime>
#include <random>

namespace tallix {
namespace {

TEST(DaysFromCivilTest, KnownDates) {
  // Some dates sit at the leap rule's edges: 1 March follows 28 February in 1900 and 2100, but the
  // 29th in 2000.
  const struct {
    int64_t year, month, day, days;
  } kCases[] = {
      {1970, 1, 1, 0},       {1969, 12, 31, -1},   {2000, 2, 29, 11016},
      {2000, 3, 1, 11017},   {1900, 3, 1, -25508}, {2038, 1, 19, 24855},
      {1600, 1, 1, -135140}, {2100, 3, 1, 47541},
  };
  for (const auto& c : kCases)
    EXPECT_EQ(DaysFromCivil(c.year, c.month, c.day), c.days)
        << c.year << "-" << c.month << "-" << c.day;
}

// Against the C library's own calendar, in UTC, over seeded days of four
// centuries around the epoch.
TEST(DaysFromCivilTest, AgreesWithTheCLibrary) {
  std::mt19937_64 random(1994);
  std::uniform_int_distribution<int64_t> day(-25000, 100000);
  for (int i = 0; i < 2000; ++i) {
    int64_t days = day(random);
    std::time_t t = static_cast<std::time_t>(days * 86400);
    // A signed 32-bit count of seconds ends within day 24855, so a later day does not survive the
    // cast.
    if (static_cast<int64_t>(t) != days * 86400) continue;  // a 32-bit time_t
    std::tm tm{};
#ifdef _WIN32
    if (gmtime_s(&tm, &t) != 0) continue;
#else
    if (gmtime_r(&t, &tm) == nullptr) continue;
#endif
    // tm counts years from 1900 and months from 0.
    EXPECT_EQ(DaysFromCivil(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday), days) << days;
  }
}

}  // namespace
}  // namespace tallix
