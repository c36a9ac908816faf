// A file of 1000-byte records, read ahead and written behind in blocks.
//
// A pass over the file makes one call per block of records, not one per
// record, and asks the file's size once per block: a record read in
// sequence is handed out where it lies in the block, and a record written
// joins the block that is written once it is full, at Flush or at Close.
// What the run sees is what it would see with one call per record: the same
// records, the same error numbers at the same operations, and, as long as
// the writer flushes before it reports a failure of its own, the same bytes
// in the file.  A file that is moved about with SeekRecord is read one
// record per call.
#ifndef TALLIX_USERDATA_RECORD_FILE_H_
#define TALLIX_USERDATA_RECORD_FILE_H_

#include <cstdint>
#include <memory>
#include <string>

#include "platform/error.h"
#include "platform/file_system.h"
#include "userdata/run_error.h"
#include "userdata/user_record.h"

namespace tallix {

class RecordFile {
 public:
  // Records a call moves: 128 kB, far above the cost of a call, and small
  // enough that the block read and the block written stay in the
  // processor's cache between the calls (larger blocks measured slower).
  static constexpr size_t kBlockRecords = 128;

  // `links`: whether the file may be reached through a symbolic link (the
  // board's user file may; a file the run writes may not).  `block_records`
  // is for tests: a block of one record makes one call per record.
  RecordFile(FileSystem& fs, FileId id, Links links,
             size_t block_records = kBlockRecords);
  RecordFile(const RecordFile&) = delete;
  RecordFile& operator=(const RecordFile&) = delete;

  // Opens the existing file for reading at record 0, closing it first if it
  // is open.  A read-only file is refused, as DOS refuses to open it for
  // writing.  After LockWhenOpened, it is then read under a shared lock: a
  // writer's lock still held at the end of the wait gives 33 (the file is
  // left open), a file that cannot be locked at all is read without.
  RunError OpenExisting(const std::string& path);
  // Every later OpenExisting takes a shared lock of the whole file, waiting
  // up to `wait_ms` for a writer's lock, until Close or Unlock.
  void LockWhenOpened(int wait_ms) { lock_wait_ms_ = wait_ms; }
  // Lets go of the lock, leaving the file open.
  void Unlock() {
    if (is_open()) fs_.Unlock(handle_);
  }
  // Makes the file anew (FileSystem::Create) and opens it at record 0, with
  // the permissions of the file `like` was taken from.
  RunError Create(const std::string& path, const FileStamp& like);
  // The record at the position, valid until the next operation of this
  // file; 100 when fewer than 1000 bytes are there.  In sequence it comes
  // from the block read ahead; after a SeekRecord it is read on its own.
  RunError ReadRecord(const UserRecord** record);
  // Writes the record at the position, behind: it is in the file once its
  // block is written; 101 when fewer than 1000 of them are stored.
  RunError WriteRecord(const UserRecord& record);
  // Writes the records held back.  If that fails, they are dropped.
  RunError Flush();
  // Moves to record `number` (from 0); past the end is no error.
  RunError SeekRecord(uint64_t number);
  // Whole records in the file now; a partial record at the end is not one.
  RunError RecordCount(uint64_t* count);
  // Whether the position is at or past the file's size.  While the block
  // read ahead holds bytes past the position it is not; once the block is
  // used up, the size is asked.
  RunError AtEnd(bool* at_end);
  // Which file this is, and which version of it.
  RunError Stamp(FileStamp* stamp);
  // Writes the records held back, then closes the file; it counts as
  // closed even when that fails.
  RunError Close();

  bool is_open() const { return handle_ != kNoHandle; }

 private:
  // The result of an operation of this file, 0 or not.
  RunError Located(DosError number, Op op) const { return MakeRunError(number, id_, op); }
  RunError Size(uint64_t* size);
  // Between reading and writing: the records held back are written, or
  // the file's position is set back from the block read ahead.
  RunError ToReading();
  RunError ToWriting();
  // Reads the next block at the position.
  RunError Fill();
  // Forgets the block, for an open, a seek or a close.
  void Drop() { held_ = next_ = 0; }
  unsigned char* Block() { return block_[0].bytes.data(); }

  FileSystem& fs_;
  FileId id_;
  Links links_;
  size_t block_bytes_;
  // The block: records read ahead (bytes next_ to held_ not yet handed
  // out), or records held back for writing (bytes 0 to held_).
  std::unique_ptr<UserRecord[]> block_;
  size_t held_ = 0;
  size_t next_ = 0;
  bool writing_ = false;
  bool seeking_ = false;
  Handle handle_ = kNoHandle;
  uint64_t position_ = 0;  // where the run is in the file
  int lock_wait_ms_ = -1;  // no lock while negative
};

}  // namespace tallix

#endif  // TALLIX_USERDATA_RECORD_FILE_H_
