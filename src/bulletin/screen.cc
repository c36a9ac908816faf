/*
 * Plays a string of bytes through a small terminal and keeps the cells it leaves. Take sorts the
 * bytes into printable characters, line ends and escape sequences; Sequence parses a control
 * sequence and hands it to Mode or Control, which move the cursor, change the pen or erase. These
 * steps share the cursor, the pen and the pending wrap, so the order of the bytes decides the
 * result. An optional watcher is told of puts, erases and scrolls before the cells change, and of
 * whatever the terminal does not know.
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
  Terminal(Cell* cells, ScreenWatcher* watcher) : cells_(cells), watcher_(watcher) {}

  void Take(std::string_view bytes) {
    for (size_t i = 0; i < bytes.size(); ++i) {
      char byte = bytes[i];
      if (byte == kEscape && i + 1 < bytes.size() && bytes[i + 1] == '[') {
        i = Sequence(bytes, i + 2);
      } else if (byte == kEscape) {
        // ESC and the one byte after it: nothing this screen shows
        if (watcher_) watcher_->Unknown(bytes.substr(i, 2), row_, column_);
        // The byte after ESC is swallowed with it and never reaches the screen.
        ++i;
      } else if (byte == '\r') {
        column_ = 0;
        wrap_pending_ = false;
      } else if (byte == '\n') {
        LineFeed();
      } else if (static_cast<unsigned char>(byte) >= 32 && byte != '\x7f') {
        Put(static_cast<unsigned char>(byte));
      } else if (watcher_) {
        watcher_->Unknown(bytes.substr(i, 1), row_, column_);
      }
    }
  }

 private:
  // A control sequence whose parameters start at `at`; the index of its
  // last byte.
  size_t Sequence(std::string_view bytes, size_t at) {
    // Back to the ESC, so that the watcher gets the sequence from its first byte.
    size_t start = at - 2;
    bool is_private = at < bytes.size() && bytes[at] == '?';
    if (is_private) ++at;
    // Starts with one zero, so ESC[m acts as ESC[0m and params[0] can be read without a check.
    std::vector<int> params{0};
    bool given = false;
    for (; at < bytes.size(); ++at) {
      unsigned char c = static_cast<unsigned char>(bytes[at]);
      if (c >= '0' && c <= '9') {
        // The cap keeps a long run of digits from overflowing an int, also when a move adds the
        // number to a row or column.
        params.back() = std::min(params.back() * 10 + (c - '0'), 9999);
        given = true;
      } else if (c == ';') {
        params.push_back(0);
      } else if (c >= 0x40 && c <= 0x7e) {
        bool known =
            is_private ? Mode(params, c) : Control(params, given, static_cast<char>(c));
        if (!known && watcher_)
          watcher_->Unknown(bytes.substr(start, at + 1 - start), row_, column_);
        return at;
      } else if (c < 0x20 || c > 0x3f) {
        // no sequence after all; the byte goes with it
        if (watcher_)
          watcher_->Unknown(bytes.substr(start, at + 1 - start), row_, column_);
        return at;
      }
    }
    // The bytes ended inside the sequence; the index returned is past the end, which stops the
    // loop in Take.
    if (watcher_) watcher_->Unknown(bytes.substr(start), row_, column_);
    return at;
  }

  // Whether the screen knows the mode.
  bool Mode(const std::vector<int>& params, unsigned char final) {
    if (params[0] != 7 || (final != 'h' && final != 'l')) return false;
    autowrap_ = final == 'h';
    return true;
  }

  // Whether the screen knows the sequence.
  bool Control(const std::vector<int>& params, bool given, char final) {
    // A missing number and a 0 both count as 1, so ESC[H and ESC[0;0H go to the top left cell.
    auto count = [&](size_t i) {
      return i < params.size() && params[i] > 0 ? params[i] : 1;
    };
    switch (final) {
      case 'H':
      case 'f':
        // Numbers from 1 become indexes from 0, held to the screen: 99;99 gives row 24, column 79.
        row_ = std::min(count(0), Screen::kRows) - 1;
        column_ = std::min(count(1), Screen::kColumns) - 1;
        wrap_pending_ = false;
        break;
      case 'A':
        row_ = std::max(row_ - count(0), 0);
        wrap_pending_ = false;
        break;
      case 'B':
        row_ = std::min(row_ + count(0), Screen::kRows - 1);
        wrap_pending_ = false;
        break;
      case 'C':
        column_ = std::min(column_ + count(0), Screen::kColumns - 1);
        wrap_pending_ = false;
        break;
      case 'D':
        column_ = std::max(column_ - count(0), 0);
        wrap_pending_ = false;
        break;
      case 'J':
        if (watcher_) watcher_->Erase(row_, column_);
        Erase(given ? params[0] : 0);
        break;
      case 'm':
        // Colours leave a pending wrap alone: a colour change after column 80 still lets the next
        // character wrap.
        return Colours(params);
      case 's':
        // Only the place is saved, neither the pen nor a pending wrap.
        saved_row_ = row_;
        saved_column_ = column_;
        break;
      case 'u':
        row_ = saved_row_;
        column_ = saved_column_;
        wrap_pending_ = false;
        break;
      default:
        return false;
    }
    return true;
  }

  // Whether the screen knows every colour asked for.
  bool Colours(const std::vector<int>& params) {
    // An unknown number does not stop the loop: the colours beside it still take effect, while the
    // sequence as a whole is reported as unknown.
    bool known = true;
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
      } else {
        known = false;
      }
    }
    return known;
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
    // Cells are numbered row by row, 0 to 1999, and both ends are included: at row 1, column 3 the
    // cursor is cell 83, cleared by 0 and by 1 alike. The cursor itself stays.
    int cursor = row_ * Screen::kColumns + column_;
    if (which == 0) first = cursor;
    if (which == 1) last = cursor;
    if (which > 2) return;
    std::fill(cells_ + first, cells_ + last + 1, Blank());
  }

  void LineFeed() {
    // The column stays too; only a CR returns it to 0.
    wrap_pending_ = false;
    if (row_ < Screen::kRows - 1) {
      ++row_;
      return;
    }
    if (watcher_) watcher_->Scroll(row_, column_);
    constexpr int kAll = Screen::kRows * Screen::kColumns;
    // Rows 1 to 24 move to 0 to 23. Copying forward is right here, as the target starts before the
    // source.
    std::copy(cells_ + Screen::kColumns, cells_ + kAll, cells_);
    std::fill(cells_ + kAll - Screen::kColumns, cells_ + kAll, Blank());
  }

  void Put(unsigned char byte) {
    // The wrap held back at column 80 happens now, before the watcher is told, so it hears the
    // cell the character really lands in. With wrapping off, the character overwrites column 80
    // instead.
    if (wrap_pending_ && autowrap_) {
      column_ = 0;
      LineFeed();
    }
    if (watcher_) watcher_->Put(row_, column_);
    Cell cell = pen_;
    cell.byte = byte;
    cells_[row_ * Screen::kColumns + column_] = cell;
    if (column_ < Screen::kColumns - 1) {
      ++column_;
    } else {
      wrap_pending_ = true;
    }
  }

  Cell* cells_;             // row by row
  ScreenWatcher* watcher_;  // or none
  Cell pen_;
  int row_ = 0, column_ = 0;
  int saved_row_ = 0, saved_column_ = 0;
  bool autowrap_ = true;
  bool wrap_pending_ = false;
};

}  // namespace

Screen Screen::Shown(std::string_view bytes) { return Shown(bytes, nullptr); }

Screen Screen::Shown(std::string_view bytes, ScreenWatcher* watcher) {
  Screen screen;
  // The terminal writes straight into the cells of the new screen, which start as blanks in the
  // default colours.
  Terminal(screen.cells_, watcher).Take(bytes);
  return screen;
}

std::string Screen::RowText(int row) const {
  std::string text;
  for (int column = 0; column < kColumns; ++column)
    text.push_back(static_cast<char>(At(row, column).byte));
  // In a row of blanks nothing is found, npos + 1 is 0, and the whole text goes.
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

// Looks at characters only: a row of blanks with a coloured background does not count, but empty
// rows above a used one do.
int Screen::UsedRows() const {
  int used = 0;
  for (int row = 0; row < kRows; ++row)
    if (!RowText(row).empty()) used = row + 1;
  return used;
}

}  // namespace tallix
