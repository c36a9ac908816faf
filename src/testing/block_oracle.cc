#include "testing/block_oracle.h"

#include <algorithm>
#include <map>
#include <string>
#include <tuple>

#include "userdata/user_record.h"

namespace tallix {
namespace {

// A call as both runs make it: its kind, its file, which opening of the
// file, its position, and which of the calls alike it is.
using Key = std::tuple<HostOp, std::string, int, uint64_t, int>;

std::vector<Key> Keys(const std::vector<FaultPlan::Call>& log) {
  std::map<std::string, int> openings;
  std::map<std::tuple<HostOp, std::string, int, uint64_t>, int> seen;
  std::vector<Key> keys;
  for (const FaultPlan::Call& call : log) {
    if (call.op == HostOp::kOpen || call.op == HostOp::kCreate) ++openings[call.path];
    auto alike = std::make_tuple(call.op, call.path, openings[call.path], call.offset);
    keys.emplace_back(call.op, call.path, openings[call.path], call.offset,
                      seen[alike]++);
  }
  return keys;
}

// The call of `records` like call `call` of `blocks`, but at `offset`.
uint64_t Find(const std::vector<FaultPlan::Call>& blocks,
              const std::vector<FaultPlan::Call>& records, uint64_t call,
              uint64_t offset) {
  std::vector<Key> block_keys = Keys(blocks), record_keys = Keys(records);
  Key key = block_keys[call - 1];
  std::get<3>(key) = offset;
  if (offset != blocks[call - 1].offset) std::get<4>(key) = 0;
  auto it = std::find(record_keys.begin(), record_keys.end(), key);
  return it == record_keys.end() ? 0
                                 : static_cast<uint64_t>(it - record_keys.begin()) + 1;
}

uint64_t RecordStart(uint64_t offset) { return offset / kRecordSize * kRecordSize; }

}  // namespace

MatchingCall MatchCall(const std::vector<FaultPlan::Call>& blocks,
                       const std::vector<FaultPlan::Call>& records, uint64_t call,
                       const Fault& fault, bool interrupt,
                       const std::function<uint64_t(const std::string&)>& size_of) {
  const FaultPlan::Call& at = blocks[call - 1];
  bool short_call = !interrupt && fault.err == 0;
  if (at.op == HostOp::kRead && short_call) {
    // The records that came whole are handed out; a record cut off is a
    // read of that record that comes up short; a block cut at a record's
    // end is read on from there, as if nothing had happened.
    uint64_t size = size_of(at.path);
    uint64_t there = at.offset < size ? std::min<uint64_t>(at.size, size - at.offset) : 0;
    uint64_t end = at.offset + there - std::min<uint64_t>(there, fault.missing);
    if (end > at.offset && end % kRecordSize == 0 && end < at.offset + there)
      return MatchingCall{};
    uint64_t record = end == at.offset ? at.offset : RecordStart(end);
    uint64_t whole = std::min<uint64_t>(kRecordSize, size > record ? size - record : 0);
    return MatchingCall{Find(blocks, records, call, record),
                        Fault{0, static_cast<size_t>(whole - (end - record))}};
  }
  bool scratch =
      at.path.size() >= 7 && at.path.compare(at.path.size() - 7, 7, "TOP.TMP") == 0;
  if (at.op == HostOp::kWrite && scratch) {
    // A failed write stores none of the block: the write of its first
    // record fails.  A short one, or one that ran before the interruption
    // was seen, stores the records before the one it cut.
    if (!interrupt && fault.err != 0)
      return MatchingCall{Find(blocks, records, call, at.offset), fault};
    size_t stored = at.size - std::min(at.size, interrupt ? 0 : fault.missing);
    if (!interrupt && stored == at.size) return MatchingCall{};
    uint64_t record =
        at.offset +
        std::min<uint64_t>(stored / kRecordSize, at.size / kRecordSize - 1) * kRecordSize;
    return MatchingCall{
        Find(blocks, records, call, record),
        Fault{0, static_cast<size_t>(kRecordSize - (at.offset + stored - record))}};
  }
  return MatchingCall{Find(blocks, records, call, at.offset), fault};
}

}  // namespace tallix
