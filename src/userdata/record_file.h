// A file of 1000-byte records, read ahead in blocks and written in runs.
//
// A pass over the file makes one call per block of records: the records
// read in sequence are handed out where they lie in the block, and the
// records a pass writes go to the file as runs, in one gathered write,
// straight from where they lie.  The file's size is asked once, as a pass
// begins (Stamp, StartPass, RecordCount); the pass ends there, or sooner
// where a read finds that the file now ends sooner.  What the run sees is
// what it would see with one call per record: the same records, the same
// error numbers at the same operations, the same bytes in the file.  A
// file that is moved about with SeekRecord is read one record per call.
#ifndef TALLIX_USERDATA_RECORD_FILE_H_
#define TALLIX_USERDATA_RECORD_FILE_H_

#include <cstddef>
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
  // Records a call moves: 1000 kB.  Measured on the development machine,
  // larger calls cost the kernel less per byte, up to about a megabyte;
  // the block read is also the block written, so no second one is kept.
  static constexpr size_t kBlockRecords = 1000;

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
  // Creates the file, or empties an existing one, and opens it at record 0,
  // with the permissions of the file `like` was taken from.
  RunError Create(const std::string& path, const FileStamp& like);
  // Asks the file's size, where a pass in sequence will end.
  RunError StartPass();
  // The record at the position, valid until the next operation of this
  // file; 100 when fewer than 1000 bytes are there.  In sequence it comes
  // from the block read ahead; after a SeekRecord it is read on its own.
  RunError ReadRecord(const UserRecord** record);
  // The records at the position, *count of them (at least one, at most
  // `most`), as many as the block read ahead holds whole: valid until the
  // next operation of this file.  100 when fewer than 1000 bytes are there.
  RunError ReadRecords(const UserRecord** first, size_t* count, size_t most = SIZE_MAX);
  // Writes the runs of whole records one after another at the position,
  // with one call; 101 when fewer than all of them are stored.
  RunError WriteRecords(const Piece* runs, size_t count);
  // Moves to record `number` (from 0); past the end is no error.
  RunError SeekRecord(uint64_t number);
  // Whole records in the file now; a partial record at the end is not one.
  RunError RecordCount(uint64_t* count);
  // Whether the position is at or past the file's end.  While the block
  // read ahead holds bytes past the position it is not.  In sequence, the
  // end is the size asked as the pass began; before it, the next block is
  // read ahead here, and the file ends where that read finds nothing, as
  // when the file grew shorter during the pass.
  RunError AtEnd(bool* at_end);
  // Which file this is, and which version of it; its size is where a pass
  // from here ends.
  RunError Stamp(FileStamp* stamp);
  // Closes the file; it counts as closed even when that fails.
  RunError Close();

  bool is_open() const { return handle_ != kNoHandle; }

 private:
  // The result of an operation of this file, 0 or not.
  RunError Located(DosError number, Op op) const { return MakeRunError(number, id_, op); }
  RunError Size(uint64_t* size);
  // Before a write, the file's position is set back from the block read
  // ahead.
  RunError ToWriting();
  // Reads the next block at the position, up to the known end.
  RunError Fill();
  // Hands out up to `most` records of the block, reading it first if it
  // is used up.
  RunError Next(size_t most, const UserRecord** first, size_t* count);
  // Forgets the block and the end, for an open, a seek or a close.
  void Drop() {
    held_ = next_ = 0;
    end_known_ = false;
  }
  unsigned char* Block() { return block_[0].bytes.data(); }

  FileSystem& fs_;
  FileId id_;
  Links links_;
  size_t block_bytes_;
  // The block: bytes next_ to held_ read ahead, not yet handed out.
  std::unique_ptr<UserRecord[]> block_;
  size_t held_ = 0;
  size_t next_ = 0;
  bool writing_ = false;
  bool seeking_ = false;
  bool end_known_ = false;
  uint64_t end_ = 0;  // the file's size, as a pass began
  Handle handle_ = kNoHandle;
  uint64_t position_ = 0;  // where the run is in the file
  int lock_wait_ms_ = -1;  // no lock while negative
};

}  // namespace tallix

#endif  // TALLIX_USERDATA_RECORD_FILE_H_
