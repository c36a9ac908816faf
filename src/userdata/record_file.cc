#include "userdata/record_file.h"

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

RunError RecordFile::StartPass() {
  uint64_t size;
  return Size(&size);
}

RunError RecordFile::Fill() {
  // Up to the end the pass began with: a file that grew meanwhile is read
  // as it was, and its new version is seen by its stamp.
  size_t wanted = block_bytes_;
  if (end_known_ && end_ > position_ && end_ - position_ < wanted)
    wanted = static_cast<size_t>(end_ - position_);
  size_t done = 0;
  DosError number = fs_.Read(handle_, Block(), wanted, &done);
  held_ = done;
  next_ = 0;
  return Located(number, Op::kRead);
}

RunError RecordFile::ToWriting() {
  if (writing_) return RunError{};
  // The file's own position is past the records read ahead: back to ours.
  bool ahead = held_ > next_;
  held_ = next_ = 0;
  writing_ = true;
  return ahead ? Located(fs_.Seek(handle_, position_), Op::kSeek) : RunError{};
}

RunError RecordFile::Next(size_t most, const UserRecord** first, size_t* count) {
  *count = 0;
  writing_ = false;
  if (seeking_) {  // a fetch: this record and no other
    size_t done = 0;
    DosError number = fs_.Read(handle_, Block(), kRecordSize, &done);
    position_ += done;
    if (number == kOk && done < kRecordSize) number = kReadShort;
    *first = &block_[0];
    *count = number == kOk ? 1 : 0;
    return Located(number, Op::kRead);
  }
  if (held_ == next_) {
    if (RunError error = Fill()) return error;
  }
  // A block that ends inside a record came up short: the file ended there
  // when it was read, and a read of that record alone would come up short
  // just the same.
  size_t whole = (held_ - next_) / kRecordSize;
  if (whole == 0) {
    position_ += held_ - next_;
    next_ = held_;
    return Located(kReadShort, Op::kRead);
  }
  if (whole > most) whole = most;
  *first = &block_[next_ / kRecordSize];
  *count = whole;
  next_ += whole * kRecordSize;
  position_ += whole * kRecordSize;
  return RunError{};
}

RunError RecordFile::ReadRecord(const UserRecord** record) {
  size_t count;
  return Next(1, record, &count);
}

RunError RecordFile::ReadRecords(const UserRecord** first, size_t* count, size_t most) {
  size_t block = block_bytes_ / kRecordSize;
  return Next(most < block ? most : block, first, count);
}

RunError RecordFile::WriteRecords(const Piece* runs, size_t count) {
  if (RunError error = ToWriting()) return error;
  size_t size = 0, done = 0;
  for (size_t i = 0; i < count; ++i) size += runs[i].size;
  if (size == 0) return RunError{};
  DosError number = fs_.WriteGathered(handle_, runs, count, &done);
  position_ += done;
  if (number == kOk && done < size) number = kWriteShort;
  return Located(number, Op::kWrite);
}

RunError RecordFile::SeekRecord(uint64_t number) {
  Drop();
  seeking_ = true;
  uint64_t offset = number * kRecordSize;
  DosError result = fs_.Seek(handle_, offset);
  if (result == kOk) position_ = offset;
  return Located(result, Op::kSeek);
}

RunError RecordFile::Size(uint64_t* size) {
  *size = 0;
  DosError number = fs_.Size(handle_, size);
  end_ = *size;
  end_known_ = number == kOk;
  return Located(number, Op::kSize);
}

RunError RecordFile::RecordCount(uint64_t* count) {
  uint64_t size;
  RunError error = Size(&size);
  *count = size / kRecordSize;
  return error;
}

RunError RecordFile::AtEnd(bool* at_end) {
  *at_end = false;
  if (!writing_ && held_ > next_) return RunError{};  // the block holds more
  if (!end_known_ || seeking_ || writing_) {
    uint64_t size;
    RunError error = Size(&size);
    *at_end = position_ >= size;
    return error;
  }
  if (position_ >= end_) {
    *at_end = true;
    return RunError{};
  }
  // Short of the end the pass began with: the next block, read now, tells
  // whether the file still reaches past the position.
  if (RunError error = Fill()) return error;
  *at_end = held_ == 0;
  return RunError{};
}

RunError RecordFile::Stamp(FileStamp* stamp) {
  DosError number = fs_.Stamp(handle_, stamp);
  end_ = stamp->size;
  end_known_ = number == kOk;
  return Located(number, Op::kSize);
}

RunError RecordFile::Close() {
  Drop();
  Handle handle = handle_;
  handle_ = kNoHandle;
  return Located(fs_.Close(handle), Op::kClose);
}

}  // namespace tallix
