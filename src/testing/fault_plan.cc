/*
 * Logs each call a test double makes and looks up the fault planned for its number.
 */
#include "testing/fault_plan.h"

#include "platform/error.h"

namespace tallix {

const Fault* FaultPlan::Begin(HostOp op, std::string path, uint64_t offset, size_t size) {
  // Logging comes first: the size of the log is then this call's number, from 1.
  log_.push_back(Call{op, std::move(path), offset, size});
  auto it = faults_.find(log_.size());
  return it == faults_.end() ? nullptr : &it->second;
}

void FaultPlan::End() {
  if (on_call_) on_call_(log_.size());
}

DosError FaultPlan::NumberFor(HostOp op, const Fault& fault) {
  if (fault.err != 0) return DosErrorFromErrno(fault.err, op);
  if (fault.missing == 0) return kOk;
  if (op == HostOp::kRead) return kReadShort;
  if (op == HostOp::kWrite) return kWriteShort;
  return kOk;
}

}  // namespace tallix
