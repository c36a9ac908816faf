// The writer of NMB-TLIX.ANS.  Bytes pass through unchanged into a 128-byte
// buffer, which goes to the file in one write each time it is full, and at
// Close.  Nothing else flushes it: not a line end, not the end of a write.
// The bytes go to a temporary file beside the bulletin, which takes the
// bulletin's place only at Close: a caller reading the bulletin meanwhile
// sees yesterday's, whole, and a run that ends early leaves it as it was.
#ifndef TALLIX_BULLETIN_BULLETIN_WRITER_H_
#define TALLIX_BULLETIN_BULLETIN_WRITER_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/file_system.h"
#include "userdata/run_error.h"

namespace tallix {

class BulletinWriter {
 public:
  static constexpr size_t kBufferSize = 128;

  // `file` names the file in an error's location: the bulletin, or one of
  // its companions.
  explicit BulletinWriter(FileSystem& fs, FileId file = FileId::kBulletin)
      : fs_(fs), file_(file) {}
  BulletinWriter(const BulletinWriter&) = delete;
  BulletinWriter& operator=(const BulletinWriter&) = delete;

  // Starts the new bulletin for `path` and opens it for output.  An entry
  // at `path` that cannot be replaced (read-only, a link, a directory)
  // gives 5 and is left as it is.
  RunError Create(const std::string& path);
  // Create for a file made from another: where it replaces nothing, it gets
  // no permission that `limit`'s file lacks.
  RunError Create(const std::string& path, const FileStamp& limit);
  // Create for a page that everybody may read (PublishNewReplacement).
  RunError CreatePublished(const std::string& path);
  // Each of these appends bytes; 105 when the writer is not open.
  RunError WriteText(std::string_view text);
  RunError WriteChar(char c);
  RunError WriteInt(int64_t n);   // the bytes of IntText(n)
  RunError WriteBytes(double x);  // the bytes of BytesText(x)
  RunError EndLine();             // CR LF
  // W − L spaces when the text of length L is shorter than the column W.
  RunError PadTo(int64_t width, int64_t length);
  // Writes what the buffer holds and puts the new bulletin in place of the
  // old; 103 when not open.  On failure the old one stays.
  RunError Close();
  // Drops the new bulletin, after a failure elsewhere; the old one stays.
  void Discard();

  bool is_open() const { return handle_ != kNoHandle; }

  // From now on every byte written is also appended to `*copy`: the
  // finished bulletin, from which its companions are made.
  void KeepCopy(std::string* copy) { copy_ = copy; }

 private:
  RunError Flush();
  // The result of an operation of the file, 0 or not.
  RunError Located(DosError number, Op op) const;

  FileSystem& fs_;
  FileId file_;
  std::string* copy_ = nullptr;
  Handle handle_ = kNoHandle;
  char buffer_[kBufferSize] = {};
  size_t count_ = 0;
};

}  // namespace tallix

#endif  // TALLIX_BULLETIN_BULLETIN_WRITER_H_
