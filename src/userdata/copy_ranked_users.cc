#include "userdata/copy_ranked_users.h"

namespace tallix {

Error CopyRankedUsers(RecordFile& user_file, RecordFile& scratch_file,
                      const std::string& scratch_name, const FileStamp& user_stamp,
                      FileStamp* version, UserRecord* buffer) {
  if (Error error = scratch_file.Create(scratch_name, user_stamp)) return error;
  if (Error error = user_file.Stamp(version)) return error;
  bool at_end = false;
  while (!at_end) {
    if (Error error = user_file.ReadRecord(buffer)) return error;
    if (buffer->ExcludeFlag() == 0) {
      if (Error error = scratch_file.WriteRecord(*buffer)) return error;
    }
    if (Error error = user_file.AtEnd(&at_end)) return error;
  }
  if (Error error = user_file.Close()) return error;
  return scratch_file.Close();
}

}  // namespace tallix
