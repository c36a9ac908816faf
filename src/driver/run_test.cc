#include "driver/run.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <limits>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "platform/memory_file_system.h"
#include "userdata/user_record.h"

namespace tallix {
namespace {

const std::string kBanner =
    "Tallix Top Ul/Dl v1.0 for SX v1.5  Coded By Morvain/Nimbrel ";
const std::vector<std::string> kSuccess = {
    kBanner,
    "",
    "...Checking",
    "Scanning&Sorting Top Uploaders..",
    "Scanning&Sorting Top downloaders..",
    "Writeing Top ansi",
    "Closing Files",
    "Done..  Written NMB-TLIX.ANS in specified path!"};

std::vector<std::string> First(size_t n) {
  return std::vector<std::string>(kSuccess.begin(), kSuccess.begin() + n);
}

struct User {
  std::string name;
  double uploaded = 0;
  double downloaded = 0;
  uint8_t exclude = 0;
};

std::string Board(const std::vector<User>& users) {
  std::string file;
  int n = 0;
  for (const User& user : users) {
    UserRecord record;
    record.SetName(user.name);
    record.SetDoubleAt(UserRecord::kUploadedBytes, user.uploaded);
    record.SetDoubleAt(UserRecord::kDownloadedBytes, user.downloaded);
    record.SetInt32At(UserRecord::kCalls, ++n);
    record.bytes[UserRecord::kExcludeFlag] = user.exclude;
    record.bytes[999] =
        static_cast<unsigned char>(n);  // uninterpreted bytes travel along
    file.append(reinterpret_cast<const char*>(record.bytes.data()), kRecordSize);
  }
  return file;
}

std::vector<User> TwelveUsers() {
  std::vector<User> users;
  for (int i = 1; i <= 12; ++i)
    users.push_back({"User " + std::to_string(i), i * 1000.0, 13000.0 - i * 1000, 0});
  users[0].exclude = 1;    // the sysop
  users[6].exclude = 255;  // deleted
  return users;
}

// What the bulletin shows: its bytes without the colour sequences.
std::string Visible(const std::string& text) {
  return std::regex_replace(text, std::regex("\x1b\\[[0-9;]*m"), "");
}

// One run of tallix on a memory file system.
struct Outcome {
  int status = -1;
  std::vector<std::string> lines;  // the console transcript
  std::string report;              // standard output
};

class RunTest : public ::testing::Test {
 protected:
  void SetUp() override { fs_.AddDirectory("DATA"); }

  Outcome RunWith(const std::vector<std::string>& args) {
    StringSink screen, report;
    Console console(screen, /*is_terminal=*/false);
    Host host{fs_, console, report, interrupt_};
    Outcome outcome;
    outcome.status = RunTallix(args, host);
    outcome.report = report.text();
    const std::string& text = screen.text();
    for (size_t start = 0, end; (end = text.find("\r\n", start)) != std::string::npos;
         start = end + 2)
      outcome.lines.push_back(text.substr(start, end - start));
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

  MemoryFileSystem fs_;
  ManualInterrupt interrupt_;
};

TEST_F(RunTest, UsageWithoutExactlyOneArgument) {
  const std::vector<std::string> kUsage = {kBanner, "",
                                           " Path to systemX DATA directory required!",
                                           "", "  EX: TALLIX C:\\SX\\DATA"};
  for (const auto& args : std::vector<std::vector<std::string>>{{}, {"A", "B"}, {""}}) {
    Outcome outcome = RunWith(args);
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.lines, kUsage);
    EXPECT_EQ(outcome.report, "");
  }
  EXPECT_EQ(fs_.calls(), 0u);  // no file opened, read or created
}

TEST_F(RunTest, UserFileThatCannotBeOpened) {
  const std::vector<std::string> kNotFound = {
      kBanner, "", "...Checking", "", "Couldnt find users.dat in Specified directory.."};
  fs_.AddFile("RO/USERS.DAT", Board(TwelveUsers()), /*writable=*/false);
  fs_.AddDirectory("RO");
  fs_.AddDirectory("DIR");
  fs_.AddDirectory("DIR/USERS.DAT");
  for (const char* path : {"DATA", "MISSING", "RO", "DIR"}) {
    Outcome outcome = RunWith({path});
    EXPECT_EQ(outcome.status, 0) << path;
    EXPECT_EQ(outcome.lines, kNotFound) << path;
    EXPECT_EQ(outcome.report, "") << path;
  }
  EXPECT_EQ(fs_.calls(), 4u);  // one open each, nothing created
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
  fs_.AddFile("DATA/USERS.DAT", Board(TwelveUsers()));
  EXPECT_EQ(RunWith({"DATA/"}).status, 0);
  EXPECT_EQ(fs_.log()[0].path, "DATA/USERS.DAT");
}

TEST_F(RunTest, EarlyEndsAndTheirReports) {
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
  } kCases[] = {
      {"empty user file", "", 3, "Runtime error 100 at 0002:0103.\r\n"},
      {"partial record", Board(TwelveUsers()) + "x", 3,
       "Runtime error 100 at 0002:0103.\r\n"},
      {"NaN upload", Board(nan_up), 4, "Runtime error 207 at 0003:0008.\r\n"},
      {"NaN download", Board(nan_down), 5, "Runtime error 207 at 0004:0008.\r\n"},
      {"byte sum overflow", Board(huge), 6, "Runtime error 205 at 0007:0009.\r\n"},
  };
  for (const auto& c : kCases) {
    MemoryFileSystem fs;
    fs_ = fs;
    fs_.AddDirectory("DATA");
    fs_.AddFile("DATA/NMB-TLIX.ANS", "old bulletin");
    Outcome outcome = RunOn(c.users);
    EXPECT_EQ(outcome.lines, First(c.lines)) << c.what;
    EXPECT_EQ(outcome.report, c.report) << c.what;
    EXPECT_EQ(outcome.status, std::stoi(std::string(c.report).substr(14, 3))) << c.what;
    if (c.lines < 6) {
      EXPECT_EQ(File("NMB-TLIX.ANS"), "old bulletin") << c.what;
    } else {
      EXPECT_EQ(File("NMB-TLIX.ANS").size() % 128, 0u) << c.what;
    }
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

TEST_F(RunTest, InterruptionAfterAConsoleLine) {
  fs_.AddFile("DATA/USERS.DAT", Board(TwelveUsers()));
  fs_.OnCall([&](uint64_t call) {
    if (call == 40) interrupt_.Set(true);
  });
  Outcome outcome = RunWith({"DATA"});
  EXPECT_EQ(outcome.status, 255);
  EXPECT_EQ(outcome.report, "");
  ASSERT_FALSE(outcome.lines.empty());
  EXPECT_EQ(outcome.lines.back(), "^C");
}

TEST(RuntimeErrorReportTest, Format) {
  EXPECT_EQ(RuntimeErrorReport(2, Phase::kRankingRows, 0x0201),
            "Runtime error 002 at 0006:0201.\r\n");
  EXPECT_EQ(RuntimeErrorReport(162, Phase::kClose, 0x0307),
            "Runtime error 162 at 0009:0307.\r\n");
}

}  // namespace
}  // namespace tallix
