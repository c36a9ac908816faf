#include "userdata/record_file.h"

namespace tallix {

Error RecordFile::OpenExisting(const std::string& path) {
  if (is_open()) {
    if (Error error = Close()) return error;
  }
  position_ = 0;
  return Located(fs_.OpenExisting(path, links_, &handle_), Op::kOpen);
}

Error RecordFile::Create(const std::string& path, const FileStamp& like) {
  if (is_open()) {
    if (Error error = Close()) return error;
  }
  position_ = 0;
  return Located(fs_.Create(path, &like, &handle_), Op::kCreate);
}

Error RecordFile::ReadRecord(UserRecord* record) {
  size_t done = 0;
  int number = fs_.Read(handle_, record->bytes.data(), kRecordSize, &done);
  position_ += done;
  if (number == kOk && done < kRecordSize) number = kReadShort;
  return Located(number, Op::kRead);
}

Error RecordFile::WriteRecord(const UserRecord& record) {
  size_t done = 0;
  int number = fs_.Write(handle_, record.bytes.data(), kRecordSize, &done);
  position_ += done;
  if (number == kOk && done < kRecordSize) number = kWriteShort;
  return Located(number, Op::kWrite);
}

Error RecordFile::SeekRecord(uint64_t number) {
  uint64_t offset = number * kRecordSize;
  int result = fs_.Seek(handle_, offset);
  if (result == kOk) position_ = offset;
  return Located(result, Op::kSeek);
}

Error RecordFile::Size(uint64_t* size) {
  *size = 0;
  return Located(fs_.Size(handle_, size), Op::kSize);
}

Error RecordFile::RecordCount(uint64_t* count) {
  uint64_t size;
  Error error = Size(&size);
  *count = size / kRecordSize;
  return error;
}

Error RecordFile::AtEnd(bool* at_end) {
  uint64_t size;
  Error error = Size(&size);
  *at_end = position_ >= size;
  return error;
}

Error RecordFile::Stamp(FileStamp* stamp) {
  return Located(fs_.Stamp(handle_, stamp), Op::kSize);
}

Error RecordFile::Close() {
  Handle handle = handle_;
  handle_ = kNoHandle;
  return Located(fs_.Close(handle), Op::kClose);
}

}  // namespace tallix
