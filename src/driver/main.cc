// tallix DATA_DIR: the host's entry point.  The transcript goes to standard
// error, the run-time error report to standard output.
#include "driver/run.h"
#include "platform/console.h"
#include "platform/process.h"

int main(int argc, char** argv) {
  using namespace tallix;
  PrepareProcess();
  Console console(StandardError(), StandardErrorIsTerminal());
  Host host{HostFileSystem(), console, StandardOutput(), HostInterrupt(),
            PathSeparators()};
  return RunTallix(Arguments(argc, argv), host);
}
