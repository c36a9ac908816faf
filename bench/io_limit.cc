// tallix-io-limit DATA_DIR: the physical limit of a run's data movement.
//
// tallix-io-limit --sizes TOP.TMP-BYTES BULLETIN-BYTES DATA_DIR
//
// Moves the bytes that a run of tallix moves on the board in DATA_DIR, in
// 1 MiB calls and with nothing else: reads USERS.DAT, writes a TOP.TMP of
// the same size as the run's, made anew, reads it twice, reads USERS.DAT
// again, and replaces the bulletin, of the run's size, as the run does:
// a new file flushed to the disk, renamed over the old one, the directory
// flushed.  The sizes of TOP.TMP and of the bulletin are a run's: give them,
// or run it after a run of tallix there and let it take them from the files.
// POSIX only: it is a yardstick for the benchmark.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr size_t kCall = 1 << 20;

[[noreturn]] void Fail(const std::string& what) {
  std::perror(("tallix-io-limit: " + what).c_str());
  std::exit(1);
}

off_t SizeOf(const std::string& path) {
  struct stat info;
  if (stat(path.c_str(), &info) != 0) Fail(path);
  return info.st_size;
}

// Reads the file through; with `copy`, writes its first `copy_bytes` bytes
// there as they come.
void ReadThrough(const std::string& path, std::vector<char>& buffer, int copy = -1,
                 off_t copy_bytes = 0) {
  int fd = open(path.c_str(), O_RDONLY);
  if (fd < 0) Fail(path);
  for (ssize_t got; (got = read(fd, buffer.data(), buffer.size())) != 0;) {
    if (got < 0) Fail(path);
    off_t out = got < copy_bytes ? got : copy_bytes;
    if (copy >= 0 && out > 0 && write(copy, buffer.data(), out) != out) Fail("TOP.TMP");
    copy_bytes -= out;
  }
  close(fd);
}

}  // namespace

int main(int argc, char** argv) {
  bool sized = argc == 5 && std::string(argv[1]) == "--sizes";
  if (argc != 2 && !sized) {
    std::fprintf(
        stderr,
        "usage: tallix-io-limit [--sizes TOP.TMP-BYTES BULLETIN-BYTES] DATA_DIR\n"
        "       (without the sizes, after a run of tallix there)\n");
    return 2;
  }
  const std::string dir = std::string(argv[argc - 1]) + "/";
  const std::string users = dir + "USERS.DAT", scratch = dir + "TOP.TMP",
                    bulletin = dir + "NMB-TLIX.ANS", temporary = dir + "~TLX0000.TMP";
  off_t scratch_bytes = sized ? std::atoll(argv[2]) : SizeOf(scratch);
  off_t bulletin_bytes = sized ? std::atoll(argv[3]) : SizeOf(bulletin);
  std::vector<char> text(static_cast<size_t>(bulletin_bytes), '-');
  std::vector<char> buffer(kCall);

  // The copy pass, into a scratch copy made anew.
  if (unlink(scratch.c_str()) != 0 && errno != ENOENT) Fail(scratch);
  int copy = open(scratch.c_str(), O_RDWR | O_CREAT | O_EXCL, 0644);
  if (copy < 0) Fail(scratch);
  ReadThrough(users, buffer, copy, scratch_bytes);
  close(copy);

  // The two ranking passes, and the totals pass.
  ReadThrough(scratch, buffer);
  ReadThrough(scratch, buffer);
  ReadThrough(users, buffer);

  // The bulletin, put in place whole.
  int out = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
  if (out < 0) Fail(temporary);
  if (write(out, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
    Fail(temporary);
  if (fsync(out) != 0) Fail(temporary);
  close(out);
  if (rename(temporary.c_str(), bulletin.c_str()) != 0) Fail(bulletin);
  int directory = open(dir.c_str(), O_RDONLY | O_DIRECTORY);
  if (directory < 0 || fsync(directory) != 0) Fail(dir);
  close(directory);
  return 0;
}
