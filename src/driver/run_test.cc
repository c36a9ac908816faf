#include "driver/run.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <limits>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "driver/exit_status.h"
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
  } kCases[] = {{{"-v"}, "-v"},
                {{"--bogus"}, "--bogus"},
                {{"-"}, "-"},
                {{"DATA", "-x"}, "-x"},
                {{"--help", "--Version"}, "--Version"}};
  for (const auto& c : kCases) {
    Outcome outcome = RunWith(c.args);
    std::vector<std::string> expected = kUsage;
    expected.push_back(std::string("Unknown option ") + c.named +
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
  EXPECT_EQ(logs[0][0].path, "DATA");  // the directory, opened once
  EXPECT_EQ(logs[0][3].path, "DATA/USERS.DAT");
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

TEST_F(RunTest, MoreThan2500UsersAreAllRanked) {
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
    Host host{fs_, console, report, interrupt};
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
  fs_.AddFile("DATA/~TLX12AB.TMP", "and one of an earlier release");
  fs_.AddFile("DATA/~TLX12AB.TXT", "not one of ours");
  fs_.AddDirectory("DATA/~ZZZZZZZ.TLX");  // nor what is not a file
  EXPECT_EQ(RunWith({"DATA"}).status, 0);
  EXPECT_EQ(fs_.Paths(),
            (std::vector<std::string>{"DATA", "DATA/NMB-TLIX.ANS", "DATA/TOP.TMP",
                                      "DATA/USERS.DAT", "DATA/~TLX12AB.TXT",
                                      "DATA/~ZZZZZZZ.TLX"}));
}

TEST_F(RunTest, AUserFileThatChangesMidRunIsReadAgain) {
  std::vector<User> first = TwelveUsers(), second = TwelveUsers();
  second[4].uploaded = 99999;  // user 5 leads once the board has saved
  const struct {
    const char* what;
    int changes;  // how many attempts see USERS.DAT change under them
    int status;
  } kCases[] = {
      {"once", 1, 0}, {"twice", 2, 0}, {"every time", 3, kExitUserFileChanging}};
  for (const auto& c : kCases) {
    MemoryFileSystem fs;
    fs_ = fs;
    fs_.AddDirectory("DATA");
    fs_.AddFile("DATA/USERS.DAT", Board(first));
    fs_.AddFile("DATA/NMB-TLIX.ANS", "old bulletin");
    // The board saves its user file while the totals pass of an attempt
    // reads it (an attempt is told by the temporary of its bulletin).
    int changes = 0;
    std::string changed_in;
    fs_.faults().OnCall([&](uint64_t call) {
      const auto& logged = fs_.faults().log()[call - 1];
      std::string attempt = Temporary();
      bool totals_read = logged.op == HostOp::kRead && logged.path == "DATA/USERS.DAT" &&
                         !attempt.empty() && attempt != changed_in;
      if (totals_read && changes < c.changes) {
        changed_in = attempt;
        ++changes;
        fs_.Rewrite("DATA/USERS.DAT", Board(changes % 2 ? second : first));
      }
    });
    Outcome outcome = RunWith({"DATA"});
    EXPECT_EQ(outcome.status, c.status) << c.what;
    std::vector<std::string> expected = First(6);
    for (int i = 0; i < std::min(c.changes, 2); ++i) {
      expected.push_back("USERS.DAT changed during the run, starting over..");
      expected.insert(expected.end(), kSuccess.begin() + 2, kSuccess.begin() + 6);
    }
    if (c.status == 0) {
      expected.insert(expected.end(), kSuccess.begin() + 6, kSuccess.end());
      // The figures all come from the version the last attempt read.
      std::string shown = Visible(File("NMB-TLIX.ANS"));
      bool second_version = c.changes % 2 == 1;
      EXPECT_EQ(shown.find("User 5") < shown.find("User 12"), second_version) << c.what;
      EXPECT_NE(shown.find(second_version ? "BYTES: 172999 " : "BYTES: 78000 "),
                std::string::npos)
          << c.what;
    } else {
      expected.push_back("USERS.DAT kept changing, bulletin not written..");
      EXPECT_EQ(File("NMB-TLIX.ANS"), "old bulletin");
    }
    EXPECT_EQ(outcome.lines, expected) << c.what;
    EXPECT_EQ(Temporary(), "") << c.what;
  }
}

TEST(RuntimeErrorReportTest, Format) {
  EXPECT_EQ(RuntimeErrorReport(kFileNotFound, Phase::kRankingRows, 0x0201),
            "Runtime error 002 at 0006:0201.\r\n");
  EXPECT_EQ(RuntimeErrorReport(kGeneralFailure, Phase::kClose, 0x0307),
            "Runtime error 162 at 0009:0307.\r\n");
}

}  // namespace
}  // namespace tallix
