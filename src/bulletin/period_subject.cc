/*
 * Builds the lower-case subjects and moment texts from the fields of a LocalTime. Small helpers
 * turn numbers into names or a clock time, and the public functions join the pieces. Weekdays
 * count from 0 for sunday and months from 1; a value outside its table becomes "?".
 */
#include "bulletin/period_subject.h"

#include <cstdio>

namespace tallix {
namespace {

constexpr const char* kDays[7] = {"sun", "mon", "tue", "wed", "thu", "fri", "sat"};
constexpr const char* kMonths[12] = {"january",   "february", "march",    "april",
                                     "may",       "june",     "july",     "august",
                                     "september", "october",  "november", "december"};

std::string MonthName(int month) {
  return month >= 1 && month <= 12 ? kMonths[month - 1] : "?";
}
std::string DayName(int weekday) {
  return weekday >= 0 && weekday <= 6 ? kDays[weekday] : "?";
}
// The "?" of a bad month is shorter than three characters and comes through whole.
std::string Short(int month) { return MonthName(month).substr(0, 3); }

std::string HourMinute(const LocalTime& t) {
  char text[8];
  // The remainders bound each field: even -99 and -99 give "-99:-99", seven characters and the
  // terminator, which just fills the buffer.
  std::snprintf(text, sizeof text, "%02d:%02d", t.hour % 100, t.minute % 100);
  return text;
}

}  // namespace

std::string WeekSubject(const LocalTime& start, bool first_run) {
  std::string subject = "this week, since " + DayName(start.weekday) + " " +
                        std::to_string(start.day) + " " + Short(start.month);
  return first_run ? subject + " " + HourMinute(start) : subject;
}

// The named month comes from the arguments, not from start, which supplies only the "since" part.
std::string MonthSubject(int year, int month, const LocalTime& start, bool first_run) {
  std::string subject = "of " + MonthName(month) + " " + std::to_string(year);
  if (!first_run) return subject;
  return subject + ", since " + std::to_string(start.day) + " " + Short(start.month) +
         " " + HourMinute(start);
}

std::string MomentText(const LocalTime& moment) {
  return DayName(moment.weekday) + " " + std::to_string(moment.day) + " " +
         Short(moment.month) + " " + std::to_string(moment.year) + " " +
         HourMinute(moment);
}

}  // namespace tallix
