/*
 * Gathers text in a fixed buffer and passes it to a replacement file, which Close commits and
 * Discard drops. The other append methods all go through WriteText, so the open check, the kept
 * copy and the block boundaries are handled there alone.
 */
#include "bulletin/bulletin_writer.h"

#include <cstring>

#include "bulletin/number_text.h"

namespace tallix {

RunError BulletinWriter::Located(DosError number, Op op) const {
  return MakeRunError(number, file_, op);
}

RunError BulletinWriter::Create(const std::string& path) {
  count_ = 0;
  return Located(fs_.CreateReplacement(path, &handle_), Op::kCreate);
}

RunError BulletinWriter::Create(const std::string& path, const FileStamp& limit) {
  RunError error = Create(path);
  if (!error) fs_.LimitNewReplacement(handle_, limit);
  return error;
}

RunError BulletinWriter::CreatePublished(const std::string& path) {
  RunError error = Create(path);
  if (!error) fs_.PublishNewReplacement(handle_);
  return error;
}

RunError BulletinWriter::Flush() {
  size_t size = count_;
  count_ = 0;  // what did not reach the file is lost either way
  if (size == 0) return RunError{};
  size_t done = 0;
  DosError number = fs_.Write(handle_, buffer_, size, &done);
  // A write can report success and still take fewer bytes; that counts as a failure too.
  if (number == kOk && done < size) number = kWriteShort;
  return Located(number, Op::kWrite);
}

RunError BulletinWriter::WriteText(std::string_view text) {
  if (!is_open()) return Located(kFileNotOpenForOutput, Op::kWrite);
  if (copy_ != nullptr) copy_->append(text);
  while (!text.empty()) {
    // With 120 bytes held, a text of 20 goes in as 8, a flush, then 12. Flushing once full keeps
    // the room above zero, so each turn advances.
    size_t room = kBufferSize - count_;
    size_t take = text.size() < room ? text.size() : room;
    std::memcpy(buffer_ + count_, text.data(), take);
    count_ += take;
    text.remove_prefix(take);
    if (count_ == kBufferSize) {
      if (RunError error = Flush()) return error;
    }
  }
  return RunError{};
}

RunError BulletinWriter::WriteChar(char c) { return WriteText(std::string_view(&c, 1)); }

RunError BulletinWriter::WriteInt(int64_t n) { return WriteText(IntText(n)); }

RunError BulletinWriter::WriteBytes(double x) { return WriteText(BytesText(x)); }

RunError BulletinWriter::EndLine() { return WriteText("\r\n"); }

// Width 5 and length 3 give two spaces; a length at or over the width gives none.
RunError BulletinWriter::PadTo(int64_t width, int64_t length) {
  for (int64_t i = length; i < width; ++i) {
    if (RunError error = WriteChar(' ')) return error;
  }
  return RunError{};
}

RunError BulletinWriter::Close() {
  if (!is_open()) return Located(kFileNotOpen, Op::kClose);
  RunError write = Flush();
  Handle handle = handle_;
  // Cleared before the outcome is known, so a failed Close also leaves the writer closed and a
  // later Discard does nothing.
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
