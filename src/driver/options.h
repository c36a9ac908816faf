// The command line of a run: options, then the one DATA directory.
//
//   tallix DATA_DIR
//   tallix --periods --ascii --board-name "Night Owl" DATA_DIR
//
// Options may stand before or after the directory; a value-taking option
// takes the next argument or its own "=VALUE".  --help, -h and --version are
// answered before any run (help.h) and only as the one argument: anywhere
// else they make the command line a usage error.
#ifndef TALLIX_DRIVER_OPTIONS_H_
#define TALLIX_DRIVER_OPTIONS_H_

#include <string>
#include <vector>

namespace tallix {

// What a run was asked to do besides the bulletin.
struct Options {
  std::string data_dir;
  bool periods = false;  // --periods: this week's, this month's, last month's lists
  bool ascii = false;    // --ascii: the plain-text companion
  bool html = false;     // --html: the web page
  bool show = false;     // --show: the current bulletin on the terminal
  // --board-name NAME, as the header shows it (CP437, control bytes as
  // '?'); empty: "of the board".
  std::string board_name;
  int retry_minutes = -1;  // --retry-minutes N; -1: the run's default
};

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
};

// Reads `args` (without the program name).  An empty argument names no
// directory and counts as none.
ParsedArgs ParseArgs(const std::vector<std::string>& args);

}  // namespace tallix

#endif  // TALLIX_DRIVER_OPTIONS_H_
