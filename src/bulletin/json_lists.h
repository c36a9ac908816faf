// The run's lists as one JSON object, for other programs (a web site in the
// board's own style, a chat bot, a stats page).  The layout is told in
// doc/json.md; kJsonVersion counts its changes that an older reader would
// misread.
#ifndef TALLIX_BULLETIN_JSON_LISTS_H_
#define TALLIX_BULLETIN_JSON_LISTS_H_

#include <optional>
#include <string>
#include <vector>

#include "bulletin/list_names.h"

namespace tallix {

inline constexpr int kJsonVersion = 1;

// A local time and its distance from UTC, written as ISO 8601:
// "2027-01-03T17:49:09+01:00".
struct JsonMoment {
  int year = 1970, month = 1, day = 1;
  int hour = 0, minute = 0, second = 0;
  int utc_offset_minutes = 0;  // east of UTC positive
};

struct JsonRow {
  int rank = 0;
  std::string name;  // CP437, as the user file holds it
  double value = 0;  // bytes, calls or files
};

struct JsonSide {
  std::string title;  // CP437: "TOP UPLOAD"
  std::vector<JsonRow> rows;
};

struct JsonList {
  ListKind kind = ListKind::kBytes;
  ListPeriod period = ListPeriod::kAllTime;
  std::optional<JsonMoment> since;  // none for all time
  JsonSide left, right;
};

struct JsonTotals {
  double uploaded_bytes = 0, downloaded_bytes = 0;
  double uploaded_files = 0, downloaded_files = 0;
  double calls = 0, messages = 0;
};

struct JsonReport {
  std::optional<std::string> board;  // CP437; none when the board has no name
  JsonMoment made;
  std::vector<JsonList> lists;
  JsonTotals totals;
};

// The object, in UTF-8, ended by a line end.  Texts are converted from
// CP437; a quote, a backslash and every control character are escaped, the
// latter as \u00XX.  Every figure is a JSON integer: a fraction is cut
// toward zero and a value of any size is written in full, exactly; a value
// that is no number (NaN, an infinity) is null.
std::string ListsJson(const JsonReport& report);

// "2027-01-03T17:49:09+01:00"
std::string IsoMoment(const JsonMoment& moment);

// A figure as the object writes it: "1234", "-7", "null".
std::string JsonInteger(double value);

}  // namespace tallix

#endif  // TALLIX_BULLETIN_JSON_LISTS_H_
