/*
 * Checks the wording of the subjects on chosen dates, then sweeps a year of dates to check their
 * length, both alone and set into the header's chunks. The times are written as year, month, day,
 * weekday from sunday as 0, hour and minute.
 */
#include "bulletin/period_subject.h"

#include <gtest/gtest.h>

#include "bulletin/header.h"

namespace tallix {
namespace {

TEST(PeriodSubjectTest, ShortenedOnlyWhereTheLineHasNoRoom) {
  const struct {
    std::string subject, expected;
  } kCases[] = {
      {WeekSubject({2026, 12, 21, 1, 0, 0}, false), "this week, since mon 21 dec"},
      {WeekSubject({2026, 12, 1, 2, 4, 30}, true), "this week, since tue 1 dec 04:30"},
      {WeekSubject({2026, 12, 25, 5, 17, 7}, true), "this week, since 25 dec 17:07"},
      {WeekSubject({2026, 9, 30, 3, 4, 30}, true), "this week, since 30 sep 04:30"},
      {MonthSubject(2026, 12, {2026, 12, 1, 2, 0, 0}, false), "of december 2026"},
      {MonthSubject(2026, 5, {2026, 5, 9, 6, 4, 30}, true),
       "of may 2026, since 9 may 04:30"},
      {MonthSubject(2026, 12, {2026, 12, 25, 5, 17, 7}, true),
       "of dec 2026, since 25 dec 17:07"},
  };
  for (const auto& c : kCases) EXPECT_EQ(c.subject, c.expected);
}

// Every day of a year, in every month, at the first run or not.
TEST(PeriodSubjectTest, EverySubjectFitsItsLineOfTheHeader) {
  for (int month = 1; month <= 12; ++month) {
    // Runs to 31 in every month, so dates such as 31 february occur; only the lengths matter here.
    for (int day = 1; day <= 31; ++day) {
      for (bool first : {false, true}) {
        // The weekday is not the date's real one: day % 7 just stays within 0 to 6, and the day
        // names are equally long.
        LocalTime start{2026, month, day, day % 7, 23, 59};
        for (const std::string& subject :
             {WeekSubject(start, first), MonthSubject(2026, month, start, first)}) {
          EXPECT_LE(subject.size(), kMaxSubjectInLine) << subject;
          // The subject is passed to every chunk, so the 79-byte limit is checked on whole chunks
          // too.
          for (int i = 0; i < kHeaderChunks; ++i)
            EXPECT_LE(HeaderChunk(i, subject).size(), 79u) << subject;
        }
      }
    }
  }
}

}  // namespace
}  // namespace tallix
