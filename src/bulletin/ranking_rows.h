// The ten ranking rows under the header: rank i sets the i-th user of the
// left list (the uploaders) beside the i-th of the right one (the
// downloaders).
//
//   "  01| Lone Byte                961025852 | Crimson Hacker           780595551 |"
//   "  02| The Midnight Modem M 3141592653589 | Blue Pilot            987654321012 |"
//
// (with the colour sequences between).  Each half is 34 columns: the handle
// from its first column, the count ending in its last, at least one space
// between.  A handle that leaves no room is cut from its end (here "The
// Midnight Modem Marauder 1994"); the count is never cut, so only a count of
// more than 33 characters moves the bars.  Otherwise the bars stand in
// columns 5, 42 and 79 and column 80 stays empty.  A rank with no user has
// empty halves.
#ifndef TALLIX_BULLETIN_RANKING_ROWS_H_
#define TALLIX_BULLETIN_RANKING_ROWS_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "bulletin/bulletin_writer.h"
#include "ranking/lists.h"
#include "userdata/run_error.h"

namespace tallix {

inline constexpr int kRankingRows = 10;

// A name as the bulletin shows it: bytes 0 to 31 and 127 become "?", so that
// no handle can put control codes or escape sequences on a caller's screen,
// nor a DEL that one screen draws as a glyph and another drops.
std::string ShownName(std::string_view name);

// The ten rows of two lists (at most ten users each, best first), each
// value shown as its list's kind says: a byte count as BytesText, a count
// as IntText.
RunError WriteListedRows(BulletinWriter& writer, const RankedList& left,
                         const RankedList& right);

}  // namespace tallix

#endif  // TALLIX_BULLETIN_RANKING_ROWS_H_
