#include "userdata/copy_ranked_users.h"

#include <vector>

namespace tallix {
namespace {

// Reads the user file through and writes each block's ranked records to
// the copy straight from the block read, as runs of neighbours, with one
// call per block.
Error Copy(RecordFile& user_file, RecordFile& scratch_file, RecordDigest* digest) {
  std::vector<Piece> runs;
  bool at_end = false;
  while (!at_end) {
    const UserRecord* records;
    size_t count;
    if (Error error = user_file.ReadRecords(&records, &count)) return error;
    digest->Add(records, count);
    runs.clear();
    bool in_run = false;
    for (size_t i = 0; i < count; ++i) {
      bool ranked = records[i].ExcludeFlag() == 0;
      if (ranked && in_run) {
        runs.back().size += kRecordSize;
      } else if (ranked) {
        runs.push_back(Piece{records[i].bytes.data(), kRecordSize});
      }
      in_run = ranked;
    }
    if (Error error = scratch_file.WriteRecords(runs.data(), runs.size())) return error;
    if (Error error = user_file.AtEnd(&at_end)) return error;
  }
  return Error{};
}

}  // namespace

Error CopyRankedUsers(RecordFile& user_file, RecordFile& scratch_file,
                      const std::string& scratch_name, const FileStamp& user_stamp,
                      FileStamp* version, RecordDigest* digest) {
  if (Error error = scratch_file.Create(scratch_name, user_stamp)) return error;
  // The stamp's size is also where the pass ends.
  if (Error error = user_file.Stamp(version)) return error;
  if (Error error = Copy(user_file, scratch_file, digest)) return error;
  if (Error closed = user_file.Close()) return closed;
  return scratch_file.Close();
}

}  // namespace tallix
