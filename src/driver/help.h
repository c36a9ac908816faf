// The texts of `tallix --help` and `tallix --version`: plain Unix text on
// standard output, unlike the DOS-style console transcript of a run.
#ifndef TALLIX_DRIVER_HELP_H_
#define TALLIX_DRIVER_HELP_H_

#include <string>
#include <string_view>
#include <vector>

#include "platform/console.h"

namespace tallix {

// When `args` (without the program name) is exactly one of --help, -h or
// --version, writes its text to `out` and returns true; any other command
// line is a run, and nothing is written.
bool ShowHelpOrVersion(const std::vector<std::string>& args, TextSink& out);

// Whether `arg` is one of the options above.  Any other argument that begins
// with '-' is an unknown option, never a DATA directory: a directory named
// like an option is given as ./-x.
bool IsKnownOption(std::string_view arg);

}  // namespace tallix

#endif  // TALLIX_DRIVER_HELP_H_
