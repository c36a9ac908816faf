#include "bench/io_floor.h"

#include <cstdint>
#include <vector>

#include "platform/error.h"
#include "userdata/user_record.h"

namespace tallix {
namespace {

constexpr size_t kBlock = 128;

// The bulletin cut where a run hands text to its writer between file
// operations: the header (12 lines), each row before and after its second
// fetch (at its middle bar), and the box.
std::vector<size_t> Parts(const std::string& text) {
  std::vector<size_t> ends;
  size_t at = 0;
  for (int line = 0; line < 22; ++line) {
    size_t end = text.find("\r\n", at);
    if (end == std::string::npos) return {};
    if (line >= 12) {  // a row; a name holds no escape, so this is its middle bar
      const std::string kMiddle = " \x1b[0;34m|\x1b[0;37m ";
      size_t bar = text.find(kMiddle, at);
      if (bar == std::string::npos || bar > end) return {};
      ends.push_back(bar + kMiddle.size());
    }
    at = end + 2;
    if (line >= 11) ends.push_back(at);
  }
  ends.push_back(text.size());
  std::vector<size_t> sizes;
  size_t start = 0;
  for (size_t end : ends) {
    sizes.push_back(end - start);
    start = end;
  }
  return sizes;
}

// Hands the next bytes of the bulletin to a 128-byte buffer as the bulletin
// writer does: one write per full block.
class Blocks {
 public:
  Blocks(FileSystem& fs, Handle handle, const std::string& text)
      : fs_(fs), handle_(handle), text_(text) {}
  DosError Add(size_t bytes) {
    for (pending_ += bytes; pending_ >= kBlock; pending_ -= kBlock) {
      if (DosError number = Write(kBlock)) return number;
    }
    return kOk;
  }
  DosError Finish() { return pending_ > 0 ? Write(pending_) : kOk; }

 private:
  DosError Write(size_t size) {
    size_t done;
    DosError number = fs_.Write(handle_, text_.data() + written_, size, &done);
    written_ += size;
    return number != kOk ? number : done < size ? kWriteShort : kOk;
  }

  FileSystem& fs_;
  Handle handle_;
  const std::string& text_;
  size_t pending_ = 0;
  size_t written_ = 0;
};

// Reads a user file through, the read before the end test; copies the
// records whose ExcludeFlag is 0 to `copy` unless it is kNoHandle.
DosError Pass(FileSystem& fs, Handle users, Handle copy, uint64_t* copied) {
  UserRecord record;
  uint64_t position = 0, size = 0;
  size_t done;
  do {
    if (DosError number = fs.Read(users, record.bytes.data(), kRecordSize, &done))
      return number;
    position += done;
    if (done < kRecordSize) return kReadShort;
    if (copy != kNoHandle && record.ExcludeFlag() == 0) {
      if (DosError number = fs.Write(copy, record.bytes.data(), kRecordSize, &done))
        return number;
      ++*copied;
    }
    if (DosError number = fs.Size(users, &size)) return number;
  } while (position < size);
  return kOk;
}

#define MUST(call)                                 \
  do {                                             \
    if (DosError number_ = (call)) return number_; \
  } while (0)

}  // namespace

DosError IoFloor(FileSystem& fs, const std::string& dir, const std::string& bulletin) {
  std::vector<size_t> parts = Parts(bulletin);  // header, 10 rows in halves, box
  if (parts.size() != 22) return kReadShort;
  UserRecord record;
  Handle users, scratch, replacement;
  size_t done;
  uint64_t size, active = 0;

  // The directory's lock, the open check and the copy pass.
  MUST(fs.OpenDirectory(dir));
  MUST(fs.LockDirectory(false));
  fs.RemoveLeftovers();
  // USERS.DAT is read under a shared lock, held until it is closed.
  MUST(fs.OpenExisting("USERS.DAT", Links::kFollow, &users));
  MUST(fs.LockShared(users, 0));
  FileStamp stamp;
  MUST(fs.Stamp(users, &stamp));
  MUST(fs.Create("TOP.TMP", &stamp, &scratch));
  MUST(fs.Stamp(users, &stamp));
  MUST(Pass(fs, users, scratch, &active));
  MUST(fs.Stamp(users, &stamp));
  MUST(fs.Close(users));
  MUST(fs.Close(scratch));

  // The two ranking passes.
  for (int pass = 0; pass < 2; ++pass) {
    if (pass == 1) MUST(fs.Close(scratch));
    MUST(fs.OpenExisting("TOP.TMP", Links::kRefuse, &scratch));
    if (pass == 0) MUST(fs.Size(scratch, &size));
    for (uint64_t i = 0; i < active; ++i)
      MUST(fs.Read(scratch, record.bytes.data(), kRecordSize, &done));
  }

  // The bulletin: header, ten rows with their fetches, totals pass, box.
  MUST(fs.CreateReplacement("NMB-TLIX.ANS", &replacement));
  Blocks blocks(fs, replacement, bulletin);
  MUST(blocks.Add(parts[0]));
  for (uint64_t rank = 1; rank <= 10; ++rank) {
    MUST(fs.Close(scratch));
    MUST(fs.OpenExisting("TOP.TMP", Links::kRefuse, &scratch));
    for (int half = 0; half < 2; ++half) {
      if (rank <= active) {
        MUST(fs.Seek(scratch, (rank - 1) * kRecordSize));
        MUST(fs.Read(scratch, record.bytes.data(), kRecordSize, &done));
      }
      MUST(blocks.Add(parts[2 * rank - 1 + half]));
    }
  }
  MUST(fs.OpenExisting("USERS.DAT", Links::kFollow, &users));
  MUST(fs.LockShared(users, 0));
  MUST(Pass(fs, users, kNoHandle, &active));
  MUST(fs.Stamp(users, &stamp));
  fs.Unlock(users);
  MUST(blocks.Add(parts[21]));
  MUST(blocks.Finish());
  return fs.CommitReplacement(replacement);
}

}  // namespace tallix
