// The whole run on real files, held at a console line while the board
// rewrites its user file.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/posix_file_system.h"
#include "testing/board.h"
#include "testing/run_outcome.h"
#include "testing/string_sink.h"
#include "testing/temp_directory.h"

namespace tallix {
namespace {

// A console that does something once, when it shows a chosen line.
class ActingSink : public StringSink {
 public:
  ActingSink(std::string_view line, std::function<void()> act)
      : line_(std::string(line) + "\r\n"), act_(std::move(act)) {}
  void Write(std::string_view text) override {
    StringSink::Write(text);
    if (act_ && text == line_) {
      act_();
      act_ = nullptr;
    }
  }

 private:
  std::string line_;
  std::function<void()> act_;
};

std::vector<BoardUser> Users(double leader_upload) {
  std::vector<BoardUser> users;
  for (int i = 1; i <= 12; ++i)
    users.push_back({"User " + std::to_string(i), i == 5 ? leader_upload : 1000.0 * i,
                     500.0 * i, 0, i});
  return users;
}

// The board saves USERS.DAT in place, with the same size, while the run
// sorts, and within the tick of the file system's clock: the file keeps its
// size, its inode and its modification time to the nanosecond.  Only its
// bytes tell, and the run must start over on them.
TEST(PosixRunTest, AUserFileRewrittenInPlaceWithinOneTickIsReadAgain) {
  TempDirectory dir;
  ASSERT_TRUE(dir.ok());
  const std::string before = Board(Users(5000)), after = Board(Users(99999));
  ASSERT_EQ(before.size(), after.size());
  dir.Write("USERS.DAT", before);
  struct stat stamp;
  ASSERT_EQ(stat(dir.Path("USERS.DAT").c_str(), &stamp), 0);

  bool rewritten = false;
  ActingSink screen("Scanning&Sorting Top Uploaders..", [&] {
    int fd = open(dir.Path("USERS.DAT").c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(pwrite(fd, after.data(), after.size(), 0),
              static_cast<ssize_t>(after.size()));
    const struct timespec times[2] = {stamp.st_atim, stamp.st_mtim};
    ASSERT_EQ(futimens(fd, times), 0);
    ASSERT_EQ(close(fd), 0);
    struct stat now;
    ASSERT_EQ(stat(dir.Path("USERS.DAT").c_str(), &now), 0);
    ASSERT_EQ(now.st_ino, stamp.st_ino);
    ASSERT_EQ(now.st_size, stamp.st_size);
    ASSERT_EQ(now.st_mtim.tv_sec, stamp.st_mtim.tv_sec);
    ASSERT_EQ(now.st_mtim.tv_nsec, stamp.st_mtim.tv_nsec);
    rewritten = true;
  });
  Syscalls sys;
  NoInterrupt none;
  PosixFileSystem fs(sys, none);
  RunOutcome outcome = RunOn(fs, {dir.path()}, none, &screen);

  ASSERT_TRUE(rewritten);
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(std::count(outcome.lines.begin(), outcome.lines.end(),
                       "USERS.DAT changed during the run, starting over.."),
            1);
  // Every figure comes from the version saved.
  EXPECT_TRUE(dir.Read("TOP.TMP") == after);
  std::string shown = Visible(dir.Read("NMB-TLIX.ANS"));
  EXPECT_LT(shown.find("User 5"), shown.find("User 12"));
  EXPECT_NE(shown.find("BYTES: 172999 "), std::string::npos);
}

}  // namespace
}  // namespace tallix
