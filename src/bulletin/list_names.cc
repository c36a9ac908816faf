/*
 * Turns list kinds and periods into fixed words and joins them into page names. WebPageName takes
 * its words from the other two functions, so a changed word renames pages too.
 */
#include "bulletin/list_names.h"

namespace tallix {

std::string_view KindName(ListKind kind) {
  switch (kind) {
    case ListKind::kBytes:
      return "bytes";
    case ListKind::kCallers:
      return "callers";
    case ListKind::kFileCounts:
      return "file-counts";
  }
  // Reached only by a value that is none of the enumerators, such as one made by a cast.
  return "bytes";
}

std::string_view PeriodName(ListPeriod period) {
  switch (period) {
    case ListPeriod::kAllTime:
      return "all-time";
    case ListPeriod::kWeek:
      return "week";
    case ListPeriod::kMonth:
      return "month";
    case ListPeriod::kLastMonth:
      return "last-month";
  }
  return "all-time";
}

std::string WebPageName(ListKind kind, ListPeriod period) {
  std::string name;
  if (kind != ListKind::kBytes) {
    name = KindName(kind);
    if (period != ListPeriod::kAllTime) name += '-';
  }
  // At least one part is always added, so no page is named just ".html".
  if (kind == ListKind::kBytes || period != ListPeriod::kAllTime)
    name += PeriodName(period);
  return name + ".html";
}

}  // namespace tallix
