// The front page of the web directory: the board's name, when the run was
// made, and a link to the page of every list the run made.  Like the pages,
// it runs nothing and fetches nothing, and its text is at least 12 px high
// on a phone.
#ifndef TALLIX_BULLETIN_WEB_INDEX_H_
#define TALLIX_BULLETIN_WEB_INDEX_H_

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bulletin/json_lists.h"

namespace tallix {

inline constexpr std::string_view kWebIndexName = "index.html";

struct WebIndexEntry {
  std::string page;   // its name in the directory (WebPageName)
  std::string title;  // CP437: "Top uploaders & downloaders of december 2026"
};

// The page, in the order of `lists`.  `board` is CP437; with none, the page
// speaks of "the board".
std::string WebIndexOf(const std::optional<std::string>& board, const JsonMoment& made,
                       const std::vector<WebIndexEntry>& lists);

}  // namespace tallix

#endif  // TALLIX_BULLETIN_WEB_INDEX_H_
