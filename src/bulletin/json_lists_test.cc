/*
 * Checks the exact text of single figures and of a whole report. The figures cover both ways
 * JsonInteger makes digits and its null cases; the report joins escaping, conversion to UTF-8,
 * padding and nulls in one expected string, so a change in layout, even of a line end, shows up
 * here.
 */
#include "bulletin/json_lists.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace tallix {
namespace {

// The two values around 2^53 stand on either side of the switch from the integer cast to the
// doubling of digits. 2^64 and beyond would not fit a 64-bit integer at all.
TEST(JsonListsTest, FiguresAsWholeNumbers) {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  const struct {
    double value;
    std::string_view text;
  } kCases[] = {
      {0, "0"},
      {-0.0, "0"},
      {-0.5, "0"},
      {12345.99, "12345"},
      {-12345.99, "-12345"},
      {4294967296.0, "4294967296"},
      {9007199254740991.0, "9007199254740991"},
      {9007199254740992.0, "9007199254740992"},
      {18446744073709551616.0, "18446744073709551616"},
      {1e22, "10000000000000000000000"},
      {-1e22, "-10000000000000000000000"},
      {std::ldexp(1.0, 100), "1267650600228229401496703205376"},
      {std::nan(""), "null"},
      {kInf, "null"},
      {-kInf, "null"},
  };
  for (const auto& c : kCases) EXPECT_EQ(JsonInteger(c.value), c.text) << c.value;
  // The largest double, all its 309 digits.
  std::string largest = JsonInteger(std::numeric_limits<double>::max());
  EXPECT_EQ(largest.size(), 309u);
  // The first 17 and last nine digits are compared, so a carry lost at either end of the long
  // doubling would show.
  EXPECT_EQ(largest.substr(0, 17), "17976931348623157");
  EXPECT_EQ(largest.substr(300), "124858368");
}

TEST(JsonListsTest, TheObjectWithTextsEscaped) {
  JsonReport report;
  report.board = "Caf\x82 \"B\\S\"";
  // The last field is the offset in minutes: 60 gives "+01:00". The single-digit fields show the
  // padding.
  report.made = {2027, 1, 3, 7, 5, 9, 60};
  JsonList list;
  list.kind = ListKind::kCallers;
  list.period = ListPeriod::kWeek;
  // A negative offset that is not a whole hour: 330 is 5 * 60 + 30, hence "-05:30".
  list.since = JsonMoment{2026, 12, 28, 0, 0, 0, -330};
  list.left.title = "TOP UPLOAD";
  list.left.rows = {{1, "Esc\x1b[5m\x7f\x01", 3.9}, {2, "\xdb\xb0", 1e20}};
  list.right.title = "TOP DOWNLOAD";
  report.lists = {list};
  report.totals = {1.5, 2, 3, 4, 5, std::nan("")};
  EXPECT_EQ(
      ListsJson(report),
      "{\"version\":1,\n"
      "\"board\":\"Caf\xc3\xa9 \\\"B\\\\S\\\"\",\n"
      "\"made\":\"2027-01-03T07:05:09+01:00\",\n"
      "\"lists\":[\n"
      "{\"kind\":\"callers\",\"period\":\"week\",\"since\":\"2026-12-28T00:00:00-05:30\","
      "\n"
      " \"left\":{\"title\":\"TOP UPLOAD\",\"rows\":["
      "{\"rank\":1,\"name\":\"Esc\\u001b[5m\\u007f\\u0001\",\"value\":3},"
      "{\"rank\":2,\"name\":\"\xe2\x96\x88\xe2\x96\x91\",\"value\":100000000000000000000}"
      "]},\n"
      " \"right\":{\"title\":\"TOP DOWNLOAD\",\"rows\":[]}}],\n"
      "\"totals\":{\"uploaded_bytes\":1,\"downloaded_bytes\":2,\"uploaded_files\":3,"
      "\"downloaded_files\":4,\"calls\":5,\"messages\":null}}\n");
  report.board.reset();
  report.lists.clear();
  // The 53 bytes are 14 for the version line, 14 for the board line and 25 up to the colon after
  // the minutes.
  EXPECT_EQ(ListsJson(report).substr(0, 53),
            "{\"version\":1,\n\"board\":null,\n\"made\":\"2027-01-03T07:05:");
}

}  // namespace
}  // namespace tallix
