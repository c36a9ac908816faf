/*
 * Checks the page names, first against written-out examples and then across every pairing of
 * kListKinds and kListPeriods, where two lists sharing a name would overwrite the count.
 */
#include "bulletin/list_names.h"

#include <gtest/gtest.h>

#include <set>

namespace tallix {
namespace {

TEST(ListNamesTest, PagesOfTheWebDirectory) {
  const struct {
    ListKind kind;
    ListPeriod period;
    std::string_view page;
  } kCases[] = {
      {ListKind::kBytes, ListPeriod::kAllTime, "all-time.html"},
      {ListKind::kBytes, ListPeriod::kWeek, "week.html"},
      {ListKind::kBytes, ListPeriod::kMonth, "month.html"},
      {ListKind::kBytes, ListPeriod::kLastMonth, "last-month.html"},
      {ListKind::kCallers, ListPeriod::kAllTime, "callers.html"},
      {ListKind::kCallers, ListPeriod::kWeek, "callers-week.html"},
      {ListKind::kFileCounts, ListPeriod::kLastMonth, "file-counts-last-month.html"},
  };
  for (const auto& c : kCases) EXPECT_EQ(WebPageName(c.kind, c.period), c.page);
}

TEST(ListNamesTest, EveryListHasAPageOfItsOwnAndNoneIsTheIndex) {
  // A set keeps equal names once, so its size reaches 3 * 4 = 12 only if no two lists share a
  // page.
  std::set<std::string> pages;
  for (ListKind kind : kListKinds)
    for (ListPeriod period : kListPeriods) pages.insert(WebPageName(kind, period));
  EXPECT_EQ(pages.size(), std::size(kListKinds) * std::size(kListPeriods));
  // The name "index.html" must stay free of lists, whatever kinds or periods are added to the
  // arrays.
  EXPECT_EQ(pages.count("index.html"), 0u);
  EXPECT_EQ(KindName(ListKind::kFileCounts), "file-counts");
  EXPECT_EQ(PeriodName(ListPeriod::kLastMonth), "last-month");
}

}  // namespace
}  // namespace tallix
