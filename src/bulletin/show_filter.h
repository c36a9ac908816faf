// What of a bulletin's bytes reaches the sysop's terminal (tallix --show).
// The bulletin lies where the board's user may write it, and the sysop's
// terminal does more than show: it sets its title and clipboard, opens
// links, and answers some requests into its own input, as if typed.  So
// only what a bulletin is made of passes, the sequences the caller's screen
// takes (screen.h): cursor placement and forward moves, colours, clearing,
// saving and restoring the cursor, and the wrap mode; CR and LF of the
// control bytes.  Every other sequence is dropped whole: a string one (OSC,
// DCS, APC, PM, SOS) to its end, however far; a control sequence with
// anything but digits and ';' in it; an escape and its byte.  Other control
// bytes are dropped, and where the output is not converted to UTF-8 the
// bytes 128 to 159, which a terminal may take as controls of their own
// (0x9B as CSI, 0x9D as OSC), are shown as '?'.
#ifndef TALLIX_BULLETIN_SHOW_FILTER_H_
#define TALLIX_BULLETIN_SHOW_FILTER_H_

#include <string>
#include <string_view>

namespace tallix {

class ShowFilter {
 public:
  // `to_utf8`: the output is UTF-8 (each CP437 byte as its character).
  explicit ShowFilter(bool to_utf8) : to_utf8_(to_utf8) {}

  // The part of the next `bytes` of the bulletin that the terminal gets.  A
  // sequence may be cut between two calls: its start is held (a few bytes
  // at most) until its end comes.
  std::string Take(std::string_view bytes);

 private:
  enum class State {
    kText,
    kEscape,        // after ESC
    kSequence,      // in ESC [ ...
    kString,        // in a string sequence, to ST (ESC \) or BEL
    kStringEscape,  // an ESC in a string sequence
  };
  void Emit(unsigned char byte, std::string* out) const;
  void EndSequence(unsigned char final, std::string* out);

  bool to_utf8_;
  State state_ = State::kText;
  std::string held_;  // the control sequence so far, from its '['
};

// The whole of `bytes`, through a filter of its own.
std::string FilterForTerminal(std::string_view bytes, bool to_utf8);

}  // namespace tallix

#endif  // TALLIX_BULLETIN_SHOW_FILTER_H_
