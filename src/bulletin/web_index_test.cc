/*
 * Builds index pages from fixed lists and one fixed moment and searches the HTML for the text that
 * must, or must not, be there. One test has a named board with three lists, the other has neither
 * name nor lists.
 */
#include "bulletin/web_index.h"

#include <gtest/gtest.h>

namespace tallix {
namespace {

// Steps on by one character after a match, so overlapping matches count too.
size_t Count(const std::string& text, std::string_view what) {
  size_t count = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
    ++count;
  return count;
}

// The last number is the offset in minutes: 60 is expected to show as +01:00.
const JsonMoment kMade{2027, 1, 3, 17, 49, 9, 60};

TEST(WebIndexTest, LinksEveryListNamesTheBoardAndTheMoment) {
  std::vector<WebIndexEntry> lists = {
      {WebPageName(ListKind::kBytes, ListPeriod::kAllTime),
       "Top uploaders & downloaders"},
      {WebPageName(ListKind::kBytes, ListPeriod::kWeek), "this week, since mon 28 dec"},
      {WebPageName(ListKind::kCallers, ListPeriod::kLastMonth), "Callers <of> \x82"},
  };
  // The name holds markup and a CP437 letter, so escaping and conversion are checked together; a
  // bare "<b>" further down would mean the name got through unescaped.
  std::string page = WebIndexOf(std::string("Caf\x82 <b>&"), kMade, lists);
  EXPECT_EQ(Count(page, "<a href="), 3u);
  EXPECT_NE(
      page.find("<li><a href=\"all-time.html\">Top uploaders &amp; downloaders</a>"),
      std::string::npos);
  EXPECT_NE(page.find("<a href=\"week.html\">"), std::string::npos);
  EXPECT_NE(
      page.find("<a href=\"callers-last-month.html\">Callers &lt;of&gt; \xc3\xa9</a>"),
      std::string::npos);
  EXPECT_NE(page.find("<h1>Caf\xc3\xa9 &lt;b&gt;&amp;</h1>"), std::string::npos);
  EXPECT_NE(page.find("<time datetime=\"2027-01-03T17:49:09+01:00\">2027-01-03 17:49 "
                      "(UTC+01:00)</time>"),
            std::string::npos);
  EXPECT_EQ(page.find("<b>"), std::string::npos);
  EXPECT_EQ(page.find("<script"), std::string::npos);
  EXPECT_NE(page.find("Content-Security-Policy\" content=\"default-src 'none'"),
            std::string::npos);
  // "src=" does not match the policy's "default-src 'none'", where a space follows.
  for (const char* fetch : {"src=", "url(", "@import", "http:", "https:"})
    EXPECT_EQ(page.find(fetch), std::string::npos) << fetch;
}

TEST(WebIndexTest, ABoardWithoutANameIsTheBoard) {
  std::string page = WebIndexOf(std::nullopt, kMade, {});
  EXPECT_NE(page.find("<h1>Top lists of the board</h1>"), std::string::npos);
  EXPECT_NE(page.find("The lists of the board, made"), std::string::npos);
  EXPECT_EQ(Count(page, "<a href="), 0u);
}

}  // namespace
}  // namespace tallix
