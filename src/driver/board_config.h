// TALLIX.CFG: the options of one board, kept beside its USERS.DAT so that
// every run of the board (by hand, cron, systemd, the Windows task) does the
// same.  One option a line, its long name without the dashes as the key:
//
//   ; Night Owl's nightly bulletin
//   periods = yes
//   board-name = Night Owl BBS
//   retry-minutes = 10
//
// Lines end in LF or CR LF; a line that begins with ';' or '#' (after any
// blanks) is a comment, a blank line is nothing.  A flag takes yes or no;
// every value is checked by its option's own check (options.h), so the file
// can set only what the command line could.  An option on the command line
// goes over the file's for that run.
#ifndef TALLIX_DRIVER_BOARD_CONFIG_H_
#define TALLIX_DRIVER_BOARD_CONFIG_H_

#include <string>
#include <string_view>
#include <vector>

#include "driver/options.h"
#include "platform/error.h"
#include "platform/file_system.h"

namespace tallix {

inline constexpr const char* kBoardConfigName = "TALLIX.CFG";
// The most the file may hold, and the longest line: a board's options take
// a few lines; anything larger is no configuration.
inline constexpr size_t kMaxBoardConfigBytes = 16 * 1024;
inline constexpr size_t kMaxBoardConfigLine = 255;

struct BoardConfig {
  Options options;  // the defaults, with the file's values over them
  struct Set {
    const OptionRow* row;
    int line;
  };
  std::vector<Set> set;  // the keys the file set, and on which line
};

// Why the file is no configuration: the line (from 1; 0 for the whole file)
// and what is wrong with it.  No problem: line 0 and `what` empty.
struct BoardConfigProblem {
  int line = 0;
  std::string what;
  explicit operator bool() const { return !what.empty(); }
};

// Reads the text of the file over `config`, which it changes only where the
// text is whole and right.
BoardConfigProblem ParseBoardConfig(std::string_view text, BoardConfig* config);

// Reads TALLIX.CFG of the directory that `fs` opened, with the board's
// rights like USERS.DAT: 0 and `*found` false when there is none; at most
// kMaxBoardConfigBytes and one byte more, to tell a file that is too large.
DosError ReadBoardConfig(FileSystem& fs, std::string* text, bool* found);

}  // namespace tallix

#endif  // TALLIX_DRIVER_BOARD_CONFIG_H_
