#include "bulletin/companions.h"

#include "bulletin/cp437.h"
#include "bulletin/sauce.h"
#include "bulletin/screen.h"
#include "bulletin/utf8_copy.h"

namespace tallix {
namespace {

// The colours of a DOS screen: the eight of the ANSI numbering (black, red,
// green, brown, blue, magenta, cyan, light grey), then their bright forms.
constexpr const char* kPalette[16] = {
    "#000000", "#aa0000", "#00aa00", "#aa5500", "#0000aa", "#aa00aa",
    "#00aaaa", "#aaaaaa", "#555555", "#ff5555", "#55ff55", "#ffff55",
    "#5555ff", "#ff55ff", "#55ffff", "#ffffff",
};
constexpr int kPlainForeground =
    7;  // what the terminal's own colours are on a DOS screen
constexpr int kPlainBackground = 0;

int ForegroundOf(const Cell& cell) {
  int colour = cell.foreground == Cell::kDefault ? kPlainForeground : cell.foreground;
  return cell.bright ? colour | 8 : colour;
}

int BackgroundOf(const Cell& cell) {
  return cell.background == Cell::kDefault ? kPlainBackground : cell.background;
}

// A character as page text: never markup.
void AppendText(unsigned char byte, std::string* out) {
  switch (byte) {
    case '&':
      *out += "&amp;";
      break;
    case '<':
      *out += "&lt;";
      break;
    case '>':
      *out += "&gt;";
      break;
    case '"':
      *out += "&quot;";
      break;
    case '\'':
      *out += "&#39;";
      break;
    default:
      AppendUtf8(Cp437ToUnicode(byte), out);
  }
}

std::string StyleSheet() {
  // The grid is 80 character cells wide whatever the window.  The letters
  // shrink with a narrow window so that more of a row shows, but never below
  // 12 px, the least a phone's reader reads: on a phone the rows then scroll
  // sideways, never wrapping.  A block wider than the window starts at its
  // left edge, so that all of it can be scrolled to.
  std::string css =
      "html{background:#000}"
      "body{margin:0;padding:1em 0;"
      "-webkit-text-size-adjust:none;text-size-adjust:none}"
      "pre{display:block;width:80ch;margin:0 auto;padding:0 4px;white-space:pre;"
      "color:#aaaaaa;background:#000;line-height:1.25;"
      "font-family:\"DejaVu Sans Mono\",\"Liberation Mono\",Consolas,Menlo,"
      "\"Courier New\",monospace;font-size:16px;"
      "font-size:clamp(12px,calc(96vw / 48.5),16px)}";
  for (int i = 0; i < 16; ++i)
    css += ".f" + std::to_string(i) + "{color:" + kPalette[i] + "}";
  for (int i = 0; i < 8; ++i)
    css += ".b" + std::to_string(i) + "{background:" + kPalette[i] + "}";
  return css;
}

// One row of the screen as page text: runs of one colour in a span each,
// but for those in the page's own colours; a blank goes with the run before
// it, whatever its foreground.
std::string RowMarkup(const Screen& screen, int row) {
  std::string text = screen.RowText(row), out;
  int open_fore = kPlainForeground, open_back = kPlainBackground;
  for (size_t column = 0; column < text.size(); ++column) {
    const Cell& cell = screen.At(row, static_cast<int>(column));
    int fore = ForegroundOf(cell), back = BackgroundOf(cell);
    if (cell.byte == ' ' && back == open_back) fore = open_fore;
    if (fore != open_fore || back != open_back) {
      if (open_fore != kPlainForeground || open_back != kPlainBackground)
        out += "</span>";
      if (fore != kPlainForeground || back != kPlainBackground) {
        out += "<span class=\"f" + std::to_string(fore);
        if (back != kPlainBackground) out += " b" + std::to_string(back);
        out += "\">";
      }
      open_fore = fore;
      open_back = back;
    }
    AppendText(cell.byte, &out);
  }
  if (open_fore != kPlainForeground || open_back != kPlainBackground) out += "</span>";
  return out;
}

}  // namespace

std::string PlainTextOf(std::string_view bulletin) {
  Screen screen = Screen::Shown(bulletin);
  std::string out;
  for (int row = 0; row < screen.UsedRows(); ++row) {
    out += screen.RowText(row).substr(0, Screen::kColumns - 1);
    if (row < Screen::kRows - 1) out += "\r\n";
  }
  return out;
}

std::string HtmlText(std::string_view cp437) {
  std::string text;
  for (char byte : cp437) AppendText(static_cast<unsigned char>(byte), &text);
  return text;
}

std::string PageHead(std::string_view title, std::string_view style) {
  return "<!DOCTYPE html>\n"
         "<html lang=\"en\">\n"
         "<head>\n"
         "<meta charset=\"utf-8\">\n"
         // Nothing runs and nothing is fetched, whoever serves the page.
         "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "
         "style-src 'unsafe-inline'; img-src data:\">\n"
         "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
         "<link rel=\"icon\" href=\"data:,\">\n"
         "<title>" +
         HtmlText(title) +
         "</title>\n"
         "<style>" +
         std::string(style) +
         "</style>\n"
         "</head>\n";
}

std::string WebPageOf(std::string_view bulletin, std::string_view title) {
  Screen screen = Screen::Shown(bulletin);
  std::string page = PageHead(title, StyleSheet()) + "<body><pre>";
  for (int row = 0; row < screen.UsedRows(); ++row) {
    if (row > 0) page += "\n";
    page += RowMarkup(screen, row);
  }
  page += "</pre></body>\n</html>\n";
  return page;
}

std::string CompanionName(std::string_view bulletin_name, std::string_view extension) {
  std::string name(bulletin_name.substr(0, bulletin_name.rfind('.')));
  return name.append(extension);
}

std::string SauceTitle(ListKind kind, ListPeriod period) {
  std::string title;
  switch (kind) {
    case ListKind::kBytes:
      title = "Top up/downloaders";
      break;
    case ListKind::kCallers:
      title = "Top callers/posters";
      break;
    case ListKind::kFileCounts:
      title = "Top file counts";
      break;
  }
  switch (period) {
    case ListPeriod::kAllTime:
      return title + ", all time";
    case ListPeriod::kWeek:
      return title + ", this week";
    case ListPeriod::kMonth:
      return title + ", this month";
    case ListPeriod::kLastMonth:
      return title + ", last month";
  }
  return title;
}

std::string Companions::Trailer(size_t size) const {
  SauceFields fields;
  fields.title = SauceTitle(kind_, period_);
  fields.author = forms_.board;
  fields.group = forms_.board;
  fields.year = forms_.year;
  fields.month = forms_.month;
  fields.day = forms_.day;
  fields.file_size = size;
  return SauceTrailer(fields);
}

RunError Companions::Write(std::string_view bulletin_name, std::string_view bytes,
                           std::string_view subject, const FileStamp& users,
                           std::string_view heading) {
  if (forms_.plain_text) {
    if (RunError error =
            plain_writer_.Create(CompanionName(bulletin_name, ".ASC"), users))
      return error;
    if (RunError error = plain_writer_.WriteText(PlainTextOf(bytes))) return error;
  }
  std::string title = std::string(heading) + " " + std::string(subject);
  if (!title.empty() && title[0] >= 'a' && title[0] <= 'z') title[0] -= 'a' - 'A';
  if (forms_.web != nullptr) {
    if (RunError error = web_writer_.CreatePublished(WebPageName(kind_, period_)))
      return error;
    if (RunError error = web_writer_.WriteText(WebPageOf(bytes, title))) return error;
  }
  if (forms_.web_page) {
    if (RunError error = page_writer_.Create(CompanionName(bulletin_name, ".HTM"), users))
      return error;
    if (RunError error = page_writer_.WriteText(WebPageOf(bytes, title))) return error;
  }
  if (forms_.utf8) {
    std::string copy = Utf8CopyOf(bytes);
    if (RunError error = utf8_writer_.Create(Utf8CopyName(bulletin_name), users))
      return error;
    if (RunError error = utf8_writer_.WriteText(copy)) return error;
    if (forms_.sauce) {
      if (RunError error = utf8_writer_.WriteText(Trailer(copy.size()))) return error;
    }
  }
  return RunError{};
}

RunError Companions::Seal(BulletinWriter& bulletin, size_t size) const {
  return forms_.sauce ? bulletin.WriteText(Trailer(size)) : RunError{};
}

RunError Companions::Close() {
  for (BulletinWriter* writer :
       {&plain_writer_, &page_writer_, &utf8_writer_, &web_writer_}) {
    if (!writer->is_open()) continue;
    if (RunError error = writer->Close()) return error;
  }
  return RunError{};
}

void Companions::Discard() {
  plain_writer_.Discard();
  page_writer_.Discard();
  utf8_writer_.Discard();
  web_writer_.Discard();
}

}  // namespace tallix
