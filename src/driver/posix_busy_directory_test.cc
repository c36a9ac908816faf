// A busy DATA directory: the whole run on real files through the host's own
// system calls, with the other parties acting at chosen lines of its
// transcript: the board saves USERS.DAT, another run holds the directory,
// Ctrl-C is pressed, a caller reads the bulletin.  Each acts while the run
// waits for its console (or, for the caller, between two system calls), so
// every case happens at the same point of the run on any machine.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "driver/exit_status.h"
#include "driver/run.h"
#include "platform/names.h"
#include "platform/posix_file_system.h"
#include "testing/acting_sink.h"
#include "testing/board.h"
#include "testing/faulty_syscalls.h"
#include "testing/instant_pauses.h"
#include "testing/manual_interrupt.h"
#include "testing/run_outcome.h"
#include "testing/temp_directory.h"
#include "testing/transcript.h"

namespace tallix {
namespace {

const std::vector<std::string>& kSuccess = SuccessLines();
const char kWaiting[] = "Waiting for another run in Specified directory..";
const char kChanged[] = "USERS.DAT changed during the run, starting over..";

std::vector<std::string> Lines(size_t from, size_t to) {
  return std::vector<std::string>(kSuccess.begin() + from, kSuccess.begin() + to);
}
std::vector<std::string> Join(std::vector<std::string> a,
                              const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// A board of `count` callers; `seed` sets their figures.
std::string Callers(int count, int seed) {
  std::vector<BoardUser> users;
  for (int i = 1; i <= count; ++i)
    users.push_back({"Caller " + std::to_string(i), 1000.0 * ((i * seed) % 17 + 1),
                     700.0 * ((i + seed) % 13 + 1), i == 1, i});
  return Board(users);
}

class BusyDirectoryTest : public ::testing::Test {
 protected:
  void SetUp() override { Fresh(); }

  // A new DATA directory with the board and yesterday's bulletin.
  void Fresh() {
    own_ = std::make_unique<TempDirectory>();
    ASSERT_TRUE(dir().ok());
    dir().Write("USERS.DAT", users_);
    dir().Write("NMB-TLIX.ANS", "old bulletin");
  }

  RunOutcome RunWith(ActingSink& screen) {
    PosixFileSystem fs(Syscalls::System(), interrupt_);
    return RunOn(fs, {dir().path()}, interrupt_, &screen);
  }

  // The bulletin that a run on `users` alone writes.
  static std::string BulletinOf(const std::string& users) {
    TempDirectory alone;
    alone.Write("USERS.DAT", users);
    NoInterrupt no_interrupt;
    PosixFileSystem fs(Syscalls::System(), no_interrupt);
    EXPECT_EQ(RunOn(fs, {alone.path()}, no_interrupt).status, 0);
    return alone.Read("NMB-TLIX.ANS");
  }

  TempDirectory& dir() const { return *own_; }
  std::vector<std::string> Names() const { return dir().Names(); }

  std::unique_ptr<TempDirectory> own_;
  ManualInterrupt interrupt_;
  const std::string users_ = Callers(12, 3);
};

// The board saves USERS.DAT at a line of the run, after the copy pass:
// replaced by a new file renamed over it, written again in place (grown),
// truncated, or removed.  The bulletin takes every figure from the copy's
// one reading, so none of it fails the run or starts it over: it is
// tomorrow's.
TEST_F(BusyDirectoryTest, AUserFileSavedAfterTheCopyIsTomorrows) {
  const std::string same_size = Callers(12, 5), grown = Callers(14, 5);
  enum How { kReplaced, kRewritten, kTruncated, kRemoved };
  const struct {
    How how;
    const char* line;
  } kCases[] = {
      {kReplaced, "Scanning&Sorting Top Uploaders.."},
      {kRewritten, "Scanning&Sorting Top Uploaders.."},
      {kTruncated, "Scanning&Sorting Top Uploaders.."},
      {kRemoved, "Scanning&Sorting Top downloaders.."},
      {kReplaced, "Writeing Top ansi"},
      {kTruncated, "Writeing Top ansi"},
      {kRemoved, "Writeing Top ansi"},
      {kRewritten, "Closing Files"},
  };
  const std::string today = BulletinOf(users_);
  for (const auto& c : kCases) {
    SCOPED_TRACE(::testing::Message() << c.how << " at " << c.line);
    Fresh();
    ActingSink screen;
    screen.On(c.line, [&] {
      switch (c.how) {
        case kReplaced:
          dir().Write("NEW.TMP", same_size);
          ASSERT_EQ(
              rename(dir().Path("NEW.TMP").c_str(), dir().Path("USERS.DAT").c_str()), 0);
          break;
        case kRewritten:
          dir().Write("USERS.DAT", grown);
          break;
        case kTruncated:
          ASSERT_EQ(truncate(dir().Path("USERS.DAT").c_str(), 2500), 0);
          break;
        case kRemoved:
          ASSERT_EQ(unlink(dir().Path("USERS.DAT").c_str()), 0);
          break;
      }
    });
    RunOutcome outcome = RunWith(screen);
    EXPECT_EQ(outcome.status, 0) << outcome.report;
    EXPECT_EQ(outcome.lines, kSuccess);
    EXPECT_TRUE(dir().Read("NMB-TLIX.ANS") == today);
    EXPECT_TRUE(dir().Read("TOP.TMP") == Ranked(users_));
  }
}

// The host's calls, with a board that saves USERS.DAT, one record longer
// each time, just after the first read of every copy pass, on a clock that
// only the run's pauses move on.
class BusySyscalls : public FaultySyscalls {
 public:
  explicit BusySyscalls(TempDirectory& dir) : dir_(dir) {}
  int OpenAt(int dir, const char* name, int flags, unsigned mode) override {
    copying_ |= (flags & O_CREAT) != 0 && std::string(name) == "TOP.TMP";
    return FaultySyscalls::OpenAt(dir, name, flags, mode);
  }
  long Read(int fd, void* data, size_t size) override {
    long result = FaultySyscalls::Read(fd, data, size);
    if (copying_) {
      copying_ = false;
      ++saves_;
      dir_.Write("USERS.DAT", Callers(12 + saves_, saves_));
    }
    return result;
  }
  int saves() const { return saves_; }

 private:
  TempDirectory& dir_;
  bool copying_ = false;
  int saves_ = 0;
};

// A board that never holds still: every attempt's copy sees USERS.DAT
// change.  The run tries for its bound, pausing between attempts, then
// makes the bulletin from the last attempt's own reading and says so.
TEST_F(BusyDirectoryTest, AUserFileThatKeepsChangingGetsTheLastAttemptsReading) {
  BusySyscalls sys(dir());
  PosixFileSystem fs(sys, interrupt_);
  RunOutcome outcome = RunOn(fs, {"--retry-minutes", "1", dir().path()}, interrupt_);
  EXPECT_EQ(outcome.status, 0);
  // The file holds still between the attempts: each pause ends after a
  // second of quiet, so a minute holds 61 attempts.
  EXPECT_EQ(sys.saves(), 61);
  EXPECT_EQ(sys.pauses(), 60 * 4);
  EXPECT_EQ(std::count(outcome.lines.begin(), outcome.lines.end(), kChanged), 60);
  EXPECT_EQ(std::count(outcome.lines.begin(), outcome.lines.end(), "Writeing Top ansi"),
            1);
  EXPECT_NE(
      outcome.transcript.find(
          "USERS.DAT kept changing: 61 attempts in 1 min 0 s, none read one version"),
      std::string::npos);
  EXPECT_EQ(outcome.lines.back(), kSuccess.back());
  // The last attempt's copy read the file saved before it, of 12 + 60
  // callers, to the size it had as the pass began (the record that the save
  // during it added lies past that): ranking and totals are both of that
  // one reading.
  const std::string read = Callers(72, 60);
  EXPECT_TRUE(dir().Read("TOP.TMP") == Ranked(read));
  EXPECT_TRUE(dir().Read("NMB-TLIX.ANS") == BulletinOf(read));
}

// With --periods, on real files: the board saves USERS.DAT as the bulletin
// begins, between the passes, as a board whose writers lock what they write
// does, so the totals pass reads other bytes, but one version of them.  The
// run keeps its first reading, with time left or none, as a plain run does:
// the all-time bulletin from the copy, the period bulletins from the totals
// pass, never a start over, never status 34.
TEST_F(BusyDirectoryTest, APeriodRunKeepsItsReadingOfASaveBetweenThePasses) {
  const std::string saved = Callers(14, 5);
  for (const char* retry : {"1", "0"}) {
    SCOPED_TRACE(retry);
    Fresh();
    ActingSink screen;
    screen.On("Writeing Top ansi", [&] { dir().Write("USERS.DAT", saved); });
    InstantPauses sys;  // the pause before a next attempt, were there one
    PosixFileSystem fs(sys, interrupt_);
    RunOutcome outcome = RunOn(fs, {"--periods", "--retry-minutes", retry, dir().path()},
                               interrupt_, &screen);
    EXPECT_EQ(outcome.status, 0) << outcome.transcript << outcome.report;
    EXPECT_EQ(std::count(outcome.lines.begin(), outcome.lines.end(), kChanged), 0);
    EXPECT_EQ(sys.pauses(), 0);
    EXPECT_TRUE(dir().Read("NMB-TLIX.ANS") == BulletinOf(users_));
    for (const char* name : {"NMB-TLXW.ANS", "NMB-TLXM.ANS", "TALLIX.PER"})
      EXPECT_NE(std::find(Names().begin(), Names().end(), name), Names().end()) << name;
  }
}

// Another run holds the DATA directory before this one starts: it lets go
// while this one waits, or holds on for the whole minute.
TEST_F(BusyDirectoryTest, ASecondRunWaitsForTheFirst) {
  for (bool lets_go : {true, false}) {
    SCOPED_TRACE(lets_go ? "the other run lets go" : "the other run stays");
    Fresh();
    int other = open(dir().path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(other, 0);
    ASSERT_EQ(flock(other, LOCK_EX | LOCK_NB), 0);
    InstantPauses sys([&] {
      if (lets_go && other >= 0) {
        close(other);
        other = -1;
      }
    });
    ActingSink screen;
    screen.On(kWaiting, [&] {
      EXPECT_EQ(Names(), (std::vector<std::string>{"NMB-TLIX.ANS", "USERS.DAT"}));
    });
    PosixFileSystem fs(sys, interrupt_);
    RunOutcome outcome = RunOn(fs, {dir().path()}, interrupt_, &screen);
    if (other >= 0) close(other);
    std::vector<std::string> waited = Join(Lines(0, 3), {kWaiting});
    if (lets_go) {
      EXPECT_EQ(sys.pauses(), 1);
      EXPECT_EQ(outcome.status, 0);
      EXPECT_EQ(outcome.lines, Join(waited, Lines(3, 8)));
      EXPECT_EQ(dir().Read("TOP.TMP"), Ranked(users_));
    } else {                         // it gives up, and touches nothing
      EXPECT_EQ(sys.pauses(), 600);  // a minute, looking every 100 ms
      EXPECT_EQ(outcome.status, kExitBusy);
      EXPECT_EQ(outcome.lines,
                Join(waited, {"Another run is still busy in Specified directory.."}));
      EXPECT_EQ(Names(), (std::vector<std::string>{"NMB-TLIX.ANS", "USERS.DAT"}));
      EXPECT_EQ(dir().Read("NMB-TLIX.ANS"), "old bulletin");
      // The holder, as the kernel's list of locks names it: this process,
      // through the other descriptor.
      std::string data = dir().path() + "/";
      EXPECT_EQ(
          outcome.advice,
          "tallix: status 33, another run held the DATA directory the whole time: the "
          "bulletin was not made (" +
              data + ", held by process " + std::to_string(getpid()) +
              "). See which process holds the lock on " + data +
              ", let it end or stop it, and run it again.");
    }
    EXPECT_EQ(outcome.report, "");
  }
}

// The lock of the DATA directory taken by another process, which hands it
// to a child (as a daemon does) and then ends, or stays but lets go of its
// own descriptor (as a number that another process has come to have): the
// kernel's list still names the process that took it, and the run names
// nobody.  Pipes hold each process where the case needs it.
TEST_F(BusyDirectoryTest, ALockHandedToAChildNamesNoProcessThatHoldsItNot) {
  for (bool locker_ends : {true, false}) {
    SCOPED_TRACE(locker_ends ? "the locker ends" : "the locker lets go of its own");
    Fresh();
    int hold[2], ready[2];
    ASSERT_EQ(pipe(hold), 0);
    ASSERT_EQ(pipe(ready), 0);
    const std::string path = dir().path();
    pid_t locker = fork();
    ASSERT_GE(locker, 0);
    if (locker == 0) {  // only calls that are safe after a fork, from here on
      close(hold[1]);
      close(ready[0]);
      int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY);
      if (fd < 0 || flock(fd, LOCK_EX | LOCK_NB) != 0) _exit(1);
      pid_t child = fork();
      if (child < 0) _exit(1);
      char byte = 'r';
      if (child == 0 || !locker_ends) {
        if (child != 0) close(fd);  // the child's copy alone holds it now
        if (write(ready[1], &byte, 1) != 1) _exit(1);
        while (read(hold[0], &byte, 1) > 0) {
        }
      }
      _exit(0);
    }
    close(hold[0]);
    close(ready[1]);
    char byte;
    ASSERT_EQ(read(ready[0], &byte, 1), 1);  // the child holds the lock
    int status = -1;
    if (locker_ends) {
      ASSERT_EQ(waitpid(locker, &status, 0), locker);
      ASSERT_EQ(status, 0);
    } else {
      ASSERT_EQ(read(ready[0], &byte, 1), 1);  // the locker has let go of its own
    }
    InstantPauses sys;
    PosixFileSystem fs(sys, interrupt_);
    RunOutcome outcome = RunOn(fs, {path}, interrupt_);
    close(hold[1]);  // both end
    close(ready[0]);
    if (!locker_ends) {
      ASSERT_EQ(waitpid(locker, &status, 0), locker);
    }
    EXPECT_EQ(outcome.status, kExitBusy);
    std::string data = path + "/";
    EXPECT_EQ(
        outcome.advice,
        "tallix: status 33, another run held the DATA directory the whole time: the "
        "bulletin was not made (" +
            data + "). See which process holds the lock on " + data +
            ", let it end or stop it, and run it again.");
    EXPECT_EQ(dir().Read("NMB-TLIX.ANS"), "old bulletin");
  }
}

// A writer of the board rewrites a record in two halves under an exclusive
// lock of it, and has written one half as the run opens USERS.DAT: the run
// waits for the lock (its pauses take no time here), and reads the record
// only once the writer has written it whole and let go.  Then the same
// writer keeps its lock past the run's every wait: no half-written record
// is ever read, and yesterday's bulletin stays.
TEST_F(BusyDirectoryTest, AWritersLockIsWaitedFor) {
  const std::string record = Callers(12, 7).substr(2 * 1000, 1000);
  const std::string rewritten = users_.substr(0, 2000) + record + users_.substr(3000);
  for (bool lets_go : {true, false}) {
    SCOPED_TRACE(lets_go ? "the writer lets go" : "the writer holds on");
    Fresh();
    // An open file description's lock: it stands against the run's record
    // locks though both are of this process.
    int writer = open(dir().Path("USERS.DAT").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(writer, 0);
    struct flock range = {};
    range.l_type = F_WRLCK;
    range.l_whence = SEEK_SET;
    range.l_start = 2 * 1000;
    range.l_len = 1000;
    ASSERT_EQ(fcntl(writer, F_OFD_SETLK, &range), 0);
    ASSERT_EQ(pwrite(writer, record.data(), 500, 2 * 1000), 500);
    InstantPauses sys([&] {
      if (!lets_go || writer < 0) return;
      ASSERT_EQ(pwrite(writer, record.data() + 500, 500, 2 * 1000 + 500), 500);
      close(writer);  // its lock goes with it
      writer = -1;
    });
    PosixFileSystem fs(sys, interrupt_);
    RunOutcome outcome =
        RunOn(fs, {"--retry-minutes", "0", dir().path()}, interrupt_, nullptr);
    if (writer >= 0) close(writer);
    if (lets_go) {
      EXPECT_EQ(outcome.status, 0);
      EXPECT_EQ(outcome.lines, kSuccess);
      EXPECT_EQ(sys.pauses(), 1);
      EXPECT_TRUE(dir().Read("NMB-TLIX.ANS") == BulletinOf(rewritten));
      EXPECT_TRUE(dir().Read("TOP.TMP") == Ranked(rewritten));
    } else {
      EXPECT_EQ(outcome.status, kExitUserFileChanging);
      EXPECT_EQ(sys.pauses(), 100);  // ten seconds, looking every 100 ms
      EXPECT_EQ(outcome.lines.back(), "give it longer with --retry-minutes N.");
      EXPECT_EQ(dir().Read("NMB-TLIX.ANS"), "old bulletin");
    }
  }
}

// Ctrl-C pressed while each line is shown: the run stops once it is shown,
// and leaves yesterday's bulletin and no temporary.
TEST_F(BusyDirectoryTest, InterruptedAtEachLine) {
  for (size_t line = 2; line + 1 < kSuccess.size(); ++line) {
    SCOPED_TRACE(kSuccess[line]);
    Fresh();
    interrupt_.Set(false);
    ActingSink screen;
    screen.On(kSuccess[line], [&] { interrupt_.Set(true); });
    RunOutcome outcome = RunWith(screen);
    EXPECT_EQ(outcome.status, kExitInterrupted);
    EXPECT_EQ(outcome.lines, Join(Lines(0, line + 1), {"^C"}));
    EXPECT_EQ(outcome.report, "");
    EXPECT_EQ(dir().Read("NMB-TLIX.ANS"), "old bulletin");
    EXPECT_EQ(dir().Read("USERS.DAT"), users_);
    for (const std::string& name : Names()) EXPECT_FALSE(IsTemporaryName(name)) << name;
  }
}

// A caller who reads the bulletin between any two system calls of the run
// finds yesterday's, whole, or today's, whole: never a part, never none.
TEST_F(BusyDirectoryTest, CallersOnlyEverSeeAWholeBulletin) {
  const std::string today = BulletinOf(users_);
  FaultySyscalls sys;  // the host's calls, counted
  uint64_t todays = 0;
  sys.faults().OnCall([&](uint64_t call) {
    std::string shown = dir().Read("NMB-TLIX.ANS");
    EXPECT_TRUE(shown == "old bulletin" || shown == today)
        << "before system call " << call << ": " << shown.size() << " bytes";
    todays += shown == today;
  });
  PosixFileSystem fs(sys, interrupt_);
  EXPECT_EQ(RunOn(fs, {dir().path()}, interrupt_).status, 0);
  EXPECT_TRUE(dir().Read("NMB-TLIX.ANS") == today);
  EXPECT_GT(todays, 0u);  // in place before the run ends: the directory's flush
}

}  // namespace
}  // namespace tallix
