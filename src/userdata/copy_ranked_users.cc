#include "userdata/copy_ranked_users.h"

#include <vector>

namespace tallix {
namespace {

// Reads the user file through, adds every record to the digest and the
// totals, and writes each block's ranked records to the copy straight from
// the block read, as runs of neighbours, with one call per block.
RunError Copy(RecordFile& user_file, RecordFile& scratch_file, Reading* reading,
              CopyPicker* picker) {
  std::vector<Piece> runs;
  bool at_end = false;
  while (!at_end) {
    const UserRecord* records;
    size_t count;
    if (RunError error = user_file.ReadRecords(&records, &count)) return error;
    reading->digest.Add(records, count);
    runs.clear();
    bool in_run = false;
    for (size_t i = 0; i < count; ++i) {
      if (!reading->totals_fault)
        reading->totals_fault = AddToTotals(records[i], &reading->totals);
      bool ranked =
          picker != nullptr ? picker->Ranks(records[i]) : records[i].ExcludeFlag() == 0;
      if (ranked && in_run) {
        runs.back().size += kRecordSize;
      } else if (ranked) {
        runs.push_back(Piece{records[i].bytes.data(), kRecordSize});
      }
      in_run = ranked;
    }
    if (RunError error = scratch_file.WriteRecords(runs.data(), runs.size()))
      return error;
    if (RunError error = user_file.AtEnd(&at_end)) return error;
  }
  return RunError{};
}

}  // namespace

RunError CopyRankedUsers(RecordFile& user_file, RecordFile& scratch_file,
                         const std::string& scratch_name, const FileStamp& user_stamp,
                         Reading* reading, CopyPicker* picker) {
  if (RunError error = scratch_file.Create(scratch_name, user_stamp)) return error;
  // The stamp's size is also where the pass ends.
  if (RunError error = user_file.Stamp(&reading->began)) return error;
  reading->began_known = true;
  if (RunError error = Copy(user_file, scratch_file, reading, picker)) return error;
  // Still under the lock, if there is one: what changed while it was read.
  if (RunError stamped = user_file.Stamp(&reading->ended)) return stamped;
  if (RunError closed = user_file.Close()) return closed;
  return scratch_file.Close();
}

}  // namespace tallix
