// The names of a run's lists where other programs meet them: in the JSON
// file (json_lists.h) and as the pages of the web directory (web_index.h).
// A list is of a kind (what it ranks) and of a period (which part of the
// board's life it counts).
#ifndef TALLIX_BULLETIN_LIST_NAMES_H_
#define TALLIX_BULLETIN_LIST_NAMES_H_

#include <string>
#include <string_view>

namespace tallix {

enum class ListKind { kBytes, kCallers, kFileCounts };
enum class ListPeriod { kAllTime, kWeek, kMonth, kLastMonth };

inline constexpr ListKind kListKinds[] = {ListKind::kBytes, ListKind::kCallers,
                                          ListKind::kFileCounts};
inline constexpr ListPeriod kListPeriods[] = {ListPeriod::kAllTime, ListPeriod::kWeek,
                                              ListPeriod::kMonth, ListPeriod::kLastMonth};

// "bytes", "callers", "file-counts".
std::string_view KindName(ListKind kind);
// "all-time", "week", "month", "last-month".
std::string_view PeriodName(ListPeriod period);

// The page of a list in the web directory: the bytes lists by their period
// alone ("all-time.html", "week.html", "month.html", "last-month.html"), the
// other kinds by their kind, then the period but for all time
// ("callers.html", "callers-week.html", "file-counts-last-month.html").
std::string WebPageName(ListKind kind, ListPeriod period);

}  // namespace tallix

#endif  // TALLIX_BULLETIN_LIST_NAMES_H_
