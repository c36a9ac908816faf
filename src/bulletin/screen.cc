/*
 * Works out what a bulletin's bytes leave on a terminal screen and reads rows back from it.
 * Screen::Shown lends the cells of a fresh Screen to a Terminal, whose Take draws printable bytes
 * and hands control sequences to Sequence, which passes finished ones to Mode or Control. These
 * change the cursor, pen and wrap flags that the next Put draws with, so the order of the bytes
 * decides the picture.
 */
#include "bulletin/screen.h"

#include <algorithm>
#include <vector>

namespace tallix {
namespace {

constexpr char kEscape = '\x1b';

// The terminal's state while it takes the bytes.
class Terminal {
 public:
  explicit Terminal(Cell* cells) : cells_(cells) {}

  void Take(std::string_view bytes) {
    for (size_t i = 0; i < bytes.size(); ++i) {
      char byte = bytes[i];
      if (byte == kEscape && i + 1 < bytes.size() && bytes[i + 1] == '[') {
        // Sequence returns the index of the last byte it used, and the loop's ++i steps past it.
        // An unfinished sequence gives bytes.size(), which ends the loop.
        i = Sequence(bytes, i + 2);
      } else if (byte == kEscape) {
        ++i;  // ESC and the one byte after it: nothing this screen shows
      } else if (byte == '\r') {
        column_ = 0;
        wrap_pending_ = false;
      } else if (byte == '\n') {
        LineFeed();
      } else if (static_cast<unsigned char>(byte) >= 32 && byte != '\x7f') {
        // The cast in the test matters where char is signed: bytes from 128 up would be negative
        // there and never drawn.
        Put(static_cast<unsigned char>(byte));
      }
    }
  }

 private:
  // A control sequence whose parameters start at `at`; the index of its
  // last byte.
  size_t Sequence(std::string_view bytes, size_t at) {
    bool is_private = at < bytes.size() && bytes[at] == '?';
    if (is_private) ++at;
    std::vector<int> params{0};
    bool given = false;
    for (; at < bytes.size(); ++at) {
      unsigned char c = static_cast<unsigned char>(bytes[at]);
      if (c >= '0' && c <= '9') {
        // Capped at each digit, so that a long run of digits cannot overflow the int.
        params.back() = std::min(params.back() * 10 + (c - '0'), 9999);
        given = true;
      } else if (c == ';') {
        params.push_back(0);
      } else if (c >= 0x40 && c <= 0x7e) {
        if (is_private) {
          Mode(params, c);
        } else {
          Control(params, given, static_cast<char>(c));
        }
        return at;
      } else if (c < 0x20 || c > 0x3f) {
        return at;  // no sequence after all; the byte goes with it
      }
    }
    return at;
  }

  void Mode(const std::vector<int>& params, unsigned char final) {
    if (params[0] == 7 && (final == 'h' || final == 'l')) autowrap_ = final == 'h';
  }

  void Control(const std::vector<int>& params, bool given, char final) {
    // A number left out or given as 0 counts as 1: ESC[;5H has params {0, 5} and goes to row 1,
    // column 5.
    auto count = [&](size_t i) {
      return i < params.size() && params[i] > 0 ? params[i] : 1;
    };
    switch (final) {
      case 'H':
      case 'f':
        row_ = std::min(count(0), Screen::kRows) - 1;
        column_ = std::min(count(1), Screen::kColumns) - 1;
        wrap_pending_ = false;
        break;
      case 'C':
        column_ = std::min(column_ + count(0), Screen::kColumns - 1);
        wrap_pending_ = false;
        break;
      case 'J':
        Erase(given ? params[0] : 0);
        break;
      case 'm':
        Colours(params);
        break;
      case 's':
        saved_row_ = row_;
        saved_column_ = column_;
        break;
      case 'u':
        // Without an earlier save this is the top left corner.
        row_ = saved_row_;
        column_ = saved_column_;
        wrap_pending_ = false;
        break;
      default:
        break;
    }
  }

  void Colours(const std::vector<int>& params) {
    // Taken from left to right: 0;34 resets and then sets blue, while 34;0 ends in the default
    // colours. ESC[m arrives as a single 0 and resets.
    for (int p : params) {
      if (p == 0) {
        pen_ = Cell{};
      } else if (p == 1) {
        pen_.bright = true;
      } else if (p == 22) {
        pen_.bright = false;
      } else if (p >= 30 && p <= 37) {
        pen_.foreground = static_cast<uint8_t>(p - 30);
      } else if (p == 39) {
        pen_.foreground = Cell::kDefault;
      } else if (p >= 40 && p <= 47) {
        pen_.background = static_cast<uint8_t>(p - 40);
      } else if (p == 49) {
        pen_.background = Cell::kDefault;
      }
    }
  }

  // Erased cells take the background in effect, as on today's terminals.
  Cell Blank() const {
    Cell blank;
    blank.background = pen_.background;
    return blank;
  }

  // 0: from the cursor to the end of the screen; 1: from its start to the
  // cursor; 2: all of it.
  void Erase(int which) {
    int first = 0, last = Screen::kRows * Screen::kColumns - 1;
    // An index into the cells: with row_ 1 and column_ 3 it is 83, and ESC[J blanks cells 83 to
    // 1999. The cursor itself does not move.
    int cursor = row_ * Screen::kColumns + column_;
    if (which == 0) first = cursor;
    if (which == 1) last = cursor;
    if (which > 2) return;
    std::fill(cells_ + first, cells_ + last + 1, Blank());
  }

  void LineFeed() {
    wrap_pending_ = false;
    if (row_ < Screen::kRows - 1) {
      ++row_;
      return;
    }
    constexpr int kAll = Screen::kRows * Screen::kColumns;
    std::copy(cells_ + Screen::kColumns, cells_ + kAll, cells_);
    std::fill(cells_ + kAll - Screen::kColumns, cells_ + kAll, Blank());
  }

  void Put(unsigned char byte) {
    // With autowrap off the column stays at 79, so each further character overwrites the last cell
    // of the row.
    if (wrap_pending_ && autowrap_) {
      column_ = 0;
      LineFeed();
    }
    Cell cell = pen_;
    cell.byte = byte;
    cells_[row_ * Screen::kColumns + column_] = cell;
    if (column_ < Screen::kColumns - 1) {
      ++column_;
    } else {
      wrap_pending_ = true;
    }
  }

  Cell* cells_;  // row by row
  Cell pen_;
  int row_ = 0, column_ = 0;
  int saved_row_ = 0, saved_column_ = 0;
  bool autowrap_ = true;
  bool wrap_pending_ = false;
};

}  // namespace

Screen Screen::Shown(std::string_view bytes) {
  Screen screen;
  Terminal(screen.cells_).Take(bytes);
  return screen;
}

std::string Screen::RowText(int row) const {
  std::string text;
  for (int column = 0; column < kColumns; ++column)
    text.push_back(static_cast<char>(At(row, column).byte));
  // On a blank row find_last_not_of gives npos, and npos + 1 wraps to 0, so the whole text is
  // erased.
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

int Screen::UsedRows() const {
  int used = 0;
  for (int row = 0; row < kRows; ++row)
    if (!RowText(row).empty()) used = row + 1;
  return used;
}

}  // namespace tallix
