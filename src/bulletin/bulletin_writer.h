// The writer of NMB-TLIX.ANS.  Bytes pass through unchanged into a 128-byte
// buffer, which goes to the file in one write each time it is full, and at
// Close.  Nothing else flushes it: not a line end, not the end of a write.
// When a run ends early, what is still in the buffer is lost.
#ifndef TALLIX_BULLETIN_BULLETIN_WRITER_H_
#define TALLIX_BULLETIN_BULLETIN_WRITER_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/error.h"
#include "platform/file_system.h"

namespace tallix {

class BulletinWriter {
 public:
  static constexpr size_t kBufferSize = 128;

  explicit BulletinWriter(FileSystem& fs) : fs_(fs) {}
  BulletinWriter(const BulletinWriter&) = delete;
  BulletinWriter& operator=(const BulletinWriter&) = delete;

  // Creates the file (an existing one is emptied) and opens it for output.
  Error Create(const std::string& path);
  // Each of these appends bytes; 105 when the writer is not open.
  Error WriteText(std::string_view text);
  Error WriteChar(char c);
  Error WriteInt(int64_t n);   // the bytes of IntText(n)
  Error WriteBytes(double x);  // the bytes of BytesText(x)
  Error EndLine();             // CR LF
  // W − L spaces when the text of length L is shorter than the column W.
  Error PadTo(int64_t width, int64_t length);
  // Writes what the buffer holds and closes the file; 103 when not open.
  Error Close();

  bool is_open() const { return handle_ != kNoHandle; }

 private:
  Error Flush();

  FileSystem& fs_;
  Handle handle_ = kNoHandle;
  char buffer_[kBufferSize] = {};
  size_t count_ = 0;
};

}  // namespace tallix

#endif  // TALLIX_BULLETIN_BULLETIN_WRITER_H_
