#include "userdata/record_file.h"

#include <cstring>

namespace tallix {

RecordFile::RecordFile(FileSystem& fs, FileId id, Links links, size_t block_records)
    : fs_(fs),
      id_(id),
      links_(links),
      block_bytes_((block_records > 0 ? block_records : 1) * kRecordSize),
      block_(new UserRecord[block_bytes_ / kRecordSize]) {}

RunError RecordFile::OpenExisting(const std::string& path) {
  if (is_open()) {
    if (RunError error = Close()) return error;
  }
  position_ = 0;
  writing_ = seeking_ = false;
  Drop();
  if (RunError error = Located(fs_.OpenExisting(path, links_, &handle_), Op::kOpen))
    return error;
  if (lock_wait_ms_ < 0) return RunError{};
  DosError number = fs_.LockShared(handle_, lock_wait_ms_);
  // A file system without locks is read as it is.
  if (number != kLockViolation && number != kInterrupted) return RunError{};
  return Located(number, Op::kLock);
}

RunError RecordFile::Create(const std::string& path, const FileStamp& like) {
  if (is_open()) {
    if (RunError error = Close()) return error;
  }
  position_ = 0;
  writing_ = true;
  seeking_ = false;
  Drop();
  return Located(fs_.Create(path, &like, &handle_), Op::kCreate);
}

RunError RecordFile::Fill() {
  size_t done = 0;
  DosError number = fs_.Read(handle_, Block(), block_bytes_, &done);
  held_ = done;
  next_ = 0;
  return Located(number, Op::kRead);
}

RunError RecordFile::ToReading() {
  if (!writing_) return RunError{};
  RunError error = Flush();
  writing_ = false;
  return error;
}

RunError RecordFile::ToWriting() {
  if (writing_) return RunError{};
  // The file's own position is past the records read ahead: back to ours.
  bool ahead = held_ > next_;
  Drop();
  writing_ = true;
  return ahead ? Located(fs_.Seek(handle_, position_), Op::kSeek) : RunError{};
}

RunError RecordFile::ReadRecord(const UserRecord** record) {
  if (RunError error = ToReading()) return error;
  if (seeking_) {  // a fetch: this record and no other
    size_t done = 0;
    DosError number = fs_.Read(handle_, Block(), kRecordSize, &done);
    position_ += done;
    if (number == kOk && done < kRecordSize) number = kReadShort;
    *record = &block_[0];
    return Located(number, Op::kRead);
  }
  if (held_ == next_) {
    if (RunError error = Fill()) return error;
  }
  // A block that ends inside a record came up short: the file ended there
  // when it was read, and a read of that record alone would come up short
  // just the same.
  size_t left = held_ - next_;
  if (left < kRecordSize) {
    position_ += left;
    next_ = held_;
    return Located(kReadShort, Op::kRead);
  }
  *record = &block_[next_ / kRecordSize];
  next_ += kRecordSize;
  position_ += kRecordSize;
  return RunError{};
}

RunError RecordFile::WriteRecord(const UserRecord& record) {
  if (RunError error = ToWriting()) return error;
  std::memcpy(Block() + held_, record.bytes.data(), kRecordSize);
  held_ += kRecordSize;
  position_ += kRecordSize;
  return held_ == block_bytes_ ? Flush() : RunError{};
}

RunError RecordFile::Flush() {
  if (!writing_ || held_ == 0) return RunError{};
  size_t held = held_, done = 0;
  held_ = 0;
  DosError number = fs_.Write(handle_, Block(), held, &done);
  position_ -= held - done;
  if (number == kOk && done < held) number = kWriteShort;
  return Located(number, Op::kWrite);
}

RunError RecordFile::SeekRecord(uint64_t number) {
  if (RunError error = Flush()) return error;
  Drop();
  seeking_ = true;
  uint64_t offset = number * kRecordSize;
  DosError result = fs_.Seek(handle_, offset);
  if (result == kOk) position_ = offset;
  return Located(result, Op::kSeek);
}

RunError RecordFile::Size(uint64_t* size) {
  *size = 0;
  if (RunError error = Flush()) return error;
  return Located(fs_.Size(handle_, size), Op::kSize);
}

RunError RecordFile::RecordCount(uint64_t* count) {
  uint64_t size;
  RunError error = Size(&size);
  *count = size / kRecordSize;
  return error;
}

RunError RecordFile::AtEnd(bool* at_end) {
  if (!writing_ && held_ > next_) {
    *at_end = false;  // the file held more when the block was read
    return RunError{};
  }
  uint64_t size;
  RunError error = Size(&size);
  *at_end = position_ >= size;
  return error;
}

RunError RecordFile::Stamp(FileStamp* stamp) {
  if (RunError error = Flush()) return error;
  return Located(fs_.Stamp(handle_, stamp), Op::kSize);
}

RunError RecordFile::Close() {
  RunError flushed = Flush();
  Drop();
  Handle handle = handle_;
  handle_ = kNoHandle;
  RunError closed = Located(fs_.Close(handle), Op::kClose);
  return flushed ? flushed : closed;
}

}  // namespace tallix
