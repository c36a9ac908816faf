#include "driver/run.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <limits>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "driver/exit_status.h"
#include "platform/error_words.h"
#include "platform/names.h"
#include "testing/acting_sink.h"
#include "testing/board.h"
#include "testing/manual_interrupt.h"
#include "testing/memory_file_system.h"
#include "testing/run_outcome.h"
#include "testing/string_sink.h"
#include "testing/transcript.h"
#include "userdata/user_record.h"

namespace tallix {
namespace {

const std::vector<std::string>& kSuccess = SuccessLines();
const std::string kBanner = kSuccess[0];

std::vector<std::string> First(size_t n) {
  return std::vector<std::string>(kSuccess.begin(), kSuccess.begin() + n);
}

using User = BoardUser;

std::vector<User> TwelveUsers() {
  std::vector<User> users;
  for (int i = 1; i <= 12; ++i)
    users.push_back({"User " + std::to_string(i), i * 1000.0, 13000.0 - i * 1000, 0, i});
  users[0].exclude = 1;    // the sysop
  users[6].exclude = 255;  // deleted
  return users;
}

using Outcome = RunOutcome;

class RunTest : public ::testing::Test {
 protected:
  void SetUp() override { fs_.AddDirectory("DATA"); }

  Outcome RunWith(const std::vector<std::string>& args) {
    Outcome outcome = tallix::RunOn(fs_, args, interrupt_);
    const std::string& text = outcome.transcript;
    EXPECT_EQ(text.size() >= 2 ? text.substr(text.size() - 2) : "\r\n", "\r\n");
    return outcome;
  }
  Outcome RunOn(const std::string& users) {
    fs_.AddFile("DATA/USERS.DAT", users);
    return RunWith({"DATA"});
  }
  std::string File(const char* name) const {
    const MemoryFileSystem::Entry* entry = fs_.Find(std::string("DATA/") + name);
    return entry != nullptr ? entry->bytes : "<none>";
  }

  // The temporary of a new bulletin being written, if any.
  std::string Temporary() const {
    for (const std::string& path : fs_.Paths())
      if (IsTemporaryName(BaseOf(path))) return path;
    return "";
  }

  MemoryFileSystem fs_;
  ManualInterrupt interrupt_;
};

const std::vector<std::string> kUsage = {kBanner,
                                         "",
                                         " Path to systemX DATA directory required!",
                                         "",
                                         "  EX: TALLIX C:\\SX\\DATA",
                                         "  EX: tallix /srv/bbs/DATA  (on Linux)"};

TEST_F(RunTest, UsageWithoutExactlyOneArgument) {
  // Options out of place are no DATA directory either.
  const std::vector<std::string> kCases[] = {
      {}, {"A", "B"}, {""}, {"--help", "DATA"}, {"--version"}};
  for (const auto& args : kCases) {
    Outcome outcome = RunWith(args);
    EXPECT_EQ(outcome.status, kExitUsage) << args.size();
    EXPECT_EQ(outcome.lines, kUsage);
    EXPECT_EQ(outcome.report, "");
  }
  EXPECT_EQ(fs_.faults().calls(), 0u);  // no file opened, read or created
}

// A DATA path that cannot be the directory is named for what it is, after
// the board's lines, with the status the open check gives today; two paths
// say how to give one with a space.
TEST_F(RunTest, MistakesInTheDataPathAreNamed) {
  fs_.AddFile("DATA/USERS.DAT", Board(TwelveUsers()));
  fs_.AddFile("NOTES.TXT", "a file at the top");
  const struct {
    std::vector<std::string> args;
    int status;
    std::string advice;
  } kCases[] = {
      {{"DATA/USERS.DAT"},
       3,
       "tallix: status 3, DATA/USERS.DAT is a file, not a directory. Give the directory "
       "that holds it, DATA/."},
      {{"DATA/USERS.DAT/"},
       3,
       "tallix: status 3, DATA/USERS.DAT/ is a file, not a directory. Give the directory "
       "that holds it, DATA/."},
      {{"NOTES.TXT"},
       3,
       "tallix: status 3, NOTES.TXT is a file, not a directory. Give the directory that "
       "holds it."},
      {{"C:\\SX\\DATA"},
       3,
       "tallix: status 3, C:\\SX\\DATA is a DOS path, and this host has no drives. Give "
       "the directory as this host names it, such as /srv/bbs/DATA; for a board in a DOS "
       "emulator, the host's directory that the emulator shows as the drive."},
      {{"D:"},
       3,
       "tallix: status 3, D: is a DOS path, and this host has no drives. Give the "
       "directory "
       "as this host names it, such as /srv/bbs/DATA; for a board in a DOS emulator, the "
       "host's directory that the emulator shows as the drive."},
      {{"MISSING"},
       3,
       "tallix: status 3, USERS.DAT cannot be opened: no such directory. Check the path: "
       "give the board's DATA directory, the one that holds USERS.DAT."},
      {{"/srv/my", "bbs/DATA"},
       1,
       "tallix: status 1, more than one DATA directory: /srv/my and bbs/DATA. Give one; "
       "a "
       "path with a space goes in quotes, as tallix '/srv/my bbs/DATA'."},
  };
  for (const auto& c : kCases) {
    Outcome outcome = RunWith(c.args);
    EXPECT_EQ(outcome.status, c.status) << c.args[0];
    EXPECT_EQ(outcome.advice, c.advice) << c.args[0];
    EXPECT_EQ(outcome.report, "") << c.args[0];
    // The board's lines stay as they were.
    if (c.status == kExitUsage) {
      EXPECT_EQ(outcome.lines, kUsage);
    } else {
      std::string dir = c.args[0].back() == '/' ? c.args[0] : c.args[0] + "/";
      EXPECT_EQ(outcome.lines.back(), dir + "USERS.DAT: no such directory");
    }
  }
  EXPECT_EQ(fs_.Paths(),
            (std::vector<std::string>{"DATA", "DATA/USERS.DAT", "NOTES.TXT"}));
}

TEST_F(RunTest, UnknownOptionIsAUsageError) {
  fs_.AddDirectory("-v");  // even a directory of that name is not taken
  fs_.AddFile("-v/USERS.DAT", Board(TwelveUsers()));
  const struct {
    std::vector<std::string> args;
    const char* named;  // the option that the last line names
    const char* meant;  // the known option it names beside it, if any
  } kCases[] = {{{"-v"}, "-v", ""},
                {{"--bogus"}, "--bogus", ""},
                {{"-"}, "-", ""},
                {{"DATA", "-x"}, "-x", ""},
                {{"--help", "--Version"}, "--Version", "--version"},
                {{"-periods", "DATA"}, "-periods", "--periods"},
                {{"DATA", "--period"}, "--period", "--periods"},
                {{"--boardname=X", "DATA"}, "--boardname=X", "--board-name"},
                {{"--ascii=yes", "DATA"}, "--ascii=yes", "--ascii"}};
  for (const auto& c : kCases) {
    Outcome outcome = RunWith(c.args);
    std::vector<std::string> expected = kUsage;
    std::string meant = *c.meant ? std::string(" (did you mean ") + c.meant + "?)" : "";
    expected.push_back(std::string("Unknown option ") + c.named + meant +
                       ": see tallix --help (a DATA directory of that name is ./" +
                       c.named + ")");
    EXPECT_EQ(outcome.status, kExitUsage) << c.named;
    EXPECT_EQ(outcome.lines, expected);
    EXPECT_EQ(outcome.report, "");
  }
  EXPECT_EQ(fs_.faults().calls(), 0u);
}

TEST_F(RunTest, UserFileThatCannotBeOpened) {
  const std::vector<std::string> kNotFound = {
      kBanner, "", "...Checking", "", "Couldnt find users.dat in Specified directory.."};
  fs_.AddFile("RO/USERS.DAT", Board(TwelveUsers()), /*writable=*/false);
  fs_.AddDirectory("RO");
  fs_.AddDirectory("DIR");
  fs_.AddDirectory("DIR/USERS.DAT");
  const struct {
    const char* arg;
    int status;        // the number of the failed open: cron sees the failure
    const char* last;  // after the board's lines: the path tried and the cause
  } kCases[] = {
      {"DATA", 2, "DATA/USERS.DAT: no such file (or not a regular file)"},
      {"MISSING/", 3, "MISSING/USERS.DAT: no such directory"},
      {"RO", 5,
       "RO/USERS.DAT: read-only or permission denied: tallix must be able to read and "
       "write it, as the board does"},
      {"DIR", 2, "DIR/USERS.DAT: no such file (or not a regular file)"}};
  std::vector<std::string> before = fs_.Paths();
  for (const auto& c : kCases) {
    Outcome outcome = RunWith({c.arg});
    std::vector<std::string> expected = kNotFound;
    expected.push_back(c.last);
    EXPECT_EQ(outcome.status, c.status) << c.arg;
    EXPECT_EQ(outcome.lines, expected) << c.arg;
    EXPECT_EQ(outcome.report, "") << c.arg;
  }
  EXPECT_EQ(fs_.Paths(), before);  // nothing created
  for (const auto& call : fs_.faults().log()) EXPECT_NE(call.op, HostOp::kCreate);
}

TEST_F(RunTest, SuccessWritesTheScratchFileAndTheBulletin) {
  std::string users = Board(TwelveUsers());
  fs_.AddFile("DATA/NMB-TLIX.ANS", std::string(9000, 'o'));
  Outcome outcome = RunOn(users);
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.lines, kSuccess);
  EXPECT_EQ(outcome.report, "");
  EXPECT_EQ(File("USERS.DAT"), users);
  EXPECT_EQ(fs_.Find("DATA/USERS.DAT")->writes, 0u);
  EXPECT_EQ(File("TOP.TMP"), users.substr(1000, 5000) + users.substr(7000));
  EXPECT_EQ(fs_.Paths(), (std::vector<std::string>{"DATA", "DATA/NMB-TLIX.ANS",
                                                   "DATA/TOP.TMP", "DATA/USERS.DAT"}));

  std::string bulletin = File("NMB-TLIX.ANS");
  size_t lines = 0;
  for (size_t at = bulletin.find("\r\n"); at != std::string::npos;
       at = bulletin.find("\r\n", at + 1))
    ++lines;
  EXPECT_EQ(lines, 26u);
  EXPECT_EQ(bulletin.back(), '-');
  // User 2 uploaded least of the ranked but downloaded most: last of the
  // uploaders, first of the downloaders.
  EXPECT_TRUE(std::regex_search(
      Visible(bulletin), std::regex("  01\\| User 12 +12000 \\| User 2 +11000 \\|")));
  EXPECT_NE(bulletin.find("TOTAL UPLOADED BYTES: 78000 "), std::string::npos);  // all 12
  EXPECT_NE(bulletin.find("TOTAL CALLS: 78 "), std::string::npos);
}

TEST_F(RunTest, ATrailingSlashGivesTheSamePaths) {
  std::vector<std::vector<FaultPlan::Call>> logs;
  for (const char* dir : {"DATA/", "DATA", "DATA//"}) {
    MemoryFileSystem fs;
    fs.AddDirectory("DATA");
    fs.AddFile("DATA/USERS.DAT", Board(TwelveUsers()));
    EXPECT_EQ(tallix::RunOn(fs, {dir}, interrupt_).status, 0);
    logs.push_back(fs.faults().log());
  }
  ASSERT_EQ(logs[0].size(), logs[1].size());
  ASSERT_EQ(logs[0].size(), logs[2].size());
  for (size_t i = 0; i < logs[0].size(); ++i) {
    EXPECT_EQ(logs[0][i].path, logs[1][i].path);
    EXPECT_EQ(logs[0][i].path, logs[2][i].path);
  }
  EXPECT_EQ(logs[0][0].path, "DATA");             // the directory, opened once
  EXPECT_EQ(logs[0][3].path, "DATA/TALLIX.CFG");  // looked for, not there
  EXPECT_EQ(logs[0][4].path, "DATA/USERS.DAT");
}

TEST_F(RunTest, EarlyEndsAndTheirReports) {
  const std::string kShortRead =
      "tallix: status 100, a record read came up short: USERS.DAT is empty or not whole "
      "1000-byte records (DATA/USERS.DAT). Restore USERS.DAT from a backup, or let the "
      "board write it whole.";
  const std::string kNotANumber =
      "tallix: status 207, a byte count in USERS.DAT is not a number (DATA/USERS.DAT). "
      "Look "
      "for a user with a damaged byte count in USERS.DAT and correct it with the board's "
      "user editor.";
  const double kNaN = std::numeric_limits<double>::quiet_NaN();
  std::vector<User> nan_up = TwelveUsers(), nan_down = TwelveUsers(),
                    huge = TwelveUsers();
  nan_up[5].uploaded = kNaN;
  nan_down[11].downloaded = kNaN;
  huge[0].uploaded = 1.7e308;  // excluded users count in the totals
  huge[3].uploaded = 1.7e308;
  const struct {
    const char* what;
    std::string users;
    size_t lines;
    const char* report;
    std::string advice;  // the console's last line
  } kCases[] = {
      {"empty user file", "", 3, "Runtime error 100 at 0002:0103.\r\n", kShortRead},
      {"partial record", Board(TwelveUsers()) + "x", 3,
       "Runtime error 100 at 0002:0103.\r\n", kShortRead},
      {"NaN upload", Board(nan_up), 4, "Runtime error 207 at 0003:0008.\r\n",
       kNotANumber},
      {"NaN download", Board(nan_down), 5, "Runtime error 207 at 0004:0008.\r\n",
       kNotANumber},
      {"byte sum overflow", Board(huge), 6, "Runtime error 205 at 0007:0009.\r\n",
       "tallix: status 205, a byte total overflowed (DATA/USERS.DAT). Look for a user "
       "with "
       "an impossible byte count in USERS.DAT and correct it with the board's user "
       "editor."},
  };
  for (const auto& c : kCases) {
    MemoryFileSystem fs;
    fs_ = fs;
    fs_.AddDirectory("DATA");
    fs_.AddFile("DATA/NMB-TLIX.ANS", "old bulletin");
    Outcome outcome = RunOn(c.users);
    EXPECT_EQ(outcome.lines, First(c.lines)) << c.what;
    EXPECT_EQ(outcome.report, c.report) << c.what;
    EXPECT_EQ(outcome.advice, c.advice) << c.what;
    EXPECT_EQ(outcome.status, std::stoi(std::string(c.report).substr(14, 3))) << c.what;
    // Yesterday's bulletin stays, whole, even when the run ends inside the
    // bulletin phase, and no temporary is left behind.
    EXPECT_EQ(File("NMB-TLIX.ANS"), "old bulletin") << c.what;
    EXPECT_EQ(fs_.Paths(), (std::vector<std::string>{"DATA", "DATA/NMB-TLIX.ANS",
                                                     "DATA/TOP.TMP", "DATA/USERS.DAT"}))
        << c.what;
  }
}

TEST_F(RunTest, ReadOnlyBulletinIsAccessDenied) {
  fs_.AddFile("DATA/NMB-TLIX.ANS", "old bulletin", /*writable=*/false);
  Outcome outcome = RunOn(Board(TwelveUsers()));
  EXPECT_EQ(outcome.status, 5);
  EXPECT_EQ(outcome.lines, First(6));
  EXPECT_EQ(outcome.report, "Runtime error 005 at 0005:0302.\r\n");
  EXPECT_EQ(File("NMB-TLIX.ANS"), "old bulletin");
}

TEST_F(RunTest, FewerThanTenUsersAndNone) {
  for (int count : {0, 1, 3}) {
    std::vector<User> users = {{"Sysop", 5, 5, 1}};
    for (int i = 0; i < count; ++i)
      users.push_back({"U" + std::to_string(i), 1.0 + i, 1.0 + i});
    MemoryFileSystem fs;
    fs_ = fs;
    fs_.AddDirectory("DATA");
    Outcome outcome = RunOn(Board(users));
    EXPECT_EQ(outcome.status, 0) << count;
    EXPECT_EQ(outcome.lines, kSuccess) << count;
    std::string bulletin = File("NMB-TLIX.ANS");
    std::string empty_row = "\x1b[37m  10\x1b[0;34m|\x1b[0;37m " + std::string(34, ' ') +
                            " \x1b[0;34m|\x1b[0;37m " + std::string(34, ' ') +
                            " \x1b[0;34m|\r\n";
    EXPECT_NE(bulletin.find(empty_row), std::string::npos) << count;
  }
}

TEST_F(RunTest, ThousandsOfUsersAreAllRanked) {
  std::vector<User> users;
  for (int i = 0; i < 3000; ++i)
    users.push_back({"U" + std::to_string(i), double(i), double(-i)});
  Outcome outcome = RunOn(Board(users));
  EXPECT_EQ(outcome.status, 0);
  std::string bulletin = File("NMB-TLIX.ANS");
  // Downloads are 0, -1, -2...: the first record leads them.
  EXPECT_TRUE(std::regex_search(Visible(bulletin),
                                std::regex("  01\\| U2999 +2999 \\| U0 +0 \\|")));
  EXPECT_TRUE(std::regex_search(Visible(bulletin),
                                std::regex("  10\\| U2990 +2990 \\| U9 +-9 \\|")));
}

TEST_F(RunTest, InterruptionTakesEffectAsSoonAsTheNextLineIsShown) {
  for (size_t line = 2; line + 1 < kSuccess.size(); ++line) {
    MemoryFileSystem fs;
    fs_ = fs;
    fs_.AddDirectory("DATA");
    fs_.AddFile("DATA/USERS.DAT", Board(TwelveUsers()));
    fs_.AddFile("DATA/NMB-TLIX.ANS", "old bulletin");
    ManualInterrupt interrupt;
    ActingSink screen;  // Ctrl-C is pressed while the line is shown
    screen.On(kSuccess[line], [&] { interrupt.Set(true); });
    StringSink report;
    Console console(screen, false);
    RunContext host{fs_, console, report, interrupt};
    uint64_t calls_at_line = 0;
    fs_.faults().OnCall([&](uint64_t call) {
      if (!interrupt.Pending()) calls_at_line = call;
    });
    EXPECT_EQ(RunTallix({"DATA"}, host), kExitInterrupted) << line;
    std::vector<std::string> expected = First(line + 1);
    expected.push_back("^C");
    EXPECT_EQ(Lines(screen.text()), expected) << line;
    EXPECT_EQ(report.text(), "") << line;
    // Nothing of the next phase ran: at most the clean-up of the new bulletin.
    for (size_t i = calls_at_line; i < fs_.faults().log().size(); ++i)
      EXPECT_EQ(fs_.faults().log()[i].op, HostOp::kRemove) << line;
    EXPECT_EQ(File("NMB-TLIX.ANS"), "old bulletin");
  }
}

TEST_F(RunTest, AFullDiskGivesBackTheRoomTheRunTook) {
  fs_.AddFile("DATA/NMB-TLIX.ANS", "old bulletin");
  fs_.AddFile("DATA/USERS.DAT", Board(TwelveUsers()));
  for (const std::string& name :
       {std::string("DATA/TOP.TMP"), "DATA/" + TemporaryName(0)}) {
    uint64_t call = 0;
    // The first write to the file named: a record of the copy pass, or the
    // first 128 bytes of the new bulletin.
    MemoryFileSystem probe = fs_;
    RunWith({"DATA"});
    for (size_t i = 0; i < fs_.faults().log().size(); ++i) {
      const auto& logged = fs_.faults().log()[i];
      if (logged.op == HostOp::kWrite && logged.path == name) {
        call = i + 1;
        break;
      }
    }
    ASSERT_NE(call, 0u) << name;
    fs_ = probe;
    fs_.faults().Fail(call, ENOSPC);
    Outcome outcome = RunWith({"DATA"});
    EXPECT_EQ(outcome.status, ExitStatusOf(kWriteShort)) << name;
    EXPECT_EQ(fs_.Paths(),
              (std::vector<std::string>{"DATA", "DATA/NMB-TLIX.ANS", "DATA/USERS.DAT"}))
        << name;
    EXPECT_EQ(File("NMB-TLIX.ANS"), "old bulletin");
    fs_ = probe;
  }
}

TEST_F(RunTest, FilesTheRunWritesAreNeverReachedThroughALink) {
  fs_.AddFile("DATA/USERS.DAT", Board(TwelveUsers()));
  fs_.AddFile("ELSEWHERE", "not the board's");
  const struct {
    const char* link;
    size_t lines;
    const char* report;
  } kCases[] = {
      {"DATA/TOP.TMP", 3, "Runtime error 005 at 0002:0202.\r\n"},
      {"DATA/NMB-TLIX.ANS", 6, "Runtime error 005 at 0005:0302.\r\n"},
  };
  for (const auto& c : kCases) {
    MemoryFileSystem probe = fs_;
    fs_.AddLink(c.link, "ELSEWHERE");
    Outcome outcome = RunWith({"DATA"});
    EXPECT_EQ(outcome.status, ExitStatusOf(kAccessDenied)) << c.link;
    EXPECT_EQ(outcome.lines, First(c.lines)) << c.link;
    EXPECT_EQ(outcome.report, c.report) << c.link;
    EXPECT_EQ(fs_.Find("ELSEWHERE")->bytes, "not the board's") << c.link;
    EXPECT_EQ(fs_.Find(c.link)->kind, MemoryFileSystem::Kind::kLink) << c.link;
    fs_ = probe;
  }
}

TEST_F(RunTest, TheScratchCopyIsNoMoreOpenThanTheUserFile) {
  for (uint32_t mode : {0600u, 0640u, 0644u}) {
    std::string users = Board(TwelveUsers());
    fs_.AddFile("DATA/USERS.DAT", users);
    fs_.AddFile("DATA/TOP.TMP", "old and open");
    const_cast<MemoryFileSystem::Entry*>(fs_.Find("DATA/USERS.DAT"))->mode = mode;
    EXPECT_EQ(RunWith({"DATA"}).status, 0);
    EXPECT_EQ(fs_.Find("DATA/TOP.TMP")->mode, mode);
  }
}

TEST_F(RunTest, OneRunAtATime) {
  fs_.AddFile("DATA/USERS.DAT", Board(TwelveUsers()));
  fs_.AddFile("DATA/NMB-TLIX.ANS", "old bulletin");
  // The other run lets go while this one waits: it goes on as usual.
  fs_.HoldLock(/*until_wait=*/true);
  Outcome waited = RunWith({"DATA"});
  EXPECT_EQ(waited.status, 0);
  std::vector<std::string> expected = First(3);
  expected.push_back("Waiting for another run in Specified directory..");
  expected.insert(expected.end(), kSuccess.begin() + 3, kSuccess.end());
  EXPECT_EQ(waited.lines, expected);

  // It does not: nothing is touched.
  MemoryFileSystem fs;
  fs_ = fs;
  fs_.AddDirectory("DATA");
  fs_.AddFile("DATA/USERS.DAT", Board(TwelveUsers()));
  fs_.AddFile("DATA/" + TemporaryName(0), "another run's new bulletin");
  fs_.HoldLock(/*until_wait=*/false);
  std::vector<std::string> before = fs_.Paths();
  Outcome busy = RunWith({"DATA"});
  EXPECT_EQ(busy.status, kExitBusy);
  expected = First(3);
  expected.push_back("Waiting for another run in Specified directory..");
  expected.push_back("Another run is still busy in Specified directory..");
  EXPECT_EQ(busy.lines, expected);
  EXPECT_EQ(busy.report, "");
  EXPECT_EQ(fs_.Paths(), before);
}

TEST_F(RunTest, TemporariesOfAKilledRunAreRemoved) {
  fs_.AddFile("DATA/USERS.DAT", Board(TwelveUsers()));
  fs_.AddFile("DATA/~0000000.TLX", "left by a killed run");
  fs_.AddFile("DATA/~k3z9q0a.tlx", "and another");
  fs_.AddFile("DATA/~TLX12AB.TMP", "not one of ours");
  fs_.AddFile("DATA/~TLX12AB.TXT", "nor this");
  fs_.AddDirectory("DATA/~ZZZZZZZ.TLX");  // nor what is not a file
  EXPECT_EQ(RunWith({"DATA"}).status, 0);
  EXPECT_EQ(fs_.Paths(),
            (std::vector<std::string>{"DATA", "DATA/NMB-TLIX.ANS", "DATA/TOP.TMP",
                                      "DATA/USERS.DAT", "DATA/~TLX12AB.TMP",
                                      "DATA/~TLX12AB.TXT", "DATA/~ZZZZZZZ.TLX"}));
}

// A busy board: USERS.DAT changes at a chosen call of a run, on a clock that
// only the run's pauses move on, so that a bound of minutes takes no time.
class BusyBoardTest : public RunTest {
 protected:
  void SetUp() override {
    RunTest::SetUp();
    fs_.AddFile("DATA/USERS.DAT", Board(first_));
    fs_.AddFile("DATA/NMB-TLIX.ANS", "old bulletin");
    second_[4].uploaded = 99999;  // user 5 leads once the board has saved
  }

  // Acts after each call for which `when(call, attempt)` holds; an attempt is
  // counted by the opens of USERS.DAT that the run's own looks do not make.
  void ActAt(std::function<bool(const FaultPlan::Call&, int)> when,
             std::function<void()> action) {
    fs_.faults().OnCall([this, when, action](uint64_t call) {
      const FaultPlan::Call& logged = fs_.faults().log()[call - 1];
      if (logged.op == HostOp::kCreate && logged.path == "DATA/TOP.TMP") ++attempt_;
      if (when(logged, attempt_)) action();
    });
  }
  // The copy pass's first read: before the new bulletin's temporary is made.
  bool CopyRead(const FaultPlan::Call& call) const {
    return call.op == HostOp::kRead && call.path == "DATA/USERS.DAT" &&
           call.offset == 0 && Temporary().empty();
  }
  // The bulletin of a quiet run on `users`.
  static std::string BulletinOf(const std::vector<User>& users) {
    MemoryFileSystem quiet;
    quiet.AddDirectory("DATA");
    quiet.AddFile("DATA/USERS.DAT", Board(users));
    NoInterrupt none;
    EXPECT_EQ(tallix::RunOn(quiet, {"DATA"}, none).status, 0);
    return quiet.Find("DATA/NMB-TLIX.ANS")->bytes;
  }

  std::vector<User> first_ = TwelveUsers(), second_ = TwelveUsers();
  int attempt_ = 0;
};

const char kChanged[] = "USERS.DAT changed during the run, starting over..";

// The board saves while the copy pass reads, at the first attempt or at the
// first two: the run starts over, after a pause, on the version saved, and
// shows no bulletin's lines for the attempt it dropped.
TEST_F(BusyBoardTest, AChangeWhileTheCopyReadsStartsOver) {
  for (int changes : {1, 2}) {
    SCOPED_TRACE(changes);
    SetUp();
    attempt_ = 0;
    ActAt([&](const FaultPlan::Call& call,
              int attempt) { return CopyRead(call) && attempt <= changes; },
          [&] { fs_.Rewrite("DATA/USERS.DAT", Board(attempt_ % 2 ? second_ : first_)); });
    Outcome outcome = RunWith({"DATA"});
    EXPECT_EQ(outcome.status, 0);
    std::vector<std::string> expected = First(3);
    for (int i = 0; i < changes; ++i) {
      expected.push_back(kChanged);
      expected.push_back("...Checking");
    }
    expected.insert(expected.end(), kSuccess.begin() + 3, kSuccess.end());
    EXPECT_EQ(outcome.lines, expected);
    // The figures all come from the version the last attempt read.
    EXPECT_TRUE(File("NMB-TLIX.ANS") == BulletinOf(changes % 2 ? second_ : first_));
    EXPECT_TRUE(File("TOP.TMP") == Ranked(Board(changes % 2 ? second_ : first_)));
    EXPECT_GT(fs_.pauses(), 0);
    EXPECT_EQ(Temporary(), "");
  }
}

// After the copy pass, whatever the board does is tomorrow's: the bulletin
// takes its ranking and its totals from the copy's one reading.  A file
// rewritten, truncated, removed or replaced between the passes, or while
// the totals pass reads, is no failure and no reason to start over.
TEST_F(BusyBoardTest, AChangeAfterTheCopyIsTomorrows) {
  const std::string quiet = BulletinOf(first_);
  const struct {
    const char* what;
    const char* at;  // the line after which the board acts, or "" for the
                     // first read of the totals pass
    std::function<void(MemoryFileSystem&)> act;
  } kCases[] = {
      {"rewritten", "Scanning&Sorting Top Uploaders..",
       [&](MemoryFileSystem& fs) { fs.Rewrite("DATA/USERS.DAT", Board(second_)); }},
      {"truncated", "Scanning&Sorting Top Uploaders..",
       [](MemoryFileSystem& fs) {
         fs.Rewrite("DATA/USERS.DAT", std::string(2500, 'x'));
       }},
      {"emptied", "Writeing Top ansi",
       [](MemoryFileSystem& fs) { fs.Rewrite("DATA/USERS.DAT", ""); }},
      {"removed", "Scanning&Sorting Top downloaders..",
       [](MemoryFileSystem& fs) { fs.Delete("DATA/USERS.DAT"); }},
      {"replaced", "Writeing Top ansi",
       [&](MemoryFileSystem& fs) { fs.AddFile("DATA/USERS.DAT", Board(second_)); }},
      {"rewritten as the totals pass reads", "",
       [&](MemoryFileSystem& fs) { fs.Rewrite("DATA/USERS.DAT", Board(second_)); }},
      {"truncated as the totals pass reads", "",
       [](MemoryFileSystem& fs) {
         fs.Rewrite("DATA/USERS.DAT", std::string(1000, 'x'));
       }},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    fs_ = MemoryFileSystem();
    SetUp();
    ActingSink screen;
    bool done = false;
    if (*c.at != '\0') {
      screen.On(c.at, [&] { c.act(fs_); });
    } else {
      fs_.faults().OnCall([&](uint64_t call) {
        const FaultPlan::Call& logged = fs_.faults().log()[call - 1];
        if (!done && logged.op == HostOp::kRead && logged.path == "DATA/USERS.DAT" &&
            !Temporary().empty()) {
          done = true;
          c.act(fs_);
        }
      });
    }
    Outcome outcome = tallix::RunOn(fs_, {"DATA"}, interrupt_, &screen);
    EXPECT_EQ(outcome.status, 0) << outcome.report;
    EXPECT_EQ(outcome.lines, kSuccess);
    EXPECT_TRUE(File("NMB-TLIX.ANS") == quiet);
    EXPECT_TRUE(File("TOP.TMP") == Ranked(Board(first_)));
  }
}

// The board never holds still: every attempt's copy sees a change.  The
// run goes on for its bound (five minutes, or --retry-minutes) with pauses
// that grow, then makes the bulletin from the last attempt's own reading
// and says so: how many attempts, over how long, what the sysop can do.
TEST_F(BusyBoardTest, ABoardThatNeverHoldsStillGetsTheLastAttemptsReading) {
  const struct {
    std::vector<std::string> args;
    int attempts;
    const char* took;
  } kCases[] = {
      // Pauses of 1, 2, 4, 8, 16, then 30 s, none ended early: the bound is
      // up after the 14th, and the 15th is the last.
      {{"DATA"}, 15, "15 attempts in 5 min 0 s"},
      {{"--retry-minutes", "1", "DATA"}, 7, "7 attempts in 1 min 0 s"},
      {{"--retry-minutes", "0", "DATA"}, 1, "1 attempt in 0 s"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.took);
    fs_ = MemoryFileSystem();
    SetUp();
    attempt_ = 0;
    // The board saves while each copy reads, and at every look between.
    bool saved_second = false, read_second = false;
    auto save = [&] {
      saved_second = !saved_second;
      fs_.Rewrite("DATA/USERS.DAT", Board(saved_second ? second_ : first_));
    };
    ActAt([this](const FaultPlan::Call& call, int) { return CopyRead(call); },
          [&] {
            read_second = saved_second;
            save();
          });
    fs_.OnPause([&](int) { save(); });
    Outcome outcome = RunWith(c.args);
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(attempt_, c.attempts);
    std::vector<std::string> expected = First(3);
    for (int i = 1; i < c.attempts; ++i) {
      expected.push_back(kChanged);
      expected.push_back("...Checking");
    }
    expected.push_back(std::string("USERS.DAT kept changing: ") + c.took +
                       ", none read one version of it.");
    expected.push_back(
        "The bulletin is made from the last attempt's own reading: ranking and");
    expected.push_back(
        "totals from the same records.  For one of a quiet file, run tallix when");
    expected.push_back("the board is idle, or give it longer with --retry-minutes N.");
    expected.insert(expected.end(), kSuccess.begin() + 3, kSuccess.end());
    EXPECT_EQ(outcome.lines, expected);
    // Ranking and totals of the last attempt's copy: the version it read.
    const std::vector<User>& read = read_second ? second_ : first_;
    EXPECT_TRUE(File("NMB-TLIX.ANS") == BulletinOf(read));
    EXPECT_TRUE(File("TOP.TMP") == Ranked(Board(read)));
  }
}

// A writer of the board holds a lock in USERS.DAT as the run opens it: the
// run waits for it, and reads the record once the writer has written it
// whole and let go.  A lock held past every wait of the bound keeps
// yesterday's bulletin, and says why.
TEST_F(BusyBoardTest, AWritersLockIsWaitedFor) {
  fs_.HoldWriterLock("DATA/USERS.DAT", true);
  fs_.OnPause([&](int) {
    fs_.Rewrite("DATA/USERS.DAT", Board(second_));  // the record, whole
    fs_.HoldWriterLock("DATA/USERS.DAT", false);
  });
  Outcome outcome = RunWith({"DATA"});
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.lines, kSuccess);
  EXPECT_EQ(fs_.pauses(), 1);
  EXPECT_TRUE(File("NMB-TLIX.ANS") == BulletinOf(second_));
  EXPECT_EQ(fs_.Find("DATA/USERS.DAT")->shared_locks, 0);  // let go after the totals
}

TEST_F(BusyBoardTest, ALockHeldPastTheBoundKeepsYesterdaysBulletin) {
  fs_.AddFile("DATA/TOP.TMP", "yesterday's copy");
  fs_.HoldWriterLock("DATA/USERS.DAT", true);
  Outcome outcome = RunWith({"--retry-minutes", "1", "DATA"});
  EXPECT_EQ(outcome.status, kExitUserFileChanging);
  std::vector<std::string> expected = First(3);
  // Each attempt waits 10 s for the lock, then a second of a quiet file.
  for (int i = 1; i < 7; ++i) {
    expected.push_back("USERS.DAT stayed locked by a writer, starting over..");
    expected.push_back("...Checking");
  }
  expected.push_back("USERS.DAT kept changing, bulletin not written..");
  expected.push_back(
      "7 attempts in 1 min 15 s, a writer's lock kept it from being read.");
  expected.push_back(
      "Yesterday's bulletin stays.  Run tallix when the board is idle, or");
  expected.push_back("give it longer with --retry-minutes N.");
  EXPECT_EQ(outcome.lines, expected);
  EXPECT_EQ(File("NMB-TLIX.ANS"), "old bulletin");
  EXPECT_EQ(File("TOP.TMP"), "yesterday's copy");  // no attempt made another
}

// A tool that replaces USERS.DAT by delete and rename leaves no name for a
// moment: at the first open check the run looks again, and at a later one
// it starts over.  Gone for good, it is reported as not found, at the
// first open check at once (half a second) and later at the bound.
TEST_F(BusyBoardTest, AUserFileGoneForAMoment) {
  ActingSink screen;
  screen.On("...Checking", [&] { fs_.Delete("DATA/USERS.DAT"); });
  fs_.OnPause([&](int) {
    if (fs_.Find("DATA/USERS.DAT") == nullptr)
      fs_.AddFile("DATA/USERS.DAT", Board(second_));
  });
  Outcome outcome = tallix::RunOn(fs_, {"DATA"}, interrupt_, &screen);
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.lines, kSuccess);
  EXPECT_TRUE(File("NMB-TLIX.ANS") == BulletinOf(second_));

  fs_ = MemoryFileSystem();
  SetUp();
  fs_.Delete("DATA/USERS.DAT");
  outcome = RunWith({"DATA"});
  EXPECT_EQ(outcome.status, 2);
  EXPECT_EQ(outcome.lines.back(), "DATA/USERS.DAT: " + OpenFailureWords(kFileNotFound));
  EXPECT_EQ(fs_.Now(), 500);

  fs_ = MemoryFileSystem();
  SetUp();
  attempt_ = 0;
  ActAt([this](const FaultPlan::Call& call, int) { return CopyRead(call); },
        [&] { fs_.Delete("DATA/USERS.DAT"); });
  outcome = RunWith({"--retry-minutes", "1", "DATA"});
  EXPECT_EQ(outcome.status, 2);
  EXPECT_EQ(outcome.lines[3], kChanged);  // removed under the copy
  EXPECT_EQ(outcome.lines[5], "USERS.DAT was gone a moment, starting over..");
  EXPECT_EQ(outcome.lines.back(), "DATA/USERS.DAT: " + OpenFailureWords(kFileNotFound));
  EXPECT_EQ(File("NMB-TLIX.ANS"), "old bulletin");
}

TEST(RuntimeErrorReportTest, Format) {
  EXPECT_EQ(RuntimeErrorReport(kFileNotFound, Phase::kRankingRows, 0x0201),
            "Runtime error 002 at 0006:0201.\r\n");
  EXPECT_EQ(RuntimeErrorReport(kGeneralFailure, Phase::kClose, 0x0307),
            "Runtime error 162 at 0009:0307.\r\n");
}

}  // namespace
}  // namespace tallix
