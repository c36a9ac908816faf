/*
 * Holds the control flow of four host tasks, with each host call passed in as a function: trying
 * temporary names, polling for a lock, sweeping leftovers and committing a replacement. The
 * functions share no state, so fakes can drive them one by one.
 */
#include "platform/host_policy.h"

#include <algorithm>

#include "platform/names.h"

namespace tallix {

DosError MakeUnderTemporaryName(const std::function<uint64_t()>& draw,
                                const std::function<DosError(const std::string&)>& make) {
  for (int attempt = 0; attempt < kTemporaryAttempts; ++attempt) {
    DosError number = make(TemporaryName(draw()));
    if (number != kNameTaken) return number;
  }
  return kAccessDenied;
}

DosError WaitForLock(bool wait, int bound_ms, const Interrupt& interrupt,
                     const std::function<DosError()>& try_once,
                     const std::function<void(int)>& pause,
                     const std::function<int64_t()>& now) {
  const int64_t began = now ? now() : 0;
  for (int64_t paused = 0;; paused += kLockPollMs) {
    DosError number = try_once();
    if (number != kLockViolation) return number;
    int64_t waited = now ? std::max(paused, now() - began) : paused;
    // Judged after the try, so a last look falls at or past the bound: with 250 ms the tries come
    // at 0, 100, 200 and 300.
    if (!wait || waited >= bound_ms) return kLockViolation;
    if (interrupt.Pending()) return kInterrupted;
    pause(kLockPollMs);
  }
}

void SweepLeftovers(const Listing& list,
                    const std::function<bool(const std::string&)>& regular_file,
                    const std::function<void(const std::string&)>& remove) {
  list([&](std::string_view entry) {
    if (!IsTemporaryName(entry)) return;
    std::string name(entry);
    if (regular_file(name)) remove(name);
  });
}

DosError CommitInOrder(const CommitSteps& steps) {
  DosError number = steps.flush();
  if (number == kOk) number = steps.permit();
  // Kept apart from `number`, so that a close that works does not hide an earlier failure of flush
  // or permit.
  DosError closed = steps.close();
  if (number == kOk) number = closed;
  if (number == kOk) number = steps.rename();
  if (number != kOk) {
    steps.discard();
    return number;
  }
  steps.flush_entry();
  return kOk;
}

}  // namespace tallix
