// For tests: the one way to make a host call fail.  Every call that a test
// double makes (a call of the memory file system, a system call of the
// POSIX or the Windows seam) is numbered from 1 and logged; a plan makes
// call n fail with a chosen errno (a Win32 error code for the Windows
// seam), or move fewer bytes than asked.
#ifndef TALLIX_TESTING_FAULT_PLAN_H_
#define TALLIX_TESTING_FAULT_PLAN_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/error.h"
#include "platform/host_error.h"

namespace tallix {

struct Fault {
  int err = 0;         // errno (Windows seam: Win32 code) of a failing call, or 0
  size_t missing = 0;  // bytes a short read or write leaves unmoved
};

class FaultPlan {
 public:
  struct Call {
    HostOp op;
    std::string path;  // of the file the call works on, where known
    // For a call on an open file of the memory file system: its position
    // before the call, and the bytes a read or write was asked to move.
    uint64_t offset = 0;
    size_t size = 0;
  };

  // Call `call` (counted from 1) fails with `err`.
  void Fail(uint64_t call, int err) { faults_[call] = Fault{err, 0}; }
  // Call `call`, a read or a write, moves `missing` bytes fewer than asked
  // (and never less than none).
  void Short(uint64_t call, size_t missing) { faults_[call] = Fault{0, missing}; }
  // Runs after each call has done its work, with the call's number.
  void OnCall(std::function<void(uint64_t)> hook) { on_call_ = std::move(hook); }

  // Numbers a call and logs it; its planned fault, if any.
  const Fault* Begin(HostOp op, std::string path, uint64_t offset = 0, size_t size = 0);
  // The call is done.
  void End();

  uint64_t calls() const { return log_.size(); }
  const std::vector<Call>& log() const { return log_; }

  // The number a run must end with when `call` of `op` fails with `fault`,
  // where the layer above passes the failure on: DosErrorFromErrno, or 100
  // and 101 for a short read and write.
  static DosError NumberFor(HostOp op, const Fault& fault);

 private:
  std::map<uint64_t, Fault> faults_;
  std::vector<Call> log_;
  std::function<void(uint64_t)> on_call_;
};

}  // namespace tallix

#endif  // TALLIX_TESTING_FAULT_PLAN_H_
