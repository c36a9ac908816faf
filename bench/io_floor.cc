// tallix-io-floor DATA_DIR: the file operations of a run of tallix on the
// board in DATA_DIR, and nothing else: the same opens, creates, reads,
// writes, seeks, size queries and closes, of the same sizes and in the same
// order, through the same file-system layer, but no ranking, no formatting
// and no bulletin text.  It is the floor that a run's time is measured
// against.
//
// The bulletin's bytes are taken from the NMB-TLIX.ANS that a run of tallix
// left in DATA_DIR (its header, its ten rows, its box), so that the floor
// writes as many 128-byte blocks as the run, at the same points: the header's
// after the create, each row's after that row's fetches, the box's after the
// totals pass.  The upload and download positions fetched are those of the
// first ten records, or none past the ranked users.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/error.h"
#include "platform/interrupt.h"
#include "platform/posix_file_system.h"
#include "userdata/user_record.h"

namespace {

using namespace tallix;

constexpr size_t kBlock = 128;

// Ends the program when an operation failed.
void Must(int number, const char* what) {
  if (number == kOk) return;
  std::fprintf(stderr, "tallix-io-floor: %s failed with %d\n", what, number);
  std::exit(1);
}

// The bulletin as tallix wrote it, cut where the run hands text to its writer:
// the header (12 lines), the ten rows, and the box.
bool BulletinParts(FileSystem& fs, const std::string& path, std::string* text,
                   std::vector<size_t>* parts) {
  Handle handle;
  if (fs.OpenExisting(path, Links::kRefuse, &handle) != kOk) return false;
  text->assign(1 << 16, '\0');
  size_t done = 0;
  fs.Read(handle, text->data(), text->size(), &done);
  fs.Close(handle);
  text->resize(done);
  size_t at = 0;
  for (int line = 0; line < 22; ++line) {
    size_t end = text->find("\r\n", at);
    if (end == std::string::npos) return false;
    at = end + 2;
    if (line >= 11) parts->push_back(at);
  }
  parts->push_back(text->size());
  for (size_t i = parts->size() - 1; i > 0; --i) (*parts)[i] -= (*parts)[i - 1];
  return true;
}

// Hands the next `bytes` of the bulletin to a 128-byte buffer as the
// bulletin writer does: one write per full block.
class Blocks {
 public:
  Blocks(FileSystem& fs, Handle handle, const std::string& text)
      : fs_(fs), handle_(handle), text_(text) {}
  int Add(size_t bytes) {
    for (pending_ += bytes; pending_ >= kBlock; pending_ -= kBlock) {
      if (int number = Write(kBlock)) return number;
    }
    return kOk;
  }
  int Finish() { return pending_ > 0 ? Write(pending_) : kOk; }

 private:
  int Write(size_t size) {
    size_t done;
    int number = fs_.Write(handle_, text_.data() + written_, size, &done);
    written_ += size;
    return number != kOk ? number : done < size ? kWriteShort : kOk;
  }

  FileSystem& fs_;
  Handle handle_;
  const std::string& text_;
  size_t pending_ = 0;
  size_t written_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr,
                 "usage: tallix-io-floor DATA_DIR (after a run of tallix there)\n");
    return 2;
  }
  std::string dir = std::string(argv[1]) + "/";
  NoInterrupt no_interrupt;
  PosixFileSystem fs(Syscalls::Host(), no_interrupt);
  std::string text;
  std::vector<size_t> parts;  // header, ten rows, box
  if (!BulletinParts(fs, dir + "NMB-TLIX.ANS", &text, &parts) || parts.size() != 12)
    Must(kReadShort, "reading the bulletin of an earlier run");

  UserRecord record;
  Handle users, scratch, bulletin;
  size_t done;
  uint64_t size, position;

  // The directory's lock, the open check and the copy pass.
  Must(fs.LockDirectory(dir, false), "lock");
  fs.RemoveLeftovers(dir);
  Must(fs.OpenExisting(dir + "USERS.DAT", Links::kFollow, &users), "open");
  FileStamp stamp;
  Must(fs.Stamp(users, &stamp), "stamp");
  Must(fs.Create(dir + "TOP.TMP", &stamp, &scratch), "create");
  uint64_t active = 0;
  position = 0;
  do {
    Must(fs.Read(users, record.bytes.data(), kRecordSize, &done), "read");
    position += done;
    if (done < kRecordSize) Must(kReadShort, "read");
    if (record.ExcludeFlag() == 0) {
      Must(fs.Write(scratch, record.bytes.data(), kRecordSize, &done), "write");
      ++active;
    }
    Must(fs.Size(users, &size), "size");
  } while (position < size);
  fs.Close(users);
  fs.Close(scratch);

  // The two ranking passes.
  for (int pass = 0; pass < 2; ++pass) {
    if (pass == 1) fs.Close(scratch);
    Must(fs.OpenExisting(dir + "TOP.TMP", Links::kRefuse, &scratch), "open");
    if (pass == 0) {
      Must(fs.Size(scratch, &size), "size");
    }
    for (uint64_t i = 0; i < active; ++i) {
      Must(fs.Read(scratch, record.bytes.data(), kRecordSize, &done), "read");
    }
  }

  // The bulletin: header, ten rows with their fetches, totals pass, box.
  Must(fs.CreateReplacement(dir + "NMB-TLIX.ANS", &bulletin), "create");
  Blocks blocks(fs, bulletin, text);
  Must(blocks.Add(parts[0]), "write");
  for (uint64_t rank = 1; rank <= 10; ++rank) {
    fs.Close(scratch);
    Must(fs.OpenExisting(dir + "TOP.TMP", Links::kRefuse, &scratch), "open");
    for (int half = 0; half < 2 && rank <= active; ++half) {
      Must(fs.Seek(scratch, (rank - 1) * kRecordSize), "seek");
      Must(fs.Read(scratch, record.bytes.data(), kRecordSize, &done), "read");
    }
    Must(blocks.Add(parts[rank]), "write");
  }
  Must(fs.OpenExisting(dir + "USERS.DAT", Links::kFollow, &users), "open");
  position = 0;
  do {
    Must(fs.Read(users, record.bytes.data(), kRecordSize, &done), "read");
    position += done;
    Must(fs.Size(users, &size), "size");
  } while (position < size);
  Must(fs.Stamp(users, &stamp), "stamp");
  Must(blocks.Add(parts[11]), "write");
  Must(blocks.Finish(), "write");
  Must(fs.CommitReplacement(bulletin), "commit");
  return 0;
}
