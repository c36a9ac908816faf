#include "platform/interrupt.h"

#include <csignal>

namespace tallix {
namespace {

volatile std::sig_atomic_t g_interrupted = 0;

extern "C" void OnInterrupt(int) { g_interrupted = 1; }

}  // namespace

bool SignalInterrupt::Install() {
  struct sigaction action = {};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  action.sa_flags =
      0;  // no SA_RESTART: a blocked call returns EINTR and looks at the flag
  return sigaction(SIGINT, &action, nullptr) == 0;
}

bool SignalInterrupt::Pending() const { return g_interrupted != 0; }

}  // namespace tallix
