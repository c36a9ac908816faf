// tallix-io-limit [--way WAY] [--sizes TOP.TMP-BYTES BULLETIN-BYTES] DATA_DIR:
// the physical limit of a run's data movement.
//
// Moves the bytes that a run of tallix moves on the board in DATA_DIR, and
// does nothing else: reads USERS.DAT, writes a TOP.TMP of the same size as
// the run's, made anew, reads it twice, reads USERS.DAT again, and replaces
// the bulletin, of the run's size, as the run does: a new file flushed to
// the disk, renamed over the old one, the directory flushed.  It asks no
// file's size on the way.  WAY says how the bytes move:
//
//   1m      every read and write in calls of 1 MiB (the default); TOP.TMP
//           takes the first bytes read;
//   128k    the same in calls of 128 kB;
//   gather  reads of 1048 whole records (just under 1 MiB), and TOP.TMP
//           written straight from each block read: its ranked records (a 0
//           at offset 403), as runs of neighbours, in one writev per block.
//
// The sizes of TOP.TMP and of the bulletin are a run's: give them, or run it
// after a run of tallix there and let it take them from the files.  POSIX
// only: it is a yardstick for the benchmark.
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr size_t kRecord = 1000;
constexpr size_t kExcludeFlag = 403;

[[noreturn]] void Fail(const std::string& what) {
  std::perror(("tallix-io-limit: " + what).c_str());
  std::exit(1);
}

off_t SizeOf(const std::string& path) {
  struct stat info;
  if (stat(path.c_str(), &info) != 0) Fail(path);
  return info.st_size;
}

void WriteAll(int fd, const char* bytes, size_t size, const std::string& what) {
  while (size > 0) {
    ssize_t put = write(fd, bytes, size);
    if (put <= 0) Fail(what);
    bytes += put;
    size -= static_cast<size_t>(put);
  }
}

// Reads the file through in calls of the buffer's size; with `copy`, writes
// its first `copy_bytes` bytes there as they come.
void ReadThrough(const std::string& path, std::vector<char>& buffer, int copy = -1,
                 off_t copy_bytes = 0) {
  int fd = open(path.c_str(), O_RDONLY);
  if (fd < 0) Fail(path);
  for (ssize_t got; (got = read(fd, buffer.data(), buffer.size())) != 0;) {
    if (got < 0) Fail(path);
    off_t out = got < copy_bytes ? got : copy_bytes;
    if (copy >= 0 && out > 0)
      WriteAll(copy, buffer.data(), static_cast<size_t>(out), "TOP.TMP");
    copy_bytes -= out;
  }
  close(fd);
}

// Reads USERS.DAT through in blocks of whole records and writes each
// block's ranked records to `copy` from where they lie, one writev a block.
void CopyGathered(const std::string& path, std::vector<char>& buffer, int copy) {
  int fd = open(path.c_str(), O_RDONLY);
  if (fd < 0) Fail(path);
  std::vector<struct iovec> runs;
  size_t held = 0;
  for (ssize_t got; (got = read(fd, buffer.data() + held, buffer.size() - held)) != 0;) {
    if (got < 0) Fail(path);
    held += static_cast<size_t>(got);
    size_t whole = held / kRecord * kRecord;
    runs.clear();
    bool in_run = false;
    for (size_t at = 0; at < whole; at += kRecord) {
      bool ranked = buffer[at + kExcludeFlag] == 0;
      if (ranked && in_run) {
        runs.back().iov_len += kRecord;
      } else if (ranked) {
        runs.push_back({buffer.data() + at, kRecord});
      }
      in_run = ranked;
    }
    for (size_t first = 0; first < runs.size();) {
      int count =
          static_cast<int>(runs.size() - first < IOV_MAX ? runs.size() - first : IOV_MAX);
      ssize_t put = writev(copy, runs.data() + first, count);
      if (put <= 0) Fail("TOP.TMP");
      for (size_t left = static_cast<size_t>(put); left > 0;) {
        size_t taken = left < runs[first].iov_len ? left : runs[first].iov_len;
        runs[first].iov_base = static_cast<char*>(runs[first].iov_base) + taken;
        runs[first].iov_len -= taken;
        left -= taken;
        if (runs[first].iov_len == 0) ++first;
      }
    }
    // A read cut inside a record: its start goes on with the next block; a
    // partial record at the end is no run's.
    std::memmove(buffer.data(), buffer.data() + whole, held - whole);
    held -= whole;
  }
  close(fd);
}

}  // namespace

int main(int argc, char** argv) {
  std::string way = "1m";
  int arg = 1;
  if (argc > 2 && std::string(argv[1]) == "--way") {
    way = argv[2];
    arg = 3;
  }
  bool sized = argc - arg == 4 && std::string(argv[arg]) == "--sizes";
  bool known = way == "1m" || way == "128k" || way == "gather";
  if (!known || (argc - arg != 1 && !sized)) {
    std::fprintf(stderr,
                 "usage: tallix-io-limit [--way 1m|128k|gather] "
                 "[--sizes TOP.TMP-BYTES BULLETIN-BYTES] DATA_DIR\n"
                 "       (without the sizes, after a run of tallix there)\n");
    return 2;
  }
  const std::string dir = std::string(argv[argc - 1]) + "/";
  const std::string users = dir + "USERS.DAT", scratch = dir + "TOP.TMP",
                    bulletin = dir + "NMB-TLIX.ANS", temporary = dir + "~TLX0000.TMP";
  off_t scratch_bytes = sized ? std::atoll(argv[arg + 1]) : SizeOf(scratch);
  off_t bulletin_bytes = sized ? std::atoll(argv[arg + 2]) : SizeOf(bulletin);
  std::vector<char> text(static_cast<size_t>(bulletin_bytes), '-');
  // The gathered way reads blocks of whole records, as tallix does.
  size_t call = way == "128k" ? 128 * 1024 : way == "gather" ? 1048 * kRecord : 1 << 20;
  std::vector<char> buffer(call);

  // The copy pass, into a scratch copy made anew.
  if (unlink(scratch.c_str()) != 0 && errno != ENOENT) Fail(scratch);
  int copy = open(scratch.c_str(), O_RDWR | O_CREAT | O_EXCL, 0644);
  if (copy < 0) Fail(scratch);
  if (way == "gather") {
    CopyGathered(users, buffer, copy);
  } else {
    ReadThrough(users, buffer, copy, scratch_bytes);
  }
  close(copy);

  // The two ranking passes, and the totals pass.
  ReadThrough(scratch, buffer);
  ReadThrough(scratch, buffer);
  ReadThrough(users, buffer);

  // The bulletin, put in place whole.
  int out = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
  if (out < 0) Fail(temporary);
  WriteAll(out, text.data(), text.size(), temporary);
  if (fsync(out) != 0) Fail(temporary);
  close(out);
  if (rename(temporary.c_str(), bulletin.c_str()) != 0) Fail(bulletin);
  int directory = open(dir.c_str(), O_RDONLY | O_DIRECTORY);
  if (directory < 0 || fsync(directory) != 0) Fail(dir);
  close(directory);
  return 0;
}
