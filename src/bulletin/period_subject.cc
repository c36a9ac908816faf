/*
 * Builds the subjects by joining day, month and time texts, then measuring the result against
 * kMaxSubjectInLine. A subject that is too long is replaced by a shorter wording, which is
 * returned without a second measurement. MomentText uses the same pieces but has no limit.
 */
#include "bulletin/period_subject.h"

#include <cstdio>

#include "bulletin/header.h"

namespace tallix {
namespace {

constexpr const char* kDays[7] = {"sun", "mon", "tue", "wed", "thu", "fri", "sat"};
constexpr const char* kMonths[12] = {"january",   "february", "march",    "april",
                                     "may",       "june",     "july",     "august",
                                     "september", "october",  "november", "december"};

// A month outside 1 to 12 gives "?" instead of reading past the table; Short passes it on
// unchanged.
std::string MonthName(int month) {
  return month >= 1 && month <= 12 ? kMonths[month - 1] : "?";
}
std::string DayName(int weekday) {
  return weekday >= 0 && weekday <= 6 ? kDays[weekday] : "?";
}
std::string Short(int month) { return MonthName(month).substr(0, 3); }

// The remainders keep each number to two digits, so the text fits its 8 bytes.
std::string HourMinute(const LocalTime& t) {
  char text[8];
  std::snprintf(text, sizeof text, "%02d:%02d", t.hour % 100, t.minute % 100);
  return text;
}

}  // namespace

std::string WeekSubject(const LocalTime& start, bool first_run) {
  std::string date = std::to_string(start.day) + " " + Short(start.month);
  if (first_run) date += " " + HourMinute(start);
  // "this week, since fri 25 dec 17:07" has 33 characters and loses "fri"; with "tue 1 dec" it has
  // 32 and stays whole.
  std::string subject = "this week, since " + DayName(start.weekday) + " " + date;
  // Without the day's name where it would not fit its line.
  return subject.size() <= kMaxSubjectInLine ? subject : "this week, since " + date;
}

std::string MonthSubject(int year, int month, const LocalTime& start, bool first_run) {
  std::string since;
  if (first_run)
    since = ", since " + std::to_string(start.day) + " " + Short(start.month) + " " +
            HourMinute(start);
  std::string subject = "of " + MonthName(month) + " " + std::to_string(year) + since;
  // The month's short name where the whole would not fit its line.
  if (subject.size() <= kMaxSubjectInLine) return subject;
  // With a four-digit year this is at most 31 characters, as in "of dec 2026, since 25 dec 17:07".
  return "of " + Short(month) + " " + std::to_string(year) + since;
}

std::string MomentText(const LocalTime& moment) {
  return DayName(moment.weekday) + " " + std::to_string(moment.day) + " " +
         Short(moment.month) + " " + std::to_string(moment.year) + " " +
         HourMinute(moment);
}

}  // namespace tallix
