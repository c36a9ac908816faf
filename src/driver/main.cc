// tallix DATA_DIR: the host's entry point.  The transcript goes to standard
// error, the run-time error report to standard output; --help and --version
// are answered on standard output before any run starts.
#include "driver/exit_status.h"
#include "driver/help.h"
#include "driver/run.h"
#include "platform/console.h"
#include "platform/process.h"

int main(int argc, char** argv) {
  using namespace tallix;
  PrepareProcess();
  std::vector<std::string> args = Arguments(argc, argv);
  if (ShowHelpOrVersion(args, StandardOutput())) return kExitOk;
  Console console(StandardError(), StandardErrorIsTerminal());
  RunContext host{HostFileSystem(), console, StandardOutput(), HostInterrupt(),
                  PathSeparators()};
  host.report_takes_utf8 = StandardOutputTakesUtf8;
  host.web_fs = &HostWebFileSystem();
  return RunTallix(args, host);
}
