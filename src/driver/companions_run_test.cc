// Runs with the companions, the board's name and --show, on the memory file
// system: what they write, and that a run without them writes what it always
// has.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bulletin/companions.h"
#include "bulletin/cp437.h"
#include "bulletin/screen.h"
#include "driver/run.h"
#include "testing/board.h"
#include "testing/manual_interrupt.h"
#include "testing/memory_file_system.h"
#include "testing/run_outcome.h"
#include "testing/string_sink.h"
#include "testing/transcript.h"

namespace tallix {
namespace {

std::string TwelveCallers() {
  std::vector<BoardUser> users;
  for (int i = 1; i <= 12; ++i)
    users.push_back(
        {"Caller " + std::to_string(i), i * 1000.0, 13000.0 - i * 1000, 0, i});
  users[3].name = "Caf\x82 <b>&\"'";
  return Board(users);
}

class CompanionsRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs_.AddDirectory("DATA");
    fs_.AddFile("DATA/USERS.DAT", TwelveCallers());
  }

  RunOutcome Run(std::vector<std::string> args) {
    args.push_back("DATA");
    return RunOn(fs_, args, interrupt_);
  }
  std::string File(const char* name) const {
    const MemoryFileSystem::Entry* entry = fs_.Find(std::string("DATA/") + name);
    return entry != nullptr ? entry->bytes : "<none>";
  }

  MemoryFileSystem fs_;
  ManualInterrupt interrupt_;
};

TEST_F(CompanionsRunTest, APlainRunWritesNoCompanion) {
  RunOutcome plain = Run({});
  ASSERT_EQ(plain.status, 0);
  EXPECT_EQ(File("NMB-TLIX.ASC"), "<none>");
  EXPECT_EQ(File("NMB-TLIX.HTM"), "<none>");
  EXPECT_EQ(fs_.Paths().size(), 4u);  // the directory, USERS.DAT, TOP.TMP, the bulletin
}

// A companion that cannot be replaced is named in the console's last line.
TEST_F(CompanionsRunTest, AFailedCompanionIsNamed) {
  for (const char* name : {"NMB-TLIX.ASC", "NMB-TLIX.HTM"}) {
    fs_ = MemoryFileSystem();
    SetUp();
    fs_.AddFile(std::string("DATA/") + name, "yesterday's", /*writable=*/false);
    RunOutcome outcome = Run({"--ascii", "--html"});
    EXPECT_EQ(outcome.status, 5) << name;
    EXPECT_EQ(
        outcome.advice.rfind(std::string("tallix: status 5, a file operation failed: "
                                         "access denied (DATA/") +
                                 name + ")",
                             0),
        0u)
        << outcome.advice;
  }
}

TEST_F(CompanionsRunTest, TheCompanionsAreMadeOfTheBulletin) {
  ASSERT_EQ(Run({}).status, 0);
  const std::string plain_bulletin = File("NMB-TLIX.ANS");
  RunOutcome outcome = Run({"--ascii", "--html"});
  ASSERT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.lines, SuccessLines());
  // The bulletin is the one a plain run writes.
  EXPECT_EQ(File("NMB-TLIX.ANS"), plain_bulletin);
  EXPECT_EQ(File("NMB-TLIX.ASC"), PlainTextOf(plain_bulletin));
  EXPECT_EQ(File("NMB-TLIX.HTM"),
            WebPageOf(plain_bulletin, "Top uploaders & downloaders of the board"));
  // Each on its own.
  fs_.Delete("DATA/NMB-TLIX.ASC");
  fs_.Delete("DATA/NMB-TLIX.HTM");
  ASSERT_EQ(Run({"--html"}).status, 0);
  EXPECT_EQ(File("NMB-TLIX.ASC"), "<none>");
  EXPECT_NE(File("NMB-TLIX.HTM"), "<none>");
  ASSERT_EQ(Run({"--ascii"}).status, 0);
  EXPECT_EQ(File("NMB-TLIX.ASC"), PlainTextOf(plain_bulletin));
}

TEST_F(CompanionsRunTest, TheBoardsNameStandsInTheHeaderAndNothingBelowMoves) {
  ASSERT_EQ(Run({}).status, 0);
  Screen plain = Screen::Shown(File("NMB-TLIX.ANS"));
  const struct {
    const char* given;
    const char* shown;
  } kNames[] = {
      {"Night Owl BBS", "Night Owl BBS"},
      {"X", "X"},
      {"Caf\xc3\xa9 \x1b[5m", "Caf\x82 ?[5m"},  // UTF-8 as CP437, an escape as '?'
      {"A Board Of Twenty-Nine Letter", "A Board Of Twenty-Nine Letter"},
  };
  for (const auto& name : kNames) {
    SCOPED_TRACE(name.given);
    ASSERT_EQ(Run({"--board-name", name.given, "--ascii"}).status, 0);
    Screen named = Screen::Shown(File("NMB-TLIX.ANS"));
    for (int row = 0; row < Screen::kRows; ++row) {
      for (int column = 0; column < Screen::kColumns; ++column) {
        // Row 6 from column 31 to the version's column shows the name.
        if (row == 5 && column >= 30 && column < 71) continue;
        EXPECT_EQ(named.At(row, column), plain.At(row, column)) << row << "," << column;
      }
    }
    std::string subject = std::string("of ") + name.shown;
    EXPECT_EQ(named.RowText(5).substr(30, 41),
              subject + std::string(41 - subject.size(), ' '));
    EXPECT_EQ(named.At(5, 30 + 3).foreground, plain.At(5, 30).foreground);
    // The companions say it too.
    EXPECT_EQ(File("NMB-TLIX.ASC"), PlainTextOf(File("NMB-TLIX.ANS")));
  }
  // Without the name, the header is today's again.
  ASSERT_EQ(Run({}).status, 0);
  EXPECT_EQ(Screen::Shown(File("NMB-TLIX.ANS")).RowText(5), plain.RowText(5));
}

TEST_F(CompanionsRunTest, ANameTooLongIsAUsageError) {
  ASSERT_EQ(Run({}).status, 0);
  const std::string bulletin = File("NMB-TLIX.ANS");
  for (const char* name : {"A Board Name Of Thirty Letters", ""}) {
    RunOutcome outcome = Run({"--board-name", name});
    EXPECT_EQ(outcome.status, 1) << name;
    EXPECT_EQ(
        outcome.lines.back(),
        "Option --board-name takes a name of 1 to 29 characters: see tallix --help");
    EXPECT_EQ(File("NMB-TLIX.ANS"), bulletin);
  }
  // Counted in the bulletin's characters: 29 letters of two bytes each fit.
  std::string accented;
  for (int i = 0; i < 29; ++i) accented += "\xc3\xa9";
  EXPECT_EQ(Run({"--board-name", accented}).status, 0);
}

TEST_F(CompanionsRunTest, ShowWritesTheBulletinAndNothingElse) {
  ASSERT_EQ(Run({}).status, 0);
  const std::string bulletin = File("NMB-TLIX.ANS");
  const std::vector<std::string> paths = fs_.Paths();
  for (bool utf8 : {false, true}) {
    StringSink screen, out;
    Console console(screen, false);
    RunContext host{fs_, console, out, interrupt_};
    host.report_takes_utf8 = utf8 ? +[] { return true; } : +[] { return false; };
    EXPECT_EQ(RunTallix({"--show", "DATA"}, host), 0);
    EXPECT_EQ(screen.text(), "");  // no transcript
    // The bulletin's own sequences all pass; unconverted, the letters of
    // 128 to 159 (the handle's "\x82") show as '?', which no terminal takes
    // for a control.
    std::string raw = bulletin;
    for (char& byte : raw)
      if (static_cast<unsigned char>(byte) >= 0x80 &&
          static_cast<unsigned char>(byte) < 0xa0)
        byte = '?';
    EXPECT_EQ(out.text(), (utf8 ? Cp437ToUtf8(bulletin) : raw) + "\x1b[0m\r\n");
  }
  EXPECT_EQ(fs_.Paths(), paths);
  EXPECT_EQ(File("NMB-TLIX.ANS"), bulletin);
  // No bulletin yet: the path and why, and the number of the failed open.
  fs_.Delete("DATA/NMB-TLIX.ANS");
  StringSink screen, out;
  Console console(screen, false);
  RunContext host{fs_, console, out, interrupt_};
  EXPECT_EQ(RunTallix({"--show", "DATA"}, host), 2);
  EXPECT_EQ(screen.text(), "DATA/NMB-TLIX.ANS: no such file (or not a regular file)\r\n");
  EXPECT_EQ(out.text(), "");
}

}  // namespace
}  // namespace tallix
