#include "bulletin/bulletin_writer.h"

#include <cstring>

#include "bulletin/number_text.h"

namespace tallix {

Error BulletinWriter::Located(DosError number, Op op) const {
  return MakeError(number, file_, op);
}

Error BulletinWriter::Create(const std::string& path) {
  count_ = 0;
  return Located(fs_.CreateReplacement(path, &handle_), Op::kCreate);
}

Error BulletinWriter::Create(const std::string& path, const FileStamp& limit) {
  Error error = Create(path);
  if (!error) fs_.LimitNewReplacement(handle_, limit);
  return error;
}

Error BulletinWriter::Flush() {
  size_t size = count_;
  count_ = 0;  // what did not reach the file is lost either way
  if (size == 0) return Error{};
  size_t done = 0;
  DosError number = fs_.Write(handle_, buffer_, size, &done);
  if (number == kOk && done < size) number = kWriteShort;
  return Located(number, Op::kWrite);
}

Error BulletinWriter::WriteText(std::string_view text) {
  if (!is_open()) return Located(kFileNotOpenForOutput, Op::kWrite);
  if (copy_ != nullptr) copy_->append(text);
  while (!text.empty()) {
    size_t room = kBufferSize - count_;
    size_t take = text.size() < room ? text.size() : room;
    std::memcpy(buffer_ + count_, text.data(), take);
    count_ += take;
    text.remove_prefix(take);
    if (count_ == kBufferSize) {
      if (Error error = Flush()) return error;
    }
  }
  return Error{};
}

Error BulletinWriter::WriteChar(char c) { return WriteText(std::string_view(&c, 1)); }

Error BulletinWriter::WriteInt(int64_t n) { return WriteText(IntText(n)); }

Error BulletinWriter::WriteBytes(double x) { return WriteText(BytesText(x)); }

Error BulletinWriter::EndLine() { return WriteText("\r\n"); }

Error BulletinWriter::PadTo(int64_t width, int64_t length) {
  for (int64_t i = length; i < width; ++i) {
    if (Error error = WriteChar(' ')) return error;
  }
  return Error{};
}

Error BulletinWriter::Close() {
  if (!is_open()) return Located(kFileNotOpen, Op::kClose);
  Error write = Flush();
  Handle handle = handle_;
  handle_ = kNoHandle;
  if (write) {
    fs_.DiscardReplacement(handle);
    return write;
  }
  return Located(fs_.CommitReplacement(handle), Op::kClose);
}

void BulletinWriter::Discard() {
  if (!is_open()) return;
  fs_.DiscardReplacement(handle_);
  handle_ = kNoHandle;
  count_ = 0;
}

}  // namespace tallix
