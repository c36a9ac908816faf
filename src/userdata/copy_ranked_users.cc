#include "userdata/copy_ranked_users.h"

namespace tallix {
namespace {

// Reads the user file through and copies the ranked records, straight from
// the block read to the block written.
Error Copy(RecordFile& user_file, RecordFile& scratch_file, Reading* reading) {
  bool at_end = false;
  while (!at_end) {
    const UserRecord* record;
    if (Error error = user_file.ReadRecord(&record)) return error;
    reading->digest.Add(*record);
    if (!reading->totals_fault)
      reading->totals_fault = AddToTotals(*record, &reading->totals);
    if (record->ExcludeFlag() == 0) {
      if (Error error = scratch_file.WriteRecord(*record)) return error;
    }
    if (Error error = user_file.AtEnd(&at_end)) return error;
  }
  return Error{};
}

}  // namespace

Error CopyRankedUsers(RecordFile& user_file, RecordFile& scratch_file,
                      const std::string& scratch_name, const FileStamp& user_stamp,
                      Reading* reading) {
  if (Error error = scratch_file.Create(scratch_name, user_stamp)) return error;
  if (Error error = user_file.Stamp(&reading->began)) return error;
  reading->began_known = true;
  Error error = Copy(user_file, scratch_file, reading);
  // Every record copied before the end of the pass, or before what ended
  // it, is in the file before anything else happens.
  if (Error flushed = scratch_file.Flush()) return flushed;
  if (error) return error;
  // Still under the lock, if there is one: what changed while it was read.
  if (Error stamped = user_file.Stamp(&reading->ended)) return stamped;
  if (Error closed = user_file.Close()) return closed;
  return scratch_file.Close();
}

}  // namespace tallix
