// What the header of a period bulletin says its lists are of, in lower case
// English, and the moments the console names:
//
//   this week, since mon 21 dec           of december 2026
//   this week, since tue 1 dec 17:07      of may 2026, since 9 may 17:07
//
// A period that began at the first run says the minute it began; one that
// began at its midnight needs no time.  Every subject fits its line of the
// header (kMaxSubjectInLine): a first run's drops the week's day name, or
// names the month short:
//
//   this week, since 30 sep 04:30         of sep 2026, since 30 sep 04:30
#ifndef TALLIX_BULLETIN_PERIOD_SUBJECT_H_
#define TALLIX_BULLETIN_PERIOD_SUBJECT_H_

#include <string>

#include "platform/clock.h"

namespace tallix {

std::string WeekSubject(const LocalTime& start, bool first_run);
std::string MonthSubject(int year, int month, const LocalTime& start, bool first_run);
// "fri 25 dec 2026 17:07"
std::string MomentText(const LocalTime& moment);

}  // namespace tallix

#endif  // TALLIX_BULLETIN_PERIOD_SUBJECT_H_
