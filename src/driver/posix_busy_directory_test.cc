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
#include <unistd.h>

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
    PosixFileSystem fs(Syscalls::Host(), interrupt_);
    return RunOn(fs, {dir().path()}, interrupt_, &screen);
  }

  // The bulletin that a run on `users` alone writes.
  static std::string BulletinOf(const std::string& users) {
    TempDirectory alone;
    alone.Write("USERS.DAT", users);
    NoInterrupt no_interrupt;
    PosixFileSystem fs(Syscalls::Host(), no_interrupt);
    EXPECT_EQ(RunOn(fs, {alone.path()}, no_interrupt).status, 0);
    return alone.Read("NMB-TLIX.ANS");
  }

  TempDirectory& dir() const { return *own_; }
  std::vector<std::string> Names() const { return dir().Names(); }

  std::unique_ptr<TempDirectory> own_;
  ManualInterrupt interrupt_;
  const std::string users_ = Callers(12, 3);
};

// The board saves USERS.DAT at a line of the run: replaced by a new file
// renamed over it, or written again in place, grown.  From the open check up
// to the end of the totals pass the run holds one version of the file, so a
// change before "Closing Files" starts the run over on the new version and a
// change after it is tomorrow's.
TEST_F(BusyDirectoryTest, AUserFileSavedMidRunIsReadAgain) {
  const std::string same_size = Callers(12, 5), grown = Callers(14, 5);
  enum How { kReplaced, kRewritten };
  const struct {
    How how;
    const char* line;
    int occurrences;  // how many attempts see it saved
    bool started_over;
  } kCases[] = {
      {kReplaced, "Scanning&Sorting Top Uploaders..", 1, true},
      {kRewritten, "Scanning&Sorting Top Uploaders..", 1, true},
      {kReplaced, "Writeing Top ansi", 1, true},
      {kRewritten, "Writeing Top ansi", 1, true},
      {kReplaced, "Writeing Top ansi", 2, true},
      {kReplaced, "Closing Files", 1, false},
      {kRewritten, "Closing Files", 1, false},
  };
  const std::string yesterday_users = users_;
  for (const auto& c : kCases) {
    SCOPED_TRACE(::testing::Message() << (c.how == kReplaced ? "replaced" : "rewritten")
                                      << " at " << c.line << " " << c.occurrences);
    Fresh();
    const std::string saved = c.how == kReplaced ? same_size : grown;
    ActingSink screen;
    for (int n = 1; n <= c.occurrences; ++n) {
      screen.On(
          c.line,
          [&, n] {
            // Each save brings the other version.
            const std::string& bytes = n % 2 ? saved : yesterday_users;
            if (c.how == kReplaced) {
              dir().Write("NEW.TMP", bytes);
              ASSERT_EQ(
                  rename(dir().Path("NEW.TMP").c_str(), dir().Path("USERS.DAT").c_str()),
                  0);
            } else {
              dir().Write("USERS.DAT", bytes);
            }
          },
          n);
    }
    RunOutcome outcome = RunWith(screen);
    EXPECT_EQ(outcome.status, 0);
    std::vector<std::string> expected = Lines(0, 6);
    int restarts = c.started_over ? c.occurrences : 0;
    for (int i = 0; i < restarts; ++i)
      expected = Join(Join(expected, {kChanged}), Lines(2, 6));
    EXPECT_EQ(outcome.lines, Join(expected, Lines(6, 8)));
    // Every figure comes from the version the last attempt read.
    const std::string& read = restarts % 2 ? saved : yesterday_users;
    EXPECT_TRUE(dir().Read("NMB-TLIX.ANS") == BulletinOf(read));
    EXPECT_TRUE(dir().Read("TOP.TMP") == Ranked(read));
  }
}

TEST_F(BusyDirectoryTest, AUserFileThatKeepsChangingLeavesYesterdaysBulletin) {
  ActingSink screen;
  for (int n = 1; n <= 3; ++n)
    screen.On(
        "Writeing Top ansi", [&, n] { dir().Write("USERS.DAT", Callers(12 + n, n)); }, n);
  RunOutcome outcome = RunWith(screen);
  EXPECT_EQ(outcome.status, kExitUserFileChanging);
  std::vector<std::string> attempt = Lines(2, 6);
  EXPECT_EQ(
      outcome.lines,
      Join(Join(Join(Join(Join(Lines(0, 6), {kChanged}), attempt), {kChanged}), attempt),
           {"USERS.DAT kept changing, bulletin not written.."}));
  EXPECT_EQ(outcome.advice,
            "tallix: status 34, USERS.DAT kept changing while it was read (" +
                dir().path() + "/USERS.DAT). Run it when the board is idle.");
  EXPECT_EQ(dir().Read("NMB-TLIX.ANS"), "old bulletin");
  EXPECT_EQ(Names(), (std::vector<std::string>{"NMB-TLIX.ANS", "TOP.TMP", "USERS.DAT"}));
}

// The host's calls, but a pause in the wait for the lock takes no time and
// may let the other run go.
class WaitingSyscalls : public Syscalls {
 public:
  explicit WaitingSyscalls(std::function<void()> on_pause) : on_pause_(on_pause) {}
  void Pause(int) override {
    ++pauses_;
    on_pause_();
  }
  int pauses() const { return pauses_; }

 private:
  std::function<void()> on_pause_;
  int pauses_ = 0;
};

// Another run holds the DATA directory before this one starts: it lets go
// while this one waits, or holds on for the whole minute.
TEST_F(BusyDirectoryTest, ASecondRunWaitsForTheFirst) {
  for (bool lets_go : {true, false}) {
    SCOPED_TRACE(lets_go ? "the other run lets go" : "the other run stays");
    Fresh();
    int other = open(dir().path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(other, 0);
    ASSERT_EQ(flock(other, LOCK_EX | LOCK_NB), 0);
    WaitingSyscalls sys([&] {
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
