// Every file operation of a complete run, failed in turn with every fault it
// can meet: the run must end with exactly the right number, transcript,
// report and files.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "driver/run.h"
#include "platform/error.h"
#include "platform/error_words.h"
#include "platform/host_error.h"
#include "platform/names.h"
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

// Where the files stood after each call of a complete run, and the number of
// console lines shown by then (no line is shown during a call).
struct Snapshot {
  std::string scratch;
  size_t lines;
};

class FaultSweepTest : public ::testing::Test {
 protected:
  static void Prepare(MemoryFileSystem* fs) {
    fs->AddDirectory("DATA");
    fs->AddFile("DATA/USERS.DAT", SmallBoard());
    fs->AddFile("DATA/TOP.TMP", kOldScratch);
    fs->AddFile("DATA/NMB-TLIX.ANS", kOldBulletin);
  }

  static RunOutcome Run(MemoryFileSystem& fs, const Interrupt& interrupt,
                        StringSink* screen = nullptr) {
    return RunOn(fs, {"DATA"}, interrupt, screen);
  }

  static std::string FileOf(const MemoryFileSystem& fs, const char* name) {
    const MemoryFileSystem::Entry* entry = fs.Find(std::string("DATA/") + name);
    return entry != nullptr ? entry->bytes : "<none>";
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
    auto snap = [&] {
      snapshots_.push_back(Snapshot{FileOf(fs, "TOP.TMP"), Lines(screen.text()).size()});
    };
    snap();
    fs.faults().OnCall([&](uint64_t) { snap(); });
    success_ = Run(fs, none, &screen);
    ASSERT_EQ(success_.status, 0);
    ASSERT_EQ(success_.lines.size(), 8u);
    log_ = fs.faults().log();
    bulletin_ = FileOf(fs, "NMB-TLIX.ANS");
    // The open check is the first open of USERS.DAT.
    for (size_t i = 0; i < log_.size() && open_check_ == 0; ++i)
      if (log_[i].op == HostOp::kOpen && log_[i].path == "DATA/USERS.DAT")
        open_check_ = i + 1;
  }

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

TEST_F(FaultSweepTest, EveryOperationFailedInTurn) {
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

      int number = FaultPlan::NumberFor(target.op, Fault{fault.err, kShortBy});
      // A directory that cannot be locked, or whose leftovers cannot be
      // listed, is no reason to fail the run.
      if (target.op == HostOp::kLock || target.op == HostOp::kList) {
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.lines, success_.lines);
        EXPECT_EQ(FileOf(fs, "NMB-TLIX.ANS"), bulletin_);
        continue;
      }
      // The open check, of the directory and then of USERS.DAT, reports in
      // words.
      if (target.op == HostOp::kOpen && call <= open_check_) {
        EXPECT_EQ(result.status, number);
        ASSERT_GE(result.lines.size(), 2u);
        EXPECT_EQ(result.lines[result.lines.size() - 2],
                  "Couldnt find users.dat in Specified directory..");
        EXPECT_EQ(result.lines.back(), "DATA/USERS.DAT: " + OpenFailureWords(number));
        EXPECT_EQ(result.report, "");
        EXPECT_EQ(FileOf(fs, "TOP.TMP"), kOldScratch);
        EXPECT_EQ(FileOf(fs, "NMB-TLIX.ANS"), kOldBulletin);
        continue;
      }
      EXPECT_EQ(result.status, number);
      // The transcript up to the line that announced the failing phase.
      const Snapshot& before = snapshots_[call - 1];
      const Snapshot& after = snapshots_[call];
      EXPECT_EQ(result.lines,
                std::vector<std::string>(success_.lines.begin(),
                                         success_.lines.begin() + after.lines));
      char expected_start[32];
      std::snprintf(expected_start, sizeof expected_start, "Runtime error %03d at ",
                    number);
      EXPECT_EQ(result.report.rfind(expected_start, 0), 0u) << result.report;
      EXPECT_EQ(result.report.size(), 33u);  // exactly one report
      EXPECT_EQ(result.report.substr(31), "\r\n");

      // Yesterday's bulletin stays as it was.  TOP.TMP holds what had reached
      // it before the fault (a short write leaves its partial bytes), unless
      // the disk was full: then the run gives back the room it took.
      EXPECT_EQ(FileOf(fs, "NMB-TLIX.ANS"), kOldBulletin);
      std::string scratch = before.scratch;
      if (fault.err == 0 && target.op == HostOp::kWrite && target.path == "DATA/TOP.TMP")
        scratch = after.scratch.substr(0, after.scratch.size() - kShortBy);
      if (number == kWriteShort) scratch = "<none>";
      EXPECT_EQ(FileOf(fs, "TOP.TMP"), scratch);
    }
  }
  EXPECT_GT(runs, 150);  // the sweep reached every phase of the run
}

TEST_F(FaultSweepTest, InterruptionAtEveryOperation) {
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
    // Once the new bulletin is in place the run is done but for its last line.
    if (log_[call - 1].op == HostOp::kRename) {
      EXPECT_EQ(result.status, 0);
      EXPECT_EQ(result.lines, success_.lines);
      EXPECT_EQ(FileOf(fs, "NMB-TLIX.ANS"), bulletin_);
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
