/*
 * Builds the front page as one string: the head with its style, a heading, the moment of the run,
 * then one link per list in the order given. Board names and list titles come in as CP437 and go
 * through HtmlText where they enter the body.
 */
#include "bulletin/web_index.h"

#include "bulletin/companions.h"

namespace tallix {
namespace {

// Fonts are named, not loaded, with monospace as the last resort, so the style fetches nothing.
// The heading is 1.5em of 16px, so 24px.
constexpr std::string_view kStyle =
    "html{background:#000}"
    "body{margin:0 auto;padding:1em;max-width:40em;color:#aaaaaa;font-size:16px;"
    "line-height:1.5;font-family:\"DejaVu Sans Mono\",\"Liberation Mono\",Consolas,Menlo,"
    "\"Courier New\",monospace;-webkit-text-size-adjust:none;text-size-adjust:none}"
    "h1{font-size:1.5em;color:#55ffff;margin:0 0 .5em}"
    "a{color:#55ffff}a:visited{color:#ff55ff}"
    "li{margin:.5em 0}time{white-space:nowrap}";

// Two digits with a leading zero, 9 giving "09"; the value must not be negative.
std::string Two(int value) {
  return std::string{static_cast<char>('0' + value / 10 % 10),
                     static_cast<char>('0' + value % 10)};
}

// "2027-01-03 17:49 (UTC+01:00)"
std::string MadeText(const JsonMoment& made) {
  // The date is what stands before the 'T' and the offset is the last six characters, "+01:00", so
  // this depends on the form IsoMoment returns.
  std::string iso = IsoMoment(made);
  return iso.substr(0, iso.find('T')) + " " + Two(made.hour) + ":" + Two(made.minute) +
         " (UTC" + iso.substr(iso.size() - 6) + ")";
}

// A page name as an attribute: the names are made of letters, digits and
// dashes, but nothing of one may leave its quotes.
std::string Attribute(std::string_view name) { return HtmlText(name); }

}  // namespace

std::string WebIndexOf(const std::optional<std::string>& board, const JsonMoment& made,
                       const std::vector<WebIndexEntry>& lists) {
  // `name` is already HTML and must not be escaped again, while `title` below keeps the board's
  // own bytes for PageHead.
  std::string name = board ? HtmlText(*board) : "the board";
  std::string title = board ? *board + ": top lists" : "Top lists of the board";
  std::string page = PageHead(title, kStyle) + "<body>\n<h1>" +
                     (board ? name : "Top lists of the board") +
                     "</h1>\n<p>The lists of " + name + ", made <time datetime=\"" +
                     IsoMoment(made) + "\">" + MadeText(made) + "</time>.</p>\n<ul>\n";
  for (const WebIndexEntry& list : lists)
    page += "<li><a href=\"" + Attribute(list.page) + "\">" + HtmlText(list.title) +
            "</a></li>\n";
  page += "</ul>\n</body>\n</html>\n";
  return page;
}

}  // namespace tallix
