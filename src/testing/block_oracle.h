// For tests: which call of a run in records matches a call of a run in
// blocks, for the sweep (fault_sweep_test.cc) that fails every call of a
// run whose record files move blocks of records and holds what it ends with
// against the same board run with blocks of one record.  Both outcomes come
// from real runs of the same code; only the pairing of their calls is
// modelled here, since no run can tell it: each call of the run in blocks
// stands for one call of the run in records (the read of a block for the
// read of its first record, the size query at a block's end for the end
// test of its last record, the write of a block for the writes of its
// records), and a fault of the one must give the outcome of the matching
// fault of the other: the same status, report, console lines and files.
// Calls are paired by their kind, file, opening of the file, position and
// rank among calls alike, never by their place in the log, so that the run
// may order its calls as it likes without this file.
#ifndef TALLIX_TESTING_BLOCK_ORACLE_H_
#define TALLIX_TESTING_BLOCK_ORACLE_H_

#include <cstdint>
#include <functional>
#include <vector>

#include "testing/fault_plan.h"

namespace tallix {

struct MatchingCall {
  uint64_t call = 0;  // of the run in records; 0: no fault there at all
  Fault fault;
};

// `blocks` and `records` are the logs of the two runs without a fault
// (memory file system); `size_of` gives the size of a file while it is
// read.  `interrupt`: the call is not failed, an interruption is raised
// after it ran.
MatchingCall MatchCall(const std::vector<FaultPlan::Call>& blocks,
                       const std::vector<FaultPlan::Call>& records, uint64_t call,
                       const Fault& fault, bool interrupt,
                       const std::function<uint64_t(const std::string&)>& size_of);

}  // namespace tallix

#endif  // TALLIX_TESTING_BLOCK_ORACLE_H_
