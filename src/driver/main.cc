// tallix DATA_DIR: the host's entry point.  The transcript goes to standard
// error, the run-time error report to standard output; --help and --version
// are answered on standard output before any run starts.
#include <unistd.h>

#include <csignal>
#include <string>
#include <vector>

#include "driver/exit_status.h"
#include "driver/help.h"
#include "driver/run.h"
#include "platform/console.h"
#include "platform/interrupt.h"
#include "platform/posix_file_system.h"

int main(int argc, char** argv) {
  using namespace tallix;
  std::signal(SIGPIPE, SIG_IGN);  // a closed pipe loses output, it does not end the run
  std::vector<std::string> args(argv + 1, argv + argc);
  FdSink standard_output(STDOUT_FILENO);
  if (ShowHelpOrVersion(args, standard_output)) return kExitOk;

  SignalInterrupt interrupt;
  interrupt.Install();
  PosixFileSystem fs(Syscalls::Host(), interrupt);
  FdSink screen(STDERR_FILENO);
  Console console(screen, isatty(STDERR_FILENO) == 1);
  Host host{fs, console, standard_output, interrupt};
  return RunTallix(args, host);
}
