// A file of 1000-byte records with no buffer of its own: every read and
// write is one call to the file system, so a written record is in the file
// even if the run ends straight after.
#ifndef TALLIX_USERDATA_RECORD_FILE_H_
#define TALLIX_USERDATA_RECORD_FILE_H_

#include <cstdint>
#include <string>

#include "platform/file_system.h"
#include "userdata/run_error.h"
#include "userdata/user_record.h"

namespace tallix {

class RecordFile {
 public:
  // `links`: whether the file may be reached through a symbolic link (the
  // board's user file may; a file the run writes may not).
  RecordFile(FileSystem& fs, FileId id, Links links) : fs_(fs), id_(id), links_(links) {}
  RecordFile(const RecordFile&) = delete;
  RecordFile& operator=(const RecordFile&) = delete;

  // Opens the existing file for reading at record 0, closing it first if it
  // is open.  A read-only file is refused, as DOS refuses to open it for
  // writing.
  Error OpenExisting(const std::string& path);
  // Creates the file, or empties an existing one, and opens it at record 0,
  // with the permissions of the file `like` was taken from.
  Error Create(const std::string& path, const FileStamp& like);
  // Reads the record at the position; 100 when fewer than 1000 bytes come.
  Error ReadRecord(UserRecord* record);
  // Writes the record at the position; 101 when fewer than 1000 are stored.
  Error WriteRecord(const UserRecord& record);
  // Moves to record `number` (from 0); past the end is no error.
  Error SeekRecord(uint64_t number);
  // Whole records in the file now; a partial record at the end is not one.
  Error RecordCount(uint64_t* count);
  // Whether the position is at or past the file's current size.
  Error AtEnd(bool* at_end);
  // Which file this is, and which version of it.
  Error Stamp(FileStamp* stamp);
  // Closes the file; it counts as closed even when the close fails.
  Error Close();

  bool is_open() const { return handle_ != kNoHandle; }

 private:
  // The result of an operation of this file, 0 or not.
  Error Located(int number, Op op) const { return MakeError(number, id_, op); }
  Error Size(uint64_t* size);

  FileSystem& fs_;
  FileId id_;
  Links links_;
  Handle handle_ = kNoHandle;
  uint64_t position_ = 0;
};

}  // namespace tallix

#endif  // TALLIX_USERDATA_RECORD_FILE_H_
