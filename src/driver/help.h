// The texts of `tallix --help` and `tallix --version`: plain Unix text on
// standard output, unlike the DOS-style console transcript of a run.
#ifndef TALLIX_DRIVER_HELP_H_
#define TALLIX_DRIVER_HELP_H_

#include <string>
#include <vector>

#include "platform/console.h"

namespace tallix {

// When `args` (without the program name) is exactly one of --help, -h or
// --version, writes its text to `out` and returns true; any other command
// line is a run, and nothing is written.
bool ShowHelpOrVersion(const std::vector<std::string>& args, TextSink& out);

}  // namespace tallix

#endif  // TALLIX_DRIVER_HELP_H_
