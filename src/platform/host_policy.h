// What both host layers decide alike, written once above their calls: how
// a temporary is named, how long the run waits for the directory's lock,
// which entries are a killed run's leftovers, the order in which a
// replacement is put in place, and how a read or write is joined from the
// pieces the host moves.  Each host layer hands in only its own calls and
// its own mapping of their failures to error numbers.
#ifndef TALLIX_PLATFORM_HOST_POLICY_H_
#define TALLIX_PLATFORM_HOST_POLICY_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <utility>

#include "platform/error.h"
#include "platform/file_system.h"
#include "platform/interrupt.h"

namespace tallix {

// Names drawn for a temporary before the run gives up.  Of 78 billion names
// drawn at random, so many are never all taken by chance.
inline constexpr int kTemporaryAttempts = 100;
// What a try at a temporary name gives when the name is taken, by anything:
// never an error number, and never given back by MakeUnderTemporaryName.
inline constexpr DosError kNameTaken = kTryAgain;

// Draws names with `draw` (see TemporaryName) and hands each to `make`,
// which tries to make the file: 0 when it did, kNameTaken to pass the name
// over, any other number to end with it.  5 after kTemporaryAttempts taken
// names.
DosError MakeUnderTemporaryName(const std::function<uint64_t()>& draw,
                                const std::function<DosError(const std::string&)>& make);

// How often the run looks again at a lock that another run holds.
inline constexpr int kLockPollMs = 100;

// Takes the lock with `try_once`: 0 when taken, 33 while another run holds
// it, any other number when the lock cannot be had at all.  Without `wait`
// the first try decides; with it the run pauses kLockPollMs with `pause`
// between tries, until the lock comes, `bound_ms` have passed (33) or an
// interruption is pending (255).  The time passed is the longer of the
// pauses asked for and, with `now` (a monotonic clock in milliseconds), the
// clock's since the wait began: a run stopped and continued meanwhile
// waits only for the rest of its bound.
DosError WaitForLock(bool wait, int bound_ms, const Interrupt& interrupt,
                     const std::function<DosError()>& try_once,
                     const std::function<void(int)>& pause,
                     const std::function<int64_t()>& now = nullptr);

// Hands every name of a listing to the function it is given, as it reads;
// the name is good only during that call.
using Listing = std::function<void(const std::function<void(std::string_view)>&)>;

// Removes a killed run's leftovers as the listing comes to them: entries
// with a temporary name (names.h) that `regular_file` finds to be regular
// files; it is asked of those names only, and only they are copied, so that
// a directory of any size costs no memory of its own.  Whatever else has such a name is
// not a run's and stays.
void SweepLeftovers(const Listing& list,
                    const std::function<bool(const std::string&)>& regular_file,
                    const std::function<void(const std::string&)>& remove);

// The steps of putting a replacement in place, each 0 or an error number.
struct CommitSteps {
  std::function<DosError()> flush;    // the temporary's bytes to the disk
  std::function<DosError()> permit;   // the permissions of the file it replaces
  std::function<DosError()> close;    // the temporary's handle, gone either way
  std::function<DosError()> rename;   // the temporary over the entry it replaces
  std::function<void()> discard;      // removes the temporary after a failure
  std::function<void()> flush_entry;  // the new entry to the disk
};

// Takes the replacement under way on `handle` out of `pending` (a host
// layer's own record of each one) into *taken: false when there is none, as
// for a handle that was never a replacement or is committed or discarded.
template <typename Replacement>
bool TakeReplacement(std::map<Handle, Replacement>& pending, Handle handle,
                     Replacement* taken) {
  auto it = pending.find(handle);
  if (it == pending.end()) return false;
  *taken = std::move(it->second);
  pending.erase(it);
  return true;
}

// Flush, permissions, close, rename, in that order: the handle is closed
// whatever came before, nothing later is done after a failure, and a failure
// removes the temporary and leaves the old file as it was.  The new entry's
// flush comes last and takes nothing back: after a power loss either file
// is found whole.  0, or the number of the first step that failed.
DosError CommitInOrder(const CommitSteps& steps);

// Moves `size` bytes, `step(at, &moved)` moving some of the rest from byte
// `at`: 0 with *moved set, kMoveAgain for a call cut short before it moved
// anything, or the error number that ends the transfer.  Short pieces are
// joined; a piece of 0 bytes (the end of the file) stops it.  *done tells
// how many moved.  kMoveAgain is never an error number, and never given back.
inline constexpr DosError kMoveAgain = kTryAgain;
template <typename Step>
DosError Transfer(size_t size, size_t* done, Step step) {
  *done = 0;
  while (*done < size) {
    size_t moved = 0;
    DosError number = step(*done, &moved);
    if (number == kMoveAgain) continue;
    if (number != kOk) return number;
    if (moved == 0) break;
    *done += moved;
  }
  return kOk;
}

}  // namespace tallix

#endif  // TALLIX_PLATFORM_HOST_POLICY_H_
