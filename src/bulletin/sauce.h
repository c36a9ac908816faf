// The record that tells art viewers what an ANSI file is: 128 bytes after a
// Ctrl-Z at the file's end, which a terminal never shows (a board stops at
// the Ctrl-Z; a viewer reads the last 128 bytes).  Its fields, in order:
//
//   "SAUCE" "00", title (35), author (20), group (20), date CCYYMMDD (8),
//   file size (4, little-endian, the bytes before the Ctrl-Z), data type 1
//   (character), file type 1 (ANSI), width and height (2 each), two unused
//   numbers (2 each), comment lines 0, flags, font name (22, zero-filled).
//
// The text fields are CP437, filled with spaces and cut where they are too
// long.
#ifndef TALLIX_BULLETIN_SAUCE_H_
#define TALLIX_BULLETIN_SAUCE_H_

#include <cstdint>
#include <string>
#include <string_view>

namespace tallix {

inline constexpr size_t kSauceSize = 128;
inline constexpr char kEndOfFile = '\x1a';  // Ctrl-Z
// The flags of an 80 by 25 screen of the VGA font: blinking, not bright
// backgrounds; letters 9 pixels apart, as the VGA text mode draws them; the
// pixels' aspect left to the viewer.
inline constexpr uint8_t kSauceFlags = 0x04;

struct SauceFields {
  std::string title;   // what the file shows: the list and its period
  std::string author;  // the board's name, or empty
  std::string group;   // the board's name, or empty
  int year = 1970, month = 1, day = 1;
  uint64_t file_size = 0;  // the bytes of the file before the Ctrl-Z
};

// The Ctrl-Z and the record, 129 bytes, for an ANSI file of 80 columns and
// 25 rows in the "IBM VGA" font.  A size of 4 GiB or more is given as 0, the
// record's word for "unknown".
std::string SauceTrailer(const SauceFields& fields);

}  // namespace tallix

#endif  // TALLIX_BULLETIN_SAUCE_H_
