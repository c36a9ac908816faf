// The process on a POSIX host.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>

#include "platform/posix_file_system.h"
#include "platform/process.h"
#include "platform/terminal_locale.h"

namespace tallix {
namespace {

volatile std::sig_atomic_t g_interrupted = 0;

extern "C" void OnStopSignal(int) { g_interrupted = 1; }

class SignalInterrupt : public Interrupt {
 public:
  bool Pending() const override { return g_interrupted != 0; }
};

// Writes to a file descriptor, all of it, retrying interrupted writes.
class FdSink : public TextSink {
 public:
  explicit FdSink(int fd) : fd_(fd) {}
  void Write(std::string_view text) override {
    while (!text.empty()) {
      ssize_t put = ::write(fd_, text.data(), text.size());
      if (put < 0 && errno == EINTR) continue;
      if (put <= 0) return;  // the console cannot fail: a lost line is not an error
      text.remove_prefix(static_cast<size_t>(put));
    }
  }

 private:
  int fd_;
};

// A closed standard stream would hand its number to the first file the run
// opens, and a console line or the report would then land in that file.
void OpenClosedStandardStreams() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    int null = ::open("/dev/null", O_RDWR | O_NOCTTY);
    if (null >= 0 && null != fd) {
      ::dup2(null, fd);
      ::close(null);
    }
  }
}

void HandleStopSignals() {
  struct sigaction action = {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags =
      0;  // no SA_RESTART: a blocked call returns EINTR and looks at the flag
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal, &action, nullptr);
}

}  // namespace

void PrepareProcess() {
  OpenClosedStandardStreams();
  std::signal(SIGPIPE, SIG_IGN);  // a closed pipe loses output, it does not end the run
  std::signal(SIGXFSZ, SIG_IGN);  // a file-size limit is a full disk: 101
  HandleStopSignals();
}

std::vector<std::string> Arguments(int argc, char** argv) {
  return std::vector<std::string>(argv + 1, argv + argc);
}

TextSink& StandardError() {
  static FdSink sink(STDERR_FILENO);
  return sink;
}

TextSink& StandardOutput() {
  static FdSink sink(STDOUT_FILENO);
  return sink;
}

bool StandardErrorIsTerminal() { return ::isatty(STDERR_FILENO) == 1; }

bool StandardOutputTakesUtf8() {
  // A pipe or a file gets UTF-8 too when the locale says so: `less -R` and
  // a copy into a mail read it as the terminal does.
  return LocaleTakesUtf8(std::getenv("LC_ALL"), std::getenv("LC_CTYPE"),
                         std::getenv("LANG"));
}

const Interrupt& HostInterrupt() {
  static SignalInterrupt interrupt;
  return interrupt;
}

FileSystem& HostFileSystem() {
  static PosixFileSystem fs(Syscalls::System(), HostInterrupt());
  return fs;
}

FileSystem& HostWebFileSystem() {
  static PosixFileSystem fs(Syscalls::System(), HostInterrupt());
  return fs;
}

std::string_view PathSeparators() { return "/"; }

}  // namespace tallix
