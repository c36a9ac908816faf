#include "bulletin/logo.h"

namespace tallix {
namespace {

constexpr size_t kChunkLimit = 79;
constexpr std::string_view kSave = "\x1b[s", kRestore = "\x1b[u";
// The header's opening: wrap on, black background, a clear screen, home.
constexpr std::string_view kOpening = "\x1b[?7h\x1b[40m\x1b[2J\x1b[1;1H";
// The colours after the opening, which the header's rows 5 to 9 draw from.
constexpr std::string_view kHeaderColours = "\x1b[0;40m";

// The art's end: its Ctrl-Z, or a SAUCE record saved without one.
std::string_view ArtOf(std::string_view file) {
  constexpr size_t kRecord = 128;
  if (file.size() >= kRecord && file.substr(file.size() - kRecord, 7) == "SAUCE00")
    file.remove_suffix(kRecord);
  return file.substr(0, file.find('\x1a'));
}

// Takes note of the first thing the art does that a logo may not.
class LogoWatcher : public ScreenWatcher {
 public:
  void Put(int row, int column) override {
    if (row >= kLogoRows || column >= kLogoColumns)
      Note(LogoRefusal::Why::kOutside, row, column, {});
  }
  void Erase(int row, int column) override {
    Note(LogoRefusal::Why::kClears, row, column, {});
  }
  void Scroll(int row, int column) override {
    Note(LogoRefusal::Why::kScrolls, row, column, {});
  }
  void Unknown(std::string_view bytes, int row, int column) override {
    Note(LogoRefusal::Why::kUnknown, row, column, bytes);
  }

  LogoRefusal refusal;

 private:
  void Note(LogoRefusal::Why why, int row, int column, std::string_view bytes) {
    if (refusal) return;
    refusal = LogoRefusal{why, row + 1, column + 1, std::string(bytes)};
  }
};

// The SGR that takes the pen from `from` to `to`.
std::string ColoursFrom(const Cell& from, const Cell& to) {
  std::vector<std::string> params;
  bool reset = (from.bright && !to.bright) ||
               (from.foreground != Cell::kDefault && to.foreground == Cell::kDefault) ||
               (from.background != Cell::kDefault && to.background == Cell::kDefault);
  Cell pen = from;
  if (reset) {
    params.push_back("0");
    pen = Cell{};
  }
  if (to.bright && !pen.bright) params.push_back("1");
  if (to.foreground != pen.foreground)
    params.push_back(std::to_string(30 + to.foreground));
  if (to.background != pen.background)
    params.push_back(std::to_string(40 + to.background));
  if (params.empty()) return {};
  std::string sgr = "\x1b[";
  for (size_t i = 0; i < params.size(); ++i) sgr += (i ? ";" : "") + params[i];
  return sgr + "m";
}

bool SameColours(const Cell& a, const Cell& b) {
  return a.foreground == b.foreground && a.background == b.background &&
         a.bright == b.bright;
}

// The logo's drawing as pieces that no chunk may split: a placement, a
// move, a change of colours, a character.
std::vector<std::string> Pieces(const Logo& logo) {
  std::vector<std::string> pieces;
  Cell pen;  // as the opening leaves it
  pen.background = 0;
  for (int row = 0; row < kLogoRows; ++row) {
    int column = -1;  // where the cursor stands in this row; none yet
    for (int c = 0; c < kLogoColumns; ++c) {
      const Cell& cell = logo.cells[row][c];
      if (cell == Cell{}) continue;
      if (column < 0) {
        pieces.push_back("\x1b[" + std::to_string(row + 1) + ";1H");
        column = 0;
      }
      if (c > column) pieces.push_back("\x1b[" + std::to_string(c - column) + "C");
      if (!SameColours(pen, cell)) {
        pieces.push_back(ColoursFrom(pen, cell));
        pen = cell;
      }
      pieces.push_back(std::string(1, static_cast<char>(cell.byte)));
      column = c + 1;
    }
  }
  return pieces;
}

}  // namespace

std::string LogoRefusal::Words() const {
  std::string where =
      "at row " + std::to_string(row) + ", column " + std::to_string(column);
  switch (why) {
    case Why::kNone:
      return {};
    case Why::kOutside:
      return "the logo draws " + where + ": it may draw on rows 1 to 4, columns 1 to 79";
    case Why::kClears:
      return "the logo clears the screen " + where + ": the header clears it itself";
    case Why::kScrolls:
      return "the logo scrolls the screen " + where + ": it may draw on rows 1 to 4 only";
    case Why::kUnknown:
      break;
  }
  std::string shown;
  constexpr char kHex[] = "0123456789ABCDEF";
  for (char byte : sequence) {
    unsigned char c = static_cast<unsigned char>(byte);
    if (c == 0x1b) {
      shown += "ESC";
    } else if (c < 0x20 || c == 0x7f) {
      shown += std::string("<") + kHex[c >> 4] + kHex[c & 15] + ">";
    } else {
      shown.push_back(byte);
    }
  }
  return "the logo holds " + shown + " " + where +
         ", which tallix does not show: it takes places (ESC[r;cH), moves (ESC[nA, B, C, "
         "D), colours (ESC[...m), ESC[s, ESC[u and line ends";
}

LogoRefusal ReadLogo(std::string_view file, Logo* logo) {
  LogoWatcher watcher;
  Screen screen = Screen::Shown(ArtOf(file), &watcher);
  if (watcher.refusal) return watcher.refusal;
  for (int row = 0; row < kLogoRows; ++row)
    for (int column = 0; column < kLogoColumns; ++column)
      logo->cells[row][column] = screen.At(row, column);
  return LogoRefusal{};
}

std::vector<std::string> LogoHeaderChunks(const Logo& logo, std::string_view subject,
                                          std::string_view left_title,
                                          std::string_view right_title,
                                          std::string_view heading) {
  std::vector<std::string> chunks{std::string(kOpening)};
  for (const std::string& piece : Pieces(logo)) {
    if (chunks.back().size() + piece.size() + kSave.size() > kChunkLimit) {
      chunks.back() += kSave;
      chunks.push_back(std::string(kRestore));
    }
    chunks.back() += piece;
  }
  chunks.back() += kSave;
  // The header's own from row 5 on: the head of its fifth chunk ends row 4.
  std::string fifth = HeaderChunk(4, subject, left_title, right_title, heading);
  chunks.push_back(std::string(kRestore) + std::string(kHeaderColours) +
                   fifth.substr(fifth.find("\x1b[5;1H")));
  for (int i = 5; i < kHeaderChunks; ++i)
    chunks.push_back(HeaderChunk(i, subject, left_title, right_title, heading));
  return chunks;
}

}  // namespace tallix
