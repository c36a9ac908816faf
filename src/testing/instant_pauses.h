// A host's own calls, but for the pause between two tries of a lock, which
// ends at once, after it has run what the test asked for.  The clock moves by
// the pauses alone, so that a wait's bound counts its tries, not how fast a
// loaded machine makes them.
//
//   InstantPauses sys([&] { other_run.End(); });
//   PosixFileSystem fs(sys, no_interrupt, /*lock_wait_ms=*/1000);
//   ... fs.LockDirectory(/*wait=*/true) ... sys.pauses() == 1
#ifndef TALLIX_TESTING_INSTANT_PAUSES_H_
#define TALLIX_TESTING_INSTANT_PAUSES_H_

#include <cstdint>
#include <functional>
#include <utility>

#ifdef _WIN32
#include "platform/win_file_system.h"
#else
#include "platform/posix_file_system.h"
#endif

namespace tallix {

// `Calls` is the host's table of calls, whose pause takes `Milliseconds`.
template <typename Calls, typename Milliseconds>
class InstantPausesOf : public Calls {
 public:
  explicit InstantPausesOf(std::function<void()> at_pause = nullptr)
      : on_pause(std::move(at_pause)) {}

  void Pause(Milliseconds milliseconds) override {
    ++pauses_;
    clock_ += milliseconds;
    if (on_pause) on_pause();
  }
  int64_t Clock() override { return clock_; }
  int pauses() const { return pauses_; }

  std::function<void()> on_pause;

 private:
  int pauses_ = 0;
  int64_t clock_ = 0;
};

#ifdef _WIN32
using InstantWin32Pauses = InstantPausesOf<Win32Calls, DWORD>;
#else
using InstantPauses = InstantPausesOf<Syscalls, int>;
#endif

}  // namespace tallix

#endif  // TALLIX_TESTING_INSTANT_PAUSES_H_
