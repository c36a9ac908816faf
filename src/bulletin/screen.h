// A caller's 80 by 25 ANSI screen, and what a bulletin's bytes leave on it.
//
// The terminal takes the sequences the bulletin is made of: cursor placement
// (ESC[r;cH), moves up, down, forward and back (ESC[nA, B, C, D), colours
// (ESC[...m), clearing (ESC[2J),
// saving and restoring the cursor (ESC[s, ESC[u) and the wrap mode
// (ESC[?7h, ESC[?7l).  It wraps as today's terminals do: a character in
// column 80 leaves the cursor there, and only the next character goes on
// to the next row; a line end on the last row scrolls the screen up.  Other
// sequences, and control bytes other than CR and LF, change nothing.
//
// What a caller sees is thus a function of the bulletin's bytes alone: the
// plain text and the web page of a bulletin are made from its screen, never
// laid out a second time.
#ifndef TALLIX_BULLETIN_SCREEN_H_
#define TALLIX_BULLETIN_SCREEN_H_

#include <cstdint>
#include <string>
#include <string_view>

namespace tallix {

// One character cell: its CP437 byte and its colours.
struct Cell {
  static constexpr uint8_t kDefault = 9;  // the terminal's own colour

  unsigned char byte = ' ';
  uint8_t foreground = kDefault;  // 0 to 7 (black, red, ..., white), or kDefault
  uint8_t background = kDefault;
  bool bright = false;  // bold: the bright form of the foreground

  bool operator==(const Cell& other) const {
    return byte == other.byte && foreground == other.foreground &&
           background == other.background && bright == other.bright;
  }
};

// Told of what the bytes do as a screen takes them, for a reader that
// takes only some bytes (the sysop's logo, logo.h).  Rows and columns from 0,
// where the cursor stands.
class ScreenWatcher {
 public:
  virtual ~ScreenWatcher() = default;
  // A character is about to be put at the cursor.
  virtual void Put(int row, int column) = 0;
  // ESC[J, whichever part of the screen it clears.
  virtual void Erase(int row, int column) = 0;
  // A line end or a wrap on the last row moves the screen up.
  virtual void Scroll(int row, int column) = 0;
  // A sequence, a colour of one, or a control byte that this screen shows
  // nothing of: its bytes, whole.
  virtual void Unknown(std::string_view bytes, int row, int column) = 0;
};

class Screen {
 public:
  static constexpr int kColumns = 80;
  static constexpr int kRows = 25;

  // The screen that `bytes` leave on a cleared one.
  static Screen Shown(std::string_view bytes);
  // The same, telling `watcher` as it goes.
  static Screen Shown(std::string_view bytes, ScreenWatcher* watcher);

  // Row and column from 0.
  const Cell& At(int row, int column) const { return cells_[row * kColumns + column]; }
  // The bytes of a row, without the blanks at its end.
  std::string RowText(int row) const;
  // The number of rows down to the last one that holds more than blanks.
  int UsedRows() const;

 private:
  Cell cells_[kRows * kColumns];  // row by row
};

}  // namespace tallix

#endif  // TALLIX_BULLETIN_SCREEN_H_
