// tallix DATA_DIR: the host's entry point.  The transcript goes to standard
// error, the run-time error report to standard output.
#include <unistd.h>

#include <csignal>
#include <string>
#include <vector>

#include "driver/run.h"
#include "platform/console.h"
#include "platform/interrupt.h"
#include "platform/posix_file_system.h"

int main(int argc, char** argv) {
  using namespace tallix;
  std::signal(SIGPIPE, SIG_IGN);  // a closed pipe loses output, it does not end the run
  SignalInterrupt interrupt;
  interrupt.Install();
  PosixFileSystem fs(Syscalls::Host(), interrupt);
  FdSink screen(STDERR_FILENO);
  FdSink standard_output(STDOUT_FILENO);
  Console console(screen, isatty(STDERR_FILENO) == 1);
  Host host{fs, console, standard_output, interrupt};
  return RunTallix(std::vector<std::string>(argv + 1, argv + argc), host);
}
