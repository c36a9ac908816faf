// The command line of a run: options, then the one DATA directory.
//
//   tallix DATA_DIR
//   tallix --periods --ascii --board-name "Night Owl" DATA_DIR
//
// Options may stand before or after the directory; a value-taking option
// takes the next argument or its own "=VALUE".  --help, -h and --version are
// answered before any run (help.h) and only as the one argument: anywhere
// else they make the command line a usage error.
//
// One table of options serves the command line and the board's TALLIX.CFG
// (board_config.h): each row is an option's long name, which is its key in
// the file, and the one check of its value.
#ifndef TALLIX_DRIVER_OPTIONS_H_
#define TALLIX_DRIVER_OPTIONS_H_

#include <string>
#include <string_view>
#include <vector>

namespace tallix {

// What a run was asked to do besides the bulletin.
struct Options {
  std::string data_dir;
  bool periods = false;      // --periods: this week's, this month's, last month's lists
  bool ascii = false;        // --ascii: the plain-text companion
  bool html = false;         // --html: the web page
  bool callers = false;      // --callers: top callers beside top posters
  bool file_counts = false;  // --file-counts: most files up beside most down
  // --exclude NAME, each as given (CP437): handles kept out of every list.
  std::vector<std::string> exclude;
  bool show = false;      // --show: the current bulletin on the terminal
  bool settings = false;  // --settings: what a run would use, and whence; no run
  // --board-name NAME, as the header shows it (CP437, control bytes as
  // '?'); empty: "of the board".
  std::string board_name;
  int retry_minutes = -1;  // --retry-minutes N; -1: the run's default
  // --logo FILE: the sysop's art in the header of every bulletin, a file
  // of the DATA directory, read as USERS.DAT is; empty: the header's own.
  std::string logo;
  bool json = false;   // --json: NMB-TLIX.JSN, the lists for other programs
  bool utf8 = false;   // --utf8: a UTF-8 copy of every .ANS
  bool sauce = false;  // --sauce: a SAUCE record at the end of every .ANS
  // --web-dir DIR: the web pages, an index and tallix.json there instead of
  // NMB-*.HTM in DATA; empty: none.
  std::string web_dir;
};

// One option.  A flag is on when given; in TALLIX.CFG it takes yes or no.
// Any other option takes a value, checked by `take` alone, wherever the
// value comes from.
struct OptionRow {
  std::string_view key;  // "board-name": --board-name, and its key in the file
  bool Options::*flag;   // a flag's field; nullptr for a value-taking option
  // Checks and keeps a value; what the option takes when it refuses the
  // value, else nullptr.
  const char* (*take)(std::string_view value, Options& options);
  // A value-taking option's value as --settings shows it.
  std::string (*shown)(const Options& options);
  bool per_board;  // may stand in TALLIX.CFG
  // Given again adds a value (--exclude), where another would be one too many.
  bool repeatable = false;
};

// Every option, in the order --help and --settings show them.
const std::vector<OptionRow>& OptionTable();
// The row of `key` (without dashes); nullptr when there is none.
const OptionRow* FindOption(std::string_view key);
// Sets `row`'s option from a value: a flag takes yes or no.  What the option
// takes when it refuses the value, else nullptr.
const char* TakeOption(const OptionRow& row, std::string_view value, Options& options);
// The value of `row`'s option in `options`, as --settings shows it.
std::string ShownOption(const OptionRow& row, const Options& options);
// The known option that `word` (an argument that is no option, or a key of
// the file) most likely meant, with its dashes ("--periods" for "-periods"
// or "--period"); empty when none is near.
std::string NearestOption(std::string_view word);
// The keys of TALLIX.CFG, for the words of a line it does not take:
// "periods, ascii, html, board-name, retry-minutes".
std::string BoardKeys();

// Why a command line is no run.
enum class ArgsProblem {
  kNone,
  kNoDirectory,    // no argument, or only empty ones and options
  kMoreThanOne,    // more than one DATA directory
  kAloneOnly,      // --help, -h or --version beside other arguments
  kUnknownOption,  // an argument that begins with '-' and is no option
  kMissingValue,   // a value-taking option at the end of the line
  kBadValue,       // a value its option refuses; `why` says what it takes
};

struct ParsedArgs {
  Options options;
  ArgsProblem problem = ArgsProblem::kNone;
  std::string culprit;  // the argument at fault, as given
                        // (kMoreThanOne: the second; options.data_dir the first)
  std::string why;      // for kBadValue: what the option takes
  std::vector<const OptionRow*> given;  // the options the command line set
};

// Reads `args` (without the program name) over `base`, the options a run
// has without them (those of TALLIX.CFG).  An empty argument names no
// directory and counts as none.
ParsedArgs ParseArgs(const std::vector<std::string>& args,
                     const Options& base = Options());

}  // namespace tallix

#endif  // TALLIX_DRIVER_OPTIONS_H_
