#include "userdata/copy_ranked_users.h"

namespace tallix {
namespace {

// Reads the user file through and copies the ranked records, straight from
// the block read to the block written.
RunError Copy(RecordFile& user_file, RecordFile& scratch_file, Reading* reading) {
  bool at_end = false;
  while (!at_end) {
    const UserRecord* record;
    if (RunError error = user_file.ReadRecord(&record)) return error;
    reading->digest.Add(*record);
    if (!reading->totals_fault)
      reading->totals_fault = AddToTotals(*record, &reading->totals);
    if (record->ExcludeFlag() == 0) {
      if (RunError error = scratch_file.WriteRecord(*record)) return error;
    }
    if (RunError error = user_file.AtEnd(&at_end)) return error;
  }
  return RunError{};
}

}  // namespace

RunError CopyRankedUsers(RecordFile& user_file, RecordFile& scratch_file,
                         const std::string& scratch_name, const FileStamp& user_stamp,
                         Reading* reading) {
  if (RunError error = scratch_file.Create(scratch_name, user_stamp)) return error;
  if (RunError error = user_file.Stamp(&reading->began)) return error;
  reading->began_known = true;
  RunError error = Copy(user_file, scratch_file, reading);
  // Every record copied before the end of the pass, or before what ended
  // it, is in the file before anything else happens.
  if (RunError flushed = scratch_file.Flush()) return flushed;
  if (error) return error;
  // Still under the lock, if there is one: what changed while it was read.
  if (RunError stamped = user_file.Stamp(&reading->ended)) return stamped;
  if (RunError closed = user_file.Close()) return closed;
  return scratch_file.Close();
}

}  // namespace tallix
