// The whole run on real files through the POSIX layer, while a board user
// who may write the DATA directory, or a directory above it, acts at the
// moment a chosen system call or console line comes: the run is held there,
// the move is made, and the run goes on.  No test waits for the run.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "driver/exit_status.h"
#include "driver/run.h"
#include "platform/error.h"
#include "platform/error_words.h"
#include "platform/names.h"
#include "platform/posix_file_system.h"
#include "testing/acting_sink.h"
#include "testing/board.h"
#include "testing/faulty_syscalls.h"
#include "testing/run_outcome.h"
#include "testing/string_sink.h"
#include "testing/temp_directory.h"

namespace tallix {
namespace {

const char kChanged[] = "USERS.DAT changed during the run, starting over..";
const char kNotFound[] = "Couldnt find users.dat in Specified directory..";

std::vector<BoardUser> Callers() {
  std::vector<BoardUser> users;
  for (int i = 1; i <= 12; ++i)
    users.push_back({"Caller " + std::to_string(i), 1000.0 * i, 500.0 * i});
  return users;
}

// The system calls of the host, with a move of the board user's made once,
// just before the first open of a chosen name (with `opening_only`, the
// first that opens what is there, not a look at it on a walk).
class MoveAtOpen : public Syscalls {
 public:
  MoveAtOpen(std::string name, std::function<void()> move, bool opening_only = false)
      : name_(std::move(name)), move_(std::move(move)), opening_only_(opening_only) {}
  int OpenAt(int dir, const char* name, int flags, unsigned mode) override {
    bool look = (flags & O_PATH) != 0;
    if (move_ && name_ == name && !(opening_only_ && look))
      std::exchange(move_, nullptr)();
    return Syscalls::OpenAt(dir, name, flags, mode);
  }

 private:
  std::string name_;
  std::function<void()> move_;
  bool opening_only_;
};

class PosixRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(tmp_.ok());
    ASSERT_EQ(mkdir(tmp_.Path("BBS").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(data_.c_str(), 0755), 0);
    Write("USERS.DAT", users_);
  }

  std::string In(const std::string& name) const { return data_ + "/" + name; }
  void Write(const std::string& name, const std::string& bytes) const {
    WriteFile(In(name), bytes);
  }
  static void WriteFile(const std::string& path, const std::string& bytes) {
    FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr) << path;
    ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), file), bytes.size());
    ASSERT_EQ(std::fclose(file), 0);
  }
  static std::string ReadFile(const std::string& path) {
    std::string bytes;
    FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return "<none>";
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;)
      bytes.append(buffer, n);
    std::fclose(file);
    return bytes;
  }
  // The names in a directory, sorted.
  static std::vector<std::string> NamesIn(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
      names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  // The last lines of a run that ended at the open check with `number`.
  std::vector<std::string> NotFound(DosError number) const {
    return {kNotFound, data_ + "/USERS.DAT: " + OpenFailureWords(number)};
  }
  static std::vector<std::string> LastTwo(const RunOutcome& run) {
    size_t n = run.lines.size();
    return n < 2 ? run.lines
                 : std::vector<std::string>(run.lines.begin() + (n - 2), run.lines.end());
  }

  RunOutcome RunWith(Syscalls& sys, StringSink* screen = nullptr) {
    NoInterrupt none;
    PosixFileSystem fs(sys, none);
    return RunOn(fs, {data_}, none, screen);
  }

  // In memory where the host has a file system there: some cases make tens
  // of thousands of entries, which a loaded disk makes slow.
  static std::string Parent() {
    struct stat st;
    return stat("/dev/shm", &st) == 0 && S_ISDIR(st.st_mode) &&
                   access("/dev/shm", W_OK) == 0
               ? "/dev/shm"
               : "/tmp";
  }

  TempDirectory tmp_{Parent()};
  const std::string data_ = tmp_.Path("BBS/DATA");
  const std::string users_ = Board(Callers());
};

// A link renamed over a directory of the DATA path the moment the run opens
// USERS.DAT changes nothing: every file is reached through the directory
// opened at the start, and nothing lands in the directory the link names.
TEST_F(PosixRunTest, APathSwappedAtTheOpenOfTheUserFileChangesNothing) {
  for (const char* component : {"BBS/DATA", "BBS"}) {
    SCOPED_TRACE(component);
    TempDirectory elsewhere;  // a directory the run was never given
    ASSERT_EQ(mkdir(elsewhere.Path("DATA").c_str(), 0755), 0);
    elsewhere.Write("USERS.DAT", users_);
    elsewhere.Write("DATA/USERS.DAT", users_);
    const std::string swapped = tmp_.Path(component);
    const std::string target =
        std::string(component) == "BBS" ? elsewhere.path() : elsewhere.path() + "/";
    MoveAtOpen sys("USERS.DAT", [&] {
      ASSERT_EQ(rename(swapped.c_str(), (swapped + ".board").c_str()), 0);
      ASSERT_EQ(symlink(target.c_str(), swapped.c_str()), 0);
    });
    RunOutcome run = RunWith(sys);
    EXPECT_EQ(run.status, 0) << run.report;
    EXPECT_EQ(elsewhere.Names(), (std::vector<std::string>{"DATA", "USERS.DAT"}));
    EXPECT_EQ(NamesIn(elsewhere.Path("DATA")), std::vector<std::string>{"USERS.DAT"});
    const std::string board = tmp_.Path(component) + ".board";
    const std::string board_data =
        std::string(component) == "BBS" ? board + "/DATA" : board;
    EXPECT_EQ(ReadFile(board_data + "/TOP.TMP"), Ranked(users_));
    EXPECT_NE(ReadFile(board_data + "/NMB-TLIX.ANS"), "<none>");
    // As it was, for the next case.
    ASSERT_EQ(unlink(swapped.c_str()), 0);
    ASSERT_EQ(rename(board.c_str(), swapped.c_str()), 0);
    ASSERT_EQ(unlink(In("TOP.TMP").c_str()), 0);
    ASSERT_EQ(unlink(In("NMB-TLIX.ANS").c_str()), 0);
  }
}

// A board user who opened TOP.TMP before the run reads none of the records
// the run copies: the run makes the file anew.
TEST_F(PosixRunTest, ADescriptorOpenedBeforeTheRunSeesNoneOfItsRecords) {
  Write("TOP.TMP", "yesterday's scratch");
  int before = open(In("TOP.TMP").c_str(), O_RDONLY);
  ASSERT_GE(before, 0);
  Syscalls& host = Syscalls::System();
  ASSERT_EQ(RunWith(host).status, 0);
  EXPECT_EQ(ReadFile(In("TOP.TMP")), Ranked(users_));
  char buffer[4096];
  long got = pread(before, buffer, sizeof buffer, 0);
  ASSERT_GE(got, 0);
  EXPECT_EQ(std::string(buffer, static_cast<size_t>(got)), "yesterday's scratch");
  close(before);
}

// The host's calls, with something done just after the first read.
class AfterFirstRead : public FaultySyscalls {
 public:
  explicit AfterFirstRead(std::function<void()> action) : action_(std::move(action)) {}
  long Read(int fd, void* data, size_t size) override {
    long result = FaultySyscalls::Read(fd, data, size);
    if (action_) std::exchange(action_, nullptr)();
    return result;
  }

 private:
  std::function<void()> action_;
};

// The board rewrites a record while the copy pass reads, and puts the
// file's modification time back: the status-change time, which no program
// can set back, tells the run, and it starts over on the new figures.
TEST_F(PosixRunTest, ARecordRewrittenWithItsTimePutBackIsSeen) {
  struct stat original;
  ASSERT_EQ(stat(In("USERS.DAT").c_str(), &original), 0);
  std::vector<BoardUser> rewritten = Callers();
  rewritten[2].uploaded = 1e9;  // caller 3 leads
  const std::string record = RecordBytes(RecordOf(rewritten[2], 3));
  AfterFirstRead sys([&] {
    // The rewrite must fall after the file's last change even on a clock
    // that moves in ticks: wait for the next tick, not for the run.
    for (struct timespec now = {0, 0}; clock_gettime(CLOCK_REALTIME_COARSE, &now) == 0 &&
                                       (now.tv_sec < original.st_ctim.tv_sec ||
                                        (now.tv_sec == original.st_ctim.tv_sec &&
                                         now.tv_nsec <= original.st_ctim.tv_nsec));) {
    }
    int fd = open(In("USERS.DAT").c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(pwrite(fd, record.data(), record.size(), 2 * 1000), 1000);
    const struct timespec times[2] = {original.st_atim, original.st_mtim};
    ASSERT_EQ(futimens(fd, times), 0);
    ASSERT_EQ(close(fd), 0);
  });
  RunOutcome run = RunWith(sys);
  struct stat after;
  ASSERT_EQ(stat(In("USERS.DAT").c_str(), &after), 0);
  ASSERT_EQ(after.st_mtim.tv_nsec, original.st_mtim.tv_nsec);  // put back
  ASSERT_EQ(after.st_size, original.st_size);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(std::count(run.lines.begin(), run.lines.end(), kChanged), 1);
  EXPECT_GT(sys.pauses(), 0);  // a pause between the attempts, on no clock of the test's
  std::string bulletin = Visible(ReadFile(In("NMB-TLIX.ANS")));
  EXPECT_NE(bulletin.find("01| Caller 3 "), std::string::npos) << bulletin;
}

// The host's system calls on a file system whose clock does not tick while
// the run lasts: every time of a file reads as it did when the run first
// asked, as on a clock too coarse to tell a rewrite from the open check.
class OneTick : public Syscalls {
 public:
  int Stat(int fd, FileInfo* info) override {
    int result = Syscalls::Stat(fd, info);
    if (result == 0) Freeze(&info->stamp);
    return result;
  }
  int StatAt(int dir, const char* name, bool follow, FileInfo* info) override {
    int result = Syscalls::StatAt(dir, name, follow, info);
    if (result == 0) Freeze(&info->stamp);
    return result;
  }

 private:
  void Freeze(FileStamp* stamp) {
    auto first = first_.emplace(stamp->index, *stamp).first;
    stamp->modified = first->second.modified;
    stamp->changed = first->second.changed;
  }
  std::map<uint64_t, FileStamp> first_;
};

// The board rewrites a record in place while the run ranks, within one tick
// of the clock: the file keeps its size and its times, and only what the two
// passes read tells the run, which starts over on the new figures.
TEST_F(PosixRunTest, ARecordRewrittenWithinOneTickIsSeen) {
  std::vector<BoardUser> rewritten = Callers();
  rewritten[2].uploaded = 1e9;  // caller 3 leads
  const std::string record = RecordBytes(RecordOf(rewritten[2], 3));
  OneTick sys;
  ActingSink screen;
  screen.On("Scanning&Sorting Top Uploaders..", [&] {
    int fd = open(In("USERS.DAT").c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(pwrite(fd, record.data(), record.size(), 2 * 1000), 1000);
    ASSERT_EQ(close(fd), 0);
  });
  RunOutcome run = RunWith(sys, &screen);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(std::count(run.lines.begin(), run.lines.end(), kChanged), 1);
  std::string bulletin = Visible(ReadFile(In("NMB-TLIX.ANS")));
  EXPECT_NE(bulletin.find("01| Caller 3 "), std::string::npos) << bulletin;
  EXPECT_TRUE(ReadFile(In("TOP.TMP")) == Ranked(ReadFile(In("USERS.DAT"))));
}

// A board user who makes directories at every name that temporaries had
// (~TLX0000.TMP to ~TLXFFFF.TMP), or at the names a run draws, fails no run:
// a taken name is passed over, and what is not a file is left alone.
TEST_F(PosixRunTest, TakenTemporaryNamesArePassedOver) {
  char name[16];
  for (unsigned n = 0; n <= 0xffff; ++n) {
    std::snprintf(name, sizeof name, "~TLX%04X.TMP", n);
    ASSERT_EQ(mkdir(In(name).c_str(), 0755), 0) << name;
  }
  // The names this run draws first, taken by a directory, a dangling link
  // and a FIFO.
  class Drawn : public Syscalls {
   public:
    uint64_t Random() override { return next_++; }

   private:
    uint64_t next_ = 7;
  } sys;
  ASSERT_EQ(mkdir(In(TemporaryName(7)).c_str(), 0755), 0);
  ASSERT_EQ(symlink("nowhere", In(TemporaryName(8)).c_str()), 0);
  ASSERT_EQ(mkfifo(In(TemporaryName(9)).c_str(), 0644), 0);
  RunOutcome run = RunWith(sys);
  EXPECT_EQ(run.status, 0) << run.report;
  EXPECT_NE(ReadFile(In("NMB-TLIX.ANS")), "<none>");
  std::vector<std::string> names = NamesIn(data_);
  EXPECT_EQ(names.size(), 65536u + 6u);
  struct stat st;
  EXPECT_EQ(lstat(In(TemporaryName(8)).c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(lstat(In(TemporaryName(9)).c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

// USERS.DAT that is not a regular file, itself or through a link: the run
// reports it as missing, and never opens it, so that a FIFO's writer is not
// let go and a device is not touched.
TEST_F(PosixRunTest, NothingButARegularFileIsOpenedAsTheUserFile) {
  ASSERT_EQ(unlink(In("USERS.DAT").c_str()), 0);
  const std::string fifo = tmp_.Path("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  const struct {
    const char* what;
    std::function<void()> make;
  } kCases[] = {
      {"a FIFO", [&] { ASSERT_EQ(mkfifo(In("USERS.DAT").c_str(), 0644), 0); }},
      {"a link to a FIFO",
       [&] { ASSERT_EQ(symlink(fifo.c_str(), In("USERS.DAT").c_str()), 0); }},
      {"a directory", [&] { ASSERT_EQ(mkdir(In("USERS.DAT").c_str(), 0755), 0); }},
      {"a socket",
       [&] {
         int sock = socket(AF_UNIX, SOCK_STREAM, 0);
         ASSERT_GE(sock, 0);
         struct sockaddr_un address = {};
         address.sun_family = AF_UNIX;
         std::snprintf(address.sun_path, sizeof address.sun_path, "%s",
                       In("USERS.DAT").c_str());
         ASSERT_EQ(
             bind(sock, reinterpret_cast<struct sockaddr*>(&address), sizeof address), 0);
         close(sock);
       }},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    c.make();
    // Every open of what the name leads to, by anyone, is an event here.
    int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(inotify_add_watch(watch, In("USERS.DAT").c_str(), IN_OPEN), 0);
    RunOutcome run = RunWith(Syscalls::System());
    EXPECT_EQ(run.status, ExitStatusOf(kFileNotFound));
    EXPECT_EQ(LastTwo(run), NotFound(kFileNotFound));
    EXPECT_EQ(NamesIn(data_), std::vector<std::string>{"USERS.DAT"});
    char events[4096];
    EXPECT_EQ(read(watch, events, sizeof events), -1) << "it was opened";
    EXPECT_EQ(errno, EAGAIN);
    close(watch);
    std::string path = In("USERS.DAT");
    ASSERT_EQ(
        std::string(c.what) == "a directory" ? rmdir(path.c_str()) : unlink(path.c_str()),
        0);
  }
}

// USERS.DAT a link whose target is replaced, by another file, between the
// walk's look at it and the open: what was opened is not what the walk
// checked, and the run reports the file as not openable.
TEST_F(PosixRunTest, AFileSwappedBetweenTheLookAndTheOpenIsRefused) {
  WriteFile(tmp_.Path("board-users"), users_);
  WriteFile(tmp_.Path("other"), Board({{"Not a caller", 5e9, 5e9}}));
  ASSERT_EQ(unlink(In("USERS.DAT").c_str()), 0);
  ASSERT_EQ(symlink(tmp_.Path("board-users").c_str(), In("USERS.DAT").c_str()), 0);
  MoveAtOpen sys(
      "board-users",
      [&] {
        ASSERT_EQ(rename(tmp_.Path("other").c_str(), tmp_.Path("board-users").c_str()),
                  0);
      },
      true);
  RunOutcome run = RunWith(sys);
  EXPECT_EQ(run.status, ExitStatusOf(kAccessDenied));
  EXPECT_EQ(LastTwo(run), NotFound(kAccessDenied));
  EXPECT_EQ(NamesIn(data_), std::vector<std::string>{"USERS.DAT"});
}

// The system calls of a run started as root in a directory of another
// owner, 4242 of group 4343, with the calls that change the process's
// rights logged and not made; the `fail_at`-th of them fails with EPERM.
class PretendRoot : public FaultySyscalls {
 public:
  explicit PretendRoot(const std::string& data) {
    struct stat st;
    if (::stat(data.c_str(), &st) == 0) {
      data_volume_ = static_cast<uint64_t>(st.st_dev);
      data_index_ = static_cast<uint64_t>(st.st_ino);
    }
  }
  uint32_t EffectiveUser() override { return 0; }
  int Stat(int fd, FileInfo* info) override {
    int result = FaultySyscalls::Stat(fd, info);
    if (result == 0 && info->stamp.volume == data_volume_ &&
        info->stamp.index == data_index_) {
      info->stamp.owner = owner;
      info->stamp.group = 4343;
    }
    return result;
  }
  int AccountOf(uint32_t user, std::string* name, uint32_t* group) override {
    if (Log("account " + std::to_string(user)) != 0) return errno;
    if (!has_account) return ENOENT;
    *name = "board";
    *group = 4444;
    return 0;
  }
  int GroupExists(uint32_t group) override {
    if (Log("group entry " + std::to_string(group)) != 0) return errno;
    return group_has_entry ? 0 : ENOENT;
  }
  int InitGroups(const char* name, uint32_t group) override {
    return Log("groups of " + std::string(name) + " " + std::to_string(group));
  }
  int ClearGroups() override { return Log("no groups"); }
  int SetGroup(uint32_t group) override { return Log("group " + std::to_string(group)); }
  int SetUser(uint32_t user) override { return Log("user " + std::to_string(user)); }
  int SetDumpable(bool dumpable) override {
    return Log(dumpable ? "dumpable" : "not dumpable");
  }

  uint32_t owner = 4242;
  bool has_account = true;
  bool group_has_entry = false;
  int fail_at = 0;
  std::vector<std::string> calls;

 private:
  int Log(const std::string& call) {
    if (++made_ == fail_at) {
      errno = EPERM;
      return -1;
    }
    calls.push_back(call);
    return 0;
  }
  uint64_t data_volume_ = 0;
  uint64_t data_index_ = 0;
  int made_ = 0;
};

// A run as root takes the owner's account, groups first and the user last,
// and makes itself non-dumpable, before it touches a file; a switch that
// fails at any step ends the run there, as the open check does, and the run
// never goes on as root.  The group is the account's own, never the
// directory's; an owner with no account takes the directory's group only
// when no account may have it either.
TEST_F(PosixRunTest, ARunAsRootTakesTheAccountOfTheDirectorysOwner) {
  const std::vector<std::string> kSwitch = {"account 4242", "groups of board 4444",
                                            "group 4444", "user 4242", "not dumpable"};
  const struct {
    const char* what;
    uint32_t owner;
    bool has_account;
    bool group_has_entry;
    int fail_at;  // the switch call (from 1) that fails with EPERM, or 0
    std::vector<std::string> calls;
    DosError status;
  } kCases[] = {
      {"the owner's account", 4242, true, false, 0, kSwitch, kOk},
      {"an owner with no account, in a group of no one's",
       4242,
       false,
       false,
       0,
       {"account 4242", "group entry 4343", "no groups", "group 4343", "user 4242",
        "not dumpable"},
       kOk},
      {"an owner with no account, in a group of the system's",
       4242,
       false,
       true,
       0,
       {"account 4242", "group entry 4343"},
       kAccessDenied},
      {"a directory of root's", 0, true, false, 0, {}, kOk},
      {"the lookup fails", 4242, true, false, 1, {}, kAccessDenied},
      {"the groups are refused", 4242, true, false, 2, {"account 4242"}, kAccessDenied},
      {"the group is refused",
       4242,
       true,
       false,
       3,
       {"account 4242", "groups of board 4444"},
       kAccessDenied},
      {"the user is refused",
       4242,
       true,
       false,
       4,
       {"account 4242", "groups of board 4444", "group 4444"},
       kAccessDenied},
      {"the run cannot be made non-dumpable",
       4242,
       true,
       false,
       5,
       {"account 4242", "groups of board 4444", "group 4444", "user 4242"},
       kAccessDenied},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    Write("TOP.TMP", "yesterday's scratch");
    unlink(In("NMB-TLIX.ANS").c_str());
    PretendRoot sys(data_);
    sys.owner = c.owner;
    sys.has_account = c.has_account;
    sys.group_has_entry = c.group_has_entry;
    sys.fail_at = c.fail_at;
    RunOutcome run = RunWith(sys);
    EXPECT_EQ(sys.calls, c.calls);
    EXPECT_EQ(run.status, ExitStatusOf(c.status));
    if (c.status != kOk) {
      ASSERT_EQ(run.lines.size(), 6u);
      EXPECT_EQ(run.lines[4], kNotFound);
      EXPECT_EQ(run.lines[5].rfind(data_ + "/USERS.DAT: ", 0), 0u) << run.lines[5];
      EXPECT_EQ(ReadFile(In("TOP.TMP")), "yesterday's scratch");
      EXPECT_EQ(NamesIn(data_), (std::vector<std::string>{"TOP.TMP", "USERS.DAT"}));
      // No file of the directory was looked at, let alone opened.
      for (const FaultPlan::Call& call : sys.faults().log())
        EXPECT_TRUE(call.path != "TOP.TMP" && call.path != "USERS.DAT") << call.path;
    }
  }
}

}  // namespace
}  // namespace tallix
