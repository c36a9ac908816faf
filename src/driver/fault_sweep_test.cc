// Every file operation of a complete run, failed in turn with every fault it
// can meet: the run must end with exactly the right number, transcript,
// report and files.  First with one record per call, where each record's
// read, write and end test is a call of its own; then in blocks, where each
// call must end the run as the matching call of the run in records does.
#include <gtest/gtest.h>

#include <algorithm>

#include <cerrno>
#include <ostream>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "bulletin/companions.h"
#include "driver/exit_status.h"
#include "driver/run.h"
#include "platform/error.h"
#include "platform/error_words.h"
#include "platform/host_error.h"
#include "platform/names.h"
#include "testing/block_oracle.h"
#include "testing/board.h"
#include "testing/manual_interrupt.h"
#include "testing/memory_file_system.h"
#include "testing/run_outcome.h"
#include "testing/string_sink.h"
#include "userdata/user_record.h"

namespace tallix {
namespace {

std::string SmallBoard() {
  std::vector<BoardUser> users;
  for (int i = 1; i <= 12; ++i) {
    uint8_t exclude = i == 1 ? 1 : i == 8 ? 255 : 0;
    users.push_back({"Caller " + std::to_string(i), 1000.0 * ((i * 7) % 12),
                     1000.0 * ((i * 5) % 12), exclude, i});
  }
  return Board(users);
}

const std::string kOldScratch(50 * kRecordSize, 's');
const std::string kOldBulletin = "an old bulletin";
const std::string kOldPlainText = "an old plain text";
const std::string kOldPage = "an old page";

// Where the files stood after each call of a complete run, and the number of
// console lines shown by then (no line is shown during a call).
// Once the bulletin is in place, what a failure of a file after it says.
const char kNotAllWritten[] =
    "Companions and other lists not all written, yesterday's kept where not..";

struct Snapshot {
  std::string scratch, bulletin, plain_text, page;
  size_t lines;
};

class FaultSweepTest : public ::testing::Test {
 protected:
  // Yesterday's companions too: a run without them must leave them alone.
  static void Prepare(MemoryFileSystem* fs) {
    fs->AddDirectory("DATA");
    fs->AddFile("DATA/USERS.DAT", SmallBoard());
    fs->AddFile("DATA/TOP.TMP", kOldScratch);
    fs->AddFile("DATA/NMB-TLIX.ANS", kOldBulletin);
    fs->AddFile("DATA/NMB-TLIX.ASC", kOldPlainText);
    fs->AddFile("DATA/NMB-TLIX.HTM", kOldPage);
  }

  // The options of the runs swept.
  virtual std::vector<std::string> Options() const { return {}; }

  // Today's semantics, call by call: one record per call.
  RunOutcome Run(MemoryFileSystem& fs, const Interrupt& interrupt,
                 StringSink* screen = nullptr) const {
    std::vector<std::string> args = Options();
    args.push_back("DATA");
    return RunOn(fs, args, interrupt, screen, /*record_block=*/1);
  }

  static Snapshot Snap(const MemoryFileSystem& fs, size_t lines) {
    return Snapshot{FileOf(fs, "TOP.TMP"), FileOf(fs, "NMB-TLIX.ANS"),
                    FileOf(fs, "NMB-TLIX.ASC"), FileOf(fs, "NMB-TLIX.HTM"), lines};
  }

  // The companions are as they were when the call `call` began (0: after
  // the run).
  void ExpectCompanions(const MemoryFileSystem& fs, const Snapshot& expected) const {
    EXPECT_EQ(FileOf(fs, "NMB-TLIX.ASC"), expected.plain_text);
    EXPECT_EQ(FileOf(fs, "NMB-TLIX.HTM"), expected.page);
  }

  static std::string FileOf(const MemoryFileSystem& fs, const char* name) {
    const MemoryFileSystem::Entry* entry = fs.Find(std::string("DATA/") + name);
    return entry != nullptr ? entry->bytes : "<none>";
  }

  // The line of a run's transcript that says the bulletin is in place.
  std::vector<std::string>::const_iterator Done() const {
    return std::find(success_.lines.begin(), success_.lines.end(),
                     "Done..  Written NMB-TLIX.ANS in specified path!");
  }

  // No temporary of the new bulletin outlives a run that ends early.
  static void ExpectNoTemporary(const MemoryFileSystem& fs) {
    for (const std::string& path : fs.Paths())
      EXPECT_FALSE(IsTemporaryName(BaseOf(path))) << path;
  }

  // The complete run, with a snapshot before every call (index 0 is before
  // call 1) and one after the last.
  void SetUp() override {
    MemoryFileSystem fs;
    Prepare(&fs);
    StringSink screen;
    NoInterrupt none;
    auto snap = [&] { snapshots_.push_back(Snap(fs, Lines(screen.text()).size())); };
    snap();
    fs.faults().OnCall([&](uint64_t) { snap(); });
    success_ = Run(fs, none, &screen);
    ASSERT_EQ(success_.status, 0);
    // The bulletin's lines, and one for the other kinds' bulletins.
    const std::vector<std::string> options = Options();
    bool kinds = std::find(options.begin(), options.end(), "--callers") != options.end();
    ASSERT_EQ(success_.lines.size(), kinds ? 9u : 8u);
    ASSERT_NE(Done(), success_.lines.end());
    log_ = fs.faults().log();
    bulletin_ = FileOf(fs, "NMB-TLIX.ANS");
    // The open check is the first open of USERS.DAT.
    for (size_t i = 0; i < log_.size() && open_check_ == 0; ++i)
      if (log_[i].op == HostOp::kOpen && log_[i].path == "DATA/USERS.DAT")
        open_check_ = i + 1;
  }

  // Every call of the run failed in turn with every fault it can meet; then
  // interrupted after each.
  void SweepFaults() const;
  void SweepInterruptions() const;

  RunOutcome success_;
  std::vector<FaultPlan::Call> log_;
  std::vector<Snapshot> snapshots_;
  std::string bulletin_;
  uint64_t open_check_ = 0;
};

struct NamedFault {
  const char* name;
  int err;  // errno, or 0 for a transfer that comes up short
};

std::vector<NamedFault> FaultsFor(HostOp op) {
  switch (op) {
    case HostOp::kOpen:
    case HostOp::kCreate:
      return {
          {"I/O error", EIO}, {"access denied", EACCES}, {"too many open files", EMFILE}};
    case HostOp::kRead:
      return {{"I/O error", EIO}, {"short read", 0}};
    case HostOp::kWrite:
      return {{"I/O error", EIO}, {"disk full", ENOSPC}, {"short write", 0}};
    default:
      return {{"I/O error", EIO}};
  }
}

// The same runs with the plain text and the web page.
class CompanionFaultSweepTest : public FaultSweepTest {
 protected:
  std::vector<std::string> Options() const override { return {"--ascii", "--html"}; }
};

// The same runs with every kind of list, their companions and a name kept
// out: each of their files failed in turn.
class KindsFaultSweepTest : public FaultSweepTest {
 protected:
  std::vector<std::string> Options() const override {
    return {"--callers", "--file-counts", "--exclude", " CALLER 3", "--ascii", "--html"};
  }
};

TEST_F(FaultSweepTest, EveryOperationFailedInTurn) { SweepFaults(); }
TEST_F(KindsFaultSweepTest, EveryOperationFailedInTurn) {
  // Every file of the kinds is among the calls swept.
  for (const char* name : {"NMB-TLCA.ANS", "NMB-TLCA.ASC", "NMB-TLCA.HTM", "NMB-TLFA.ANS",
                           "NMB-TLFA.ASC", "NMB-TLFA.HTM"}) {
    bool seen = false;
    for (const FaultPlan::Call& call : log_)
      seen = seen || call.path == std::string("DATA/") + name;
    EXPECT_TRUE(seen) << name;
  }
  SweepFaults();
}
TEST_F(CompanionFaultSweepTest, EveryOperationFailedInTurn) {
  ASSERT_NE(bulletin_, "<none>");
  EXPECT_EQ(snapshots_.back().plain_text, PlainTextOf(bulletin_));
  EXPECT_EQ(snapshots_.back().page,
            WebPageOf(bulletin_, "Top uploaders & downloaders of the board"));
  SweepFaults();
}

void FaultSweepTest::SweepFaults() const {
  constexpr size_t kShortBy = 1;  // a short transfer moves one byte less
  const std::string users = SmallBoard();
  int runs = 0;
  for (uint64_t call = 1; call <= log_.size(); ++call) {
    const FaultPlan::Call& target = log_[call - 1];
    for (const NamedFault& fault : FaultsFor(target.op)) {
      SCOPED_TRACE(::testing::Message()
                   << "call " << call << " on " << target.path << ": " << fault.name);
      MemoryFileSystem fs;
      Prepare(&fs);
      if (fault.err != 0) {
        fs.faults().Fail(call, fault.err);
      } else {
        fs.faults().Short(call, kShortBy);
      }
      NoInterrupt none;
      RunOutcome result = Run(fs, none);
      ++runs;

      // USERS.DAT is never harmed, and callers only ever see a whole bulletin.
      EXPECT_EQ(FileOf(fs, "USERS.DAT"), users);
      EXPECT_EQ(fs.Find("DATA/USERS.DAT")->writes, 0u);
      ExpectNoTemporary(fs);

      DosError number = FaultPlan::NumberFor(target.op, Fault{fault.err, kShortBy});
      // A directory that cannot be locked, or whose leftovers cannot be
      // listed, is no reason to fail the run.
      if (target.op == HostOp::kLock || target.op == HostOp::kList) {
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.lines, success_.lines);
        EXPECT_EQ(FileOf(fs, "NMB-TLIX.ANS"), bulletin_);
        ExpectCompanions(fs, snapshots_.back());
        continue;
      }
      // The board's TALLIX.CFG (none here: only a fault fails its open
      // otherwise than "not found") ends the run with the number of the
      // failure, in words that name it, before anything is written.
      if (target.path == "DATA/TALLIX.CFG") {
        EXPECT_EQ(result.status, ExitStatusOf(number));
        ASSERT_FALSE(result.lines.empty());
        EXPECT_EQ(result.lines.back().rfind("DATA/TALLIX.CFG: cannot be read: ", 0), 0u)
            << result.lines.back();
        EXPECT_EQ(result.report, "");
        EXPECT_EQ(FileOf(fs, "TOP.TMP"), kOldScratch);
        EXPECT_EQ(FileOf(fs, "NMB-TLIX.ANS"), kOldBulletin);
        ExpectCompanions(fs, snapshots_[0]);
        continue;
      }
      // The open check, of the directory and then of USERS.DAT, reports in
      // words.
      if (target.op == HostOp::kOpen && call <= open_check_) {
        EXPECT_EQ(result.status, ExitStatusOf(number));
        ASSERT_GE(result.lines.size(), 2u);
        EXPECT_EQ(result.lines[result.lines.size() - 2],
                  "Couldnt find users.dat in Specified directory..");
        EXPECT_EQ(result.lines.back(), "DATA/USERS.DAT: " + OpenFailureWords(number));
        EXPECT_EQ(result.report, "");
        EXPECT_EQ(FileOf(fs, "TOP.TMP"), kOldScratch);
        EXPECT_EQ(FileOf(fs, "NMB-TLIX.ANS"), kOldBulletin);
        ExpectCompanions(fs, snapshots_[0]);
        continue;
      }
      EXPECT_EQ(result.status, ExitStatusOf(number));
      // The transcript up to the line that announced the failing phase; once
      // the bulletin is in place, the line that says what was not.
      const Snapshot& before = snapshots_[call - 1];
      const Snapshot& after = snapshots_[call];
      // The other kinds' bulletins hold it back no more than its companions:
      // a fault in one is reported once the bulletin is in place.
      // (Its report names the phase that writes them, and the file named is
      // the failed call's, as checked below.)
      const bool kind_file = result.report.find(" at 000C:") != std::string::npos;
      const bool placed = before.bulletin != kOldBulletin || kind_file;
      std::vector<std::string> lines(success_.lines.begin(),
                                     success_.lines.begin() + after.lines);
      if (placed) {
        lines.assign(success_.lines.begin(), Done() + 1);
        lines.push_back(kNotAllWritten);
      }
      EXPECT_EQ(result.lines, lines);
      char expected_start[32];
      std::snprintf(expected_start, sizeof expected_start, "Runtime error %03d at ",
                    number.number());
      EXPECT_EQ(result.report.rfind(expected_start, 0), 0u) << result.report;
      EXPECT_EQ(result.report.size(), 33u);  // exactly one report
      EXPECT_EQ(result.report.substr(31), "\r\n");
      // The report and the last line name the file of the failed call.
      EXPECT_EQ(FileNamedWrongly(result, target.path), "");

      // Yesterday's bulletin stays as it was, unless it was in place before
      // the fault: no companion holds it back.  TOP.TMP holds what had
      // reached it before the fault (a short write leaves its partial bytes),
      // unless the disk was full before the bulletin was in place: then the
      // run gives back the room it took.
      EXPECT_EQ(FileOf(fs, "NMB-TLIX.ANS"), placed ? bulletin_ : kOldBulletin);
      // Each companion is as the failed call found it: yesterday's, unless it
      // was put in place before (they go in place after the bulletin).
      ExpectCompanions(fs, kind_file ? snapshots_.back() : before);
      std::string scratch = before.scratch;
      if (fault.err == 0 && target.op == HostOp::kWrite && target.path == "DATA/TOP.TMP")
        scratch = after.scratch.substr(0, after.scratch.size() - kShortBy);
      if (number == kWriteShort && !placed) scratch = "<none>";
      EXPECT_EQ(FileOf(fs, "TOP.TMP"), scratch);
    }
  }
  EXPECT_GT(runs, 150);  // the sweep reached every phase of the run
}

TEST_F(FaultSweepTest, InterruptionAtEveryOperation) { SweepInterruptions(); }
TEST_F(CompanionFaultSweepTest, InterruptionAtEveryOperation) { SweepInterruptions(); }

// The same with every form that goes in place before the bulletin: the UTF-8
// copy and the SAUCE record besides the plain text and the web page.
class EveryFormFaultSweepTest : public FaultSweepTest {
 protected:
  std::vector<std::string> Options() const override {
    return {"--ascii", "--html", "--utf8", "--sauce"};
  }
};

TEST_F(EveryFormFaultSweepTest, EveryOperationFailedInTurn) { SweepFaults(); }
TEST_F(EveryFormFaultSweepTest, InterruptionAtEveryOperation) { SweepInterruptions(); }

void FaultSweepTest::SweepInterruptions() const {
  for (uint64_t call = 1; call <= log_.size(); ++call) {
    SCOPED_TRACE(::testing::Message() << "interrupted at call " << call);
    MemoryFileSystem fs;
    Prepare(&fs);
    ManualInterrupt interrupt;
    fs.faults().OnCall([&](uint64_t n) {
      if (n == call) interrupt.Set(true);
    });
    RunOutcome result = Run(fs, interrupt);
    EXPECT_EQ(FileOf(fs, "TOP.TMP"), snapshots_[call].scratch);
    ExpectNoTemporary(fs);
    // The companions as the call left them.
    ExpectCompanions(fs, snapshots_[call]);
    // Once the new bulletin is in place it stays: an interruption stops only
    // what would have followed it, the companions.
    if (snapshots_[call].bulletin != kOldBulletin) {
      EXPECT_EQ(FileOf(fs, "NMB-TLIX.ANS"), bulletin_);
      if (call == log_.size()) {
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.lines, success_.lines);
        continue;
      }
      // Up to the line that says the bulletin is written.
      std::vector<std::string> expected(success_.lines.begin(), Done() + 1);
      expected.push_back("^C");
      EXPECT_EQ(result.status, 255);
      EXPECT_EQ(result.lines, expected);
      continue;
    }
    EXPECT_EQ(result.status, 255);
    EXPECT_EQ(result.report, "");
    std::vector<std::string> expected(success_.lines.begin(),
                                      success_.lines.begin() + snapshots_[call].lines);
    expected.push_back("^C");
    EXPECT_EQ(result.lines, expected);
    EXPECT_EQ(FileOf(fs, "NMB-TLIX.ANS"), kOldBulletin);
  }
}

}  // namespace
}  // namespace tallix

namespace tallix {
namespace {

// What a run leaves: everything a sysop or a caller can see of it.
struct Seen {
  int status = -1;
  std::vector<std::string> lines;
  std::string report, users, scratch, bulletin;
  bool temporary = false;

  bool operator==(const Seen& o) const {
    return std::tie(status, lines, report, users, scratch, bulletin, temporary) ==
           std::tie(o.status, o.lines, o.report, o.users, o.scratch, o.bulletin,
                    o.temporary);
  }
};

std::ostream& operator<<(std::ostream& out, const Seen& seen) {
  out << "status " << seen.status << ", report \"" << seen.report << "\", "
      << seen.lines.size() << " lines";
  if (!seen.lines.empty()) out << " (last \"" << seen.lines.back() << "\")";
  return out << ", TOP.TMP " << seen.scratch.size() << " bytes, bulletin "
             << seen.bulletin.size() << " bytes" << (seen.temporary ? ", temporary" : "");
}

// A board, run with one record per call and in blocks, without a fault:
// the two logs that tell which call of the one matches which of the other.
class BlockOracle {
 public:
  BlockOracle(std::string users, size_t block) : users_(std::move(users)), block_(block) {
    records_ = Clean(1, &record_log_);
    blocks_ = Clean(block_, &block_log_);
  }

  const std::vector<FaultPlan::Call>& block_log() const { return block_log_; }
  const Seen& clean() const { return blocks_; }

  // Call `call` of the run in blocks, failed with `fault` or interrupted
  // after it ran, must leave what the matching call does to the run in
  // records.
  void Expect(uint64_t call, const Fault& fault, bool interrupt) const {
    SCOPED_TRACE(::testing::Message()
                 << "block " << block_ << ", call " << call << " ("
                 << static_cast<int>(block_log_[call - 1].op) << " "
                 << block_log_[call - 1].path << " at " << block_log_[call - 1].offset
                 << "), " << (interrupt ? "interrupted" : "errno ") << fault.err
                 << " missing " << fault.missing);
    MatchingCall match = MatchCall(
        block_log_, record_log_, call, fault, interrupt, [&](const std::string& path) {
          return path.find("TOP.TMP") != std::string::npos ? records_.scratch.size()
                                                           : users_.size();
        });
    Seen in_blocks = RunWith(block_, call, fault, interrupt);
    Seen in_records =
        match.call == 0 ? records_ : RunWith(1, match.call, match.fault, interrupt);
    EXPECT_EQ(in_blocks, in_records) << "record call " << match.call;
    EXPECT_EQ(in_blocks.users, users_);
    EXPECT_FALSE(in_blocks.temporary);
  }

  // Every call of the run in blocks, with every fault it can meet, then
  // interrupted at each.
  void ExpectEveryCall() const {
    for (uint64_t call = 1; call <= block_log_.size(); ++call) {
      for (const NamedFault& named : FaultsFor(block_log_[call - 1].op))
        Expect(call, Fault{named.err, named.err == 0 ? size_t{1} : size_t{0}}, false);
      Expect(call, Fault{}, true);
    }
  }

 private:
  Seen Clean(size_t block, std::vector<FaultPlan::Call>* log) const {
    Seen seen = RunWith(block, 0, Fault{}, false, log);
    return seen;
  }

  Seen RunWith(size_t block, uint64_t call, const Fault& fault, bool interrupt,
               std::vector<FaultPlan::Call>* log = nullptr) const {
    MemoryFileSystem fs;
    fs.AddDirectory("DATA");
    fs.AddFile("DATA/USERS.DAT", users_);
    fs.AddFile("DATA/TOP.TMP", std::string(3 * kRecordSize + 7, 'o'));
    fs.AddFile("DATA/NMB-TLIX.ANS", "an old bulletin");
    ManualInterrupt interruption;
    if (interrupt) {
      fs.faults().OnCall([&](uint64_t n) {
        if (n == call) interruption.Set(true);
      });
    } else if (call != 0 && fault.err != 0) {
      fs.faults().Fail(call, fault.err);
    } else if (call != 0) {
      fs.faults().Short(call, fault.missing);
    }
    RunOutcome outcome = RunOn(fs, {"DATA"}, interruption, nullptr, block);
    if (log != nullptr) *log = fs.faults().log();
    Seen seen;
    seen.status = outcome.status;
    seen.lines = outcome.lines;
    seen.report = outcome.report;
    auto file = [&](const char* name) {
      const MemoryFileSystem::Entry* entry = fs.Find(std::string("DATA/") + name);
      return entry != nullptr ? entry->bytes : "<none>";
    };
    seen.users = file("USERS.DAT");
    seen.scratch = file("TOP.TMP");
    seen.bulletin = file("NMB-TLIX.ANS");
    for (const std::string& path : fs.Paths())
      seen.temporary |= path.find("~TLX") != std::string::npos;
    return seen;
  }

  std::string users_;
  size_t block_;
  std::vector<FaultPlan::Call> record_log_, block_log_;
  Seen records_, blocks_;
};

// `count` users; every fifth is kept out of the ranking.
std::string BoardOf(int count, size_t tail = 0) {
  std::vector<BoardUser> users;
  for (int i = 1; i <= count; ++i)
    users.push_back({"Caller " + std::to_string(i), 1000.0 * ((i * 7) % 13),
                     500.0 * ((i * 3) % 11), static_cast<uint8_t>(i % 5 == 0), i});
  return Board(users) + std::string(tail, 't');
}

TEST(BlockSweepTest, EveryCallOfARunInBlocksEndsItAsTheMatchingCallInRecords) {
  for (size_t block : {size_t{4}, size_t{5}, RecordFile::kBlockRecords})
    BlockOracle(SmallBoard(), block).ExpectEveryCall();
}

// Boards of a block's records, one less and one more, in blocks of four and
// in the run's own blocks; the first and the last call of every block
// among them.
TEST(BlockSweepTest, BoardsAroundTheEndOfABlock) {
  for (int users : {3, 4, 5, 7, 8, 9, 10, 11})
    BlockOracle(BoardOf(users), 4).ExpectEveryCall();
  const int kBlock = static_cast<int>(RecordFile::kBlockRecords);
  for (int users : {kBlock - 1, kBlock, kBlock + 1}) {
    BlockOracle oracle(BoardOf(users), RecordFile::kBlockRecords);
    EXPECT_EQ(oracle.clean().status, 0);
    oracle.ExpectEveryCall();
  }
}

// A partial record at the end, in every place of a block: 100 at the read
// of it, TOP.TMP holding every ranked record before it.
TEST(BlockSweepTest, APartialLastRecordInEveryPlaceOfABlock) {
  for (int whole = 0; whole <= 8; ++whole) {
    for (size_t tail : {size_t{1}, size_t{500}, kRecordSize - 1}) {
      BlockOracle oracle(BoardOf(whole, tail), 4);
      EXPECT_EQ(oracle.clean().status, ExitStatusOf(kReadShort));
      EXPECT_EQ(oracle.clean().report, "Runtime error 100 at 0002:0103.\r\n");
      EXPECT_EQ(oracle.clean().scratch, Ranked(BoardOf(whole)));
      oracle.ExpectEveryCall();
    }
  }
}

// Boards drawn at random, in blocks of random sizes, with a fault or an
// interruption at a random call.
TEST(BlockSweepTest, GeneratedBoardsAndFaults) {
  std::mt19937 random(18);
  auto below = [&](uint64_t n) {
    return std::uniform_int_distribution<uint64_t>(0, n - 1)(random);
  };
  const size_t kBlocks[] = {2, 3, 4, 7, 16, RecordFile::kBlockRecords};
  for (int board = 0; board < 300; ++board) {
    std::vector<BoardUser> users;
    int count = 1 + static_cast<int>(below(40));
    for (int i = 1; i <= count; ++i)
      users.push_back({"User " + std::to_string(below(1000)), double(below(50)) * 1024,
                       double(below(50)) * 512,
                       static_cast<uint8_t>(below(4) == 0 ? below(256) : 0),
                       int32_t(below(100))});
    size_t tail = below(5) == 0 ? 1 + below(kRecordSize - 1) : 0;
    BlockOracle oracle(Board(users) + std::string(tail, 'x'), kBlocks[below(6)]);
    uint64_t call = 1 + below(oracle.block_log().size());
    std::vector<NamedFault> faults = FaultsFor(oracle.block_log()[call - 1].op);
    const NamedFault& named = faults[below(faults.size())];
    bool interrupt = below(4) == 0;
    size_t missing = named.err == 0 ? 1 + below(2 * kRecordSize) : 0;
    oracle.Expect(call, Fault{named.err, missing}, interrupt);
  }
}

}  // namespace
}  // namespace tallix
