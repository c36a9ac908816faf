// The whole run on real files, with every system call failed in turn through
// the host layer's seam: whatever fails, the run ends cleanly with a number
// the host mapping can give, and the board's files are never harmed.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "driver/exit_status.h"
#include "driver/run.h"
#include "platform/error.h"
#include "platform/host_error.h"
#include "platform/names.h"
#include "platform/posix_file_system.h"
#include "testing/board.h"
#include "testing/faulty_syscalls.h"
#include "testing/fixed_clock.h"
#include "testing/run_outcome.h"
#include "testing/string_sink.h"
#include "testing/temp_directory.h"
#include "userdata/user_record.h"

namespace tallix {
namespace {

std::string TwelveCallers() {
  std::vector<BoardUser> users;
  for (int i = 1; i <= 12; ++i)
    users.push_back({"Caller " + std::to_string(i), 1000.0 * i, 500.0 * i, i % 5 == 0});
  return Board(users);
}

// What the run must end with when a system call fails with `err` (0: it
// comes up short by a byte): 0 when the host layer gets over it (an
// interrupted call is tried again, a short transfer completed, an
// interrupted close done all the same; the owner of a file is set only
// where the run may; a directory that cannot be locked or flushed is no
// reason to fail).
DosError ExpectedNumber(HostOp op, int err) {
  if (err == 0 || op == HostOp::kChown || op == HostOp::kLock || op == HostOp::kList)
    return kOk;
  if (err == EINTR && op != HostOp::kSeek && op != HostOp::kStat && op != HostOp::kSync &&
      op != HostOp::kChmod && op != HostOp::kRename && op != HostOp::kRemove)
    return kOk;
  return DosErrorFromErrno(err, op);
}

class PosixFaultSweepTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(dir_.ok()); }

  void Write(const char* name, const std::string& bytes) { dir_.Write(name, bytes); }
  std::string Read(const char* name) { return dir_.Read(name); }

  using Outcome = RunOutcome;
  Outcome RunWith(Syscalls& sys, bool fresh_files = true,
                  size_t block = RecordFile::kBlockRecords) {
    if (fresh_files) {
      Write("USERS.DAT", users_);
      Write("TOP.TMP", "old scratch");
      Write("NMB-TLIX.ANS", "old bulletin");
      if (!options_.empty()) {
        Write("NMB-TLIX.ASC", "old plain text");
        Write("NMB-TLIX.HTM", "old page");
      }
      if (std::count(options_.begin(), options_.end(), "--utf8") != 0)
        Write("NMB-TLIX.UTF8.ANS", "old copy");
      if (std::count(options_.begin(), options_.end(), "--json") != 0)
        Write("NMB-TLIX.JSN", "old lists");
    }
    NoInterrupt no_interrupt;
    PosixFileSystem fs(sys, no_interrupt);
    std::vector<std::string> args = options_;
    args.push_back(dir_.path());
    return RunOn(fs, args, no_interrupt, nullptr, block);
  }

  // Each companion, if the run was asked for them, is yesterday's or, put
  // in place before the fault, today's.
  void ExpectCompanions(const std::string& plain_text, const std::string& page,
                        bool may_be_new) {
    if (options_.empty()) return;
    std::string shown_text = Read("NMB-TLIX.ASC"), shown_page = Read("NMB-TLIX.HTM");
    EXPECT_TRUE(shown_text == "old plain text" ||
                (may_be_new && shown_text == plain_text));
    EXPECT_TRUE(shown_page == "old page" || (may_be_new && shown_page == page));
  }

  // Every system call of a run, failed in turn with every errno (and cut
  // short): the run must end cleanly with a number the host mapping can
  // give, and the board's files are never harmed.  `seen` gets each outcome.
  void Sweep(size_t block, const std::function<void(int, const Outcome&)>& seen);
  // A period run of `options` swept call by call; `files` are those it makes
  // besides NMB-TLIX.ANS.
  void SweepPeriodRun(const std::vector<std::string>& options,
                      const std::vector<const char*>& files);

  TempDirectory dir_;
  const std::string users_ = TwelveCallers();
  std::vector<std::string> options_;  // of every run
};

void PosixFaultSweepTest::Sweep(size_t block,
                                const std::function<void(int, const Outcome&)>& seen) {
  FaultySyscalls counting;
  Outcome success = RunWith(counting, true, block);
  ASSERT_EQ(success.status, 0);
  ASSERT_EQ(Read("TOP.TMP"), Ranked(users_));
  const std::vector<FaultPlan::Call> log = counting.faults().log();
  std::string bulletin = Read("NMB-TLIX.ANS");
  std::string plain_text = Read("NMB-TLIX.ASC"), page = Read("NMB-TLIX.HTM");
  uint64_t rename = 0;
  for (size_t i = 0; i < log.size(); ++i)
    if (log[i].op == HostOp::kRename) rename = i + 1;
  ASSERT_NE(rename, 0u);
  // A run as root walks the DATA path, closing the look at each step as it
  // goes: those closes, before the first look at USERS.DAT, lose nothing.
  uint64_t walked = 0;
  while (walked < log.size() && log[walked].path != "USERS.DAT") ++walked;

  for (uint64_t call = 1; call <= log.size(); ++call) {
    for (int err : {EIO, EACCES, EMFILE, ENOSPC, EINTR, 0}) {
      SCOPED_TRACE(::testing::Message()
                   << "system call " << call << " (" << int(log[call - 1].op) << " "
                   << log[call - 1].path << "), errno " << err);
      FaultySyscalls sys;
      if (err == 0) {
        sys.faults().Short(call, 1);
      } else {
        sys.faults().Fail(call, err);
      }
      Outcome outcome = RunWith(sys, true, block);
      seen(err, outcome);
      // The DATA directory itself is opened for its lock, and once the new
      // bulletin stands, to flush it: neither can fail the run.
      // So is the flush of the directory after a companion is put in place.
      bool after_rename = call > 1 && log[call - 2].op == HostOp::kRename &&
                          log[call - 1].op == HostOp::kSync;
      bool directory = log[call - 1].path == dir_.path() + "/" || call > rename ||
                       after_rename ||
                       (call <= walked && log[call - 1].op == HostOp::kClose);
      DosError number = directory ? kOk : ExpectedNumber(log[call - 1].op, err);

      EXPECT_TRUE(Read("USERS.DAT") == users_);
      for (const std::string& name : dir_.Names())
        EXPECT_FALSE(IsTemporaryName(name)) << name;
      bool not_found =
          outcome.transcript.find("Couldnt find users.dat") != std::string::npos;
      // A TALLIX.CFG that cannot be read (the open fails otherwise than
      // "not found") ends the run before anything is written, in words that
      // name it.
      bool config_unread =
          outcome.transcript.find("TALLIX.CFG: cannot be read: ") != std::string::npos;
      if (config_unread) {
        EXPECT_EQ(outcome.status, ExitStatusOf(number));
        EXPECT_EQ(outcome.report, "");
        EXPECT_EQ(Read("TOP.TMP"), "old scratch");
        EXPECT_EQ(Read("NMB-TLIX.ANS"), "old bulletin");
        ExpectCompanions(plain_text, page, false);
        continue;
      }
      if (not_found) {  // the open check reports in words
        EXPECT_NE(outcome.status, 0);
        EXPECT_EQ(outcome.report, "");
        EXPECT_EQ(Read("TOP.TMP"), "old scratch");
        EXPECT_EQ(Read("NMB-TLIX.ANS"), "old bulletin");
        ExpectCompanions(plain_text, page, false);
        continue;
      }
      if (number == kOk) {  // the same result as no fault at all
        EXPECT_EQ(outcome.status, 0);
        EXPECT_EQ(outcome.transcript, success.transcript);
        EXPECT_TRUE(Read("TOP.TMP") == Ranked(users_));
        EXPECT_TRUE(Read("NMB-TLIX.ANS") == bulletin);
        if (!options_.empty()) {
          EXPECT_TRUE(Read("NMB-TLIX.ASC") == plain_text);
          EXPECT_TRUE(Read("NMB-TLIX.HTM") == page);
        }
        continue;
      }
      EXPECT_EQ(outcome.status, ExitStatusOf(number));
      char start[24];
      std::snprintf(start, sizeof start, "Runtime error %03d at ", outcome.status);
      EXPECT_EQ(outcome.report.rfind(start, 0), 0u) << outcome.report;
      // The board's lines, a prefix of a whole run's, then what to do; once
      // the bulletin is in place, a line that says what is not.
      std::string board_lines =
          outcome.transcript.substr(0, outcome.transcript.size() - outcome.advice.size() -
                                           2 * !outcome.advice.empty());
      const std::string not_all =
          "Companions and other lists not all written, yesterday's kept where not..\r\n";
      const size_t not_all_at = board_lines.find(not_all);
      const bool placed = not_all_at != std::string::npos;
      if (placed) board_lines.erase(not_all_at, not_all.size());
      EXPECT_EQ(success.transcript.rfind(board_lines, 0), 0u) << outcome.transcript;
      EXPECT_EQ(outcome.advice.rfind(
                    "tallix: status " + std::to_string(outcome.status) + ",", 0),
                0u)
          << outcome.transcript;
      EXPECT_EQ(FileNamedWrongly(outcome, log[call - 1].path), "");
      // Yesterday's bulletin stays whole, unless it was in place before the
      // fault; the scratch copy is the old one, a prefix of the new, or gone
      // after a full disk before the bulletin was in place.
      EXPECT_TRUE(Read("NMB-TLIX.ANS") == (placed ? bulletin : "old bulletin"));
      ExpectCompanions(plain_text, page, true);
      std::string scratch = Read("TOP.TMP");
      if (number == kWriteShort && !placed) {
        std::vector<std::string> names = dir_.Names();
        EXPECT_EQ(std::count(names.begin(), names.end(), "TOP.TMP"), 0);
      } else {
        EXPECT_TRUE(scratch == "old scratch" || Ranked(users_).rfind(scratch, 0) == 0);
      }
    }
  }
}

// First with one record per call, as record files moved them before they
// had blocks; then in blocks, where every outcome must also be one that
// the run in records gives for the same errno at one of its calls: the
// same status, report, transcript and files.
TEST_F(PosixFaultSweepTest, EverySystemCallFailedInTurn) {
  using Seen = std::tuple<int, std::string, std::string, std::string, std::string>;
  std::map<int, std::set<Seen>> in_records;  // by errno
  for (size_t block : {size_t{1}, size_t{5}, RecordFile::kBlockRecords}) {
    SCOPED_TRACE(::testing::Message() << "records per call: " << block);
    Sweep(block, [&](int err, const Outcome& outcome) {
      Seen seen{outcome.status, outcome.report, outcome.transcript, Read("TOP.TMP"),
                Read("NMB-TLIX.ANS")};
      if (block == 1) {
        in_records[err].insert(seen);
      } else {
        EXPECT_EQ(in_records[err].count(seen), 1u)
            << outcome.status << " " << outcome.report << " " << outcome.transcript;
      }
    });
  }
}

// The same with the plain text and the web page.
TEST_F(PosixFaultSweepTest, EverySystemCallFailedInTurnWithTheCompanions) {
  options_ = {"--ascii", "--html"};
  Sweep(RecordFile::kBlockRecords, [](int, const Outcome&) {});
  EXPECT_NE(Read("NMB-TLIX.ASC"), "old plain text");  // the run without a fault made them
}

// The same with every form of the bulletin in DATA: its UTF-8 copy and the
// SAUCE record besides the plain text and the web page, and the JSON of the
// lists.
TEST_F(PosixFaultSweepTest, EverySystemCallFailedInTurnWithEveryForm) {
  options_ = {"--ascii", "--html", "--utf8", "--sauce", "--json"};
  Sweep(RecordFile::kBlockRecords, [](int, const Outcome&) {});
  EXPECT_EQ(Read("NMB-TLIX.ANS").find('\x1a'), Read("NMB-TLIX.ANS").size() - 129);
  EXPECT_NE(Read("NMB-TLIX.UTF8.ANS"), "");
  EXPECT_EQ(Read("NMB-TLIX.JSN").rfind("{\"version\":1,", 0), 0u);
}

// The run killed at every system call of its bulletin phase, with no chance
// to clean up: callers still see yesterday's bulletin, whole, and the next
// run removes what the killed one left.
TEST_F(PosixFaultSweepTest, KilledAtEveryCallOfTheBulletinPhase) {
  FaultySyscalls counting;
  ASSERT_EQ(RunWith(counting).status, 0);
  const std::vector<FaultPlan::Call> log = counting.faults().log();
  const std::string today = Read("NMB-TLIX.ANS");
  uint64_t first = 0;  // the first call of the bulletin phase: its temporary
  for (size_t i = 0; i < log.size() && first == 0; ++i)
    if (IsTemporaryName(log[i].path)) first = i + 1;
  ASSERT_NE(first, 0u);

  for (uint64_t call = first; call <= log.size(); ++call) {
    SCOPED_TRACE(::testing::Message() << "killed at system call " << call);
    Write("USERS.DAT", users_);
    Write("NMB-TLIX.ANS", "old bulletin");
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      FaultySyscalls sys;
      sys.faults().OnCall([&](uint64_t n) {
        if (n == call) _exit(99);
      });
      RunWith(sys, /*fresh_files=*/false);
      _exit(0);
    }
    int wait_status = 0;
    ASSERT_EQ(waitpid(child, &wait_status, 0), child);
    ASSERT_TRUE(WIFEXITED(wait_status));
    if (WEXITSTATUS(wait_status) == 99) {
      // Before the rename the old bulletin stands, after it the new one.
      std::string shown = Read("NMB-TLIX.ANS");
      EXPECT_TRUE(shown == "old bulletin" || shown == today) << shown.size();
    }
    FaultySyscalls next;
    Outcome after = RunWith(next, /*fresh_files=*/false);
    EXPECT_EQ(after.status, 0);
    EXPECT_EQ(Read("NMB-TLIX.ANS"), today);
    EXPECT_EQ(dir_.Names(),
              (std::vector<std::string>{"NMB-TLIX.ANS", "TOP.TMP", "USERS.DAT"}));
  }
}

// A run with --periods on real files, every system call failed in turn:
// USERS.DAT is never harmed, no temporary is left, a failed run leaves the
// snapshot as it was, the failure names the file of the call, and the next
// run makes the same periods.  Once for the bytes lists, once with every
// kind of list and a name kept out.
TEST_F(PosixFaultSweepTest, EverySystemCallOfAPeriodRunFailedInTurn) {
  const struct {
    std::vector<std::string> options;
    std::vector<const char*> files;  // made by the run besides NMB-TLIX.ANS
  } kRuns[] = {
      {{"--periods"}, {"NMB-TLXW.ANS", "NMB-TLXM.ANS", "NMB-TLXL.ANS", "TALLIX.PER"}},
      {{"--periods", "--callers", "--file-counts", "--exclude", "nobody"},
       {"NMB-TLXW.ANS", "NMB-TLXM.ANS", "NMB-TLXL.ANS", "TALLIX.PER", "NMB-TLCA.ANS",
        "NMB-TLCW.ANS", "NMB-TLCM.ANS", "NMB-TLCL.ANS", "NMB-TLFA.ANS", "NMB-TLFW.ANS",
        "NMB-TLFM.ANS", "NMB-TLFL.ANS"}},
  };
  for (const auto& runs : kRuns) {
    SCOPED_TRACE(runs.options.back());
    for (const std::string& name : dir_.Names()) std::remove(dir_.Path(name).c_str());
    SweepPeriodRun(runs.options, runs.files);
  }
}

void PosixFaultSweepTest::SweepPeriodRun(const std::vector<std::string>& options,
                                         const std::vector<const char*>& files) {
  FixedClock clock(0, 60);
  auto run = [&](Syscalls& sys) {
    NoInterrupt no_interrupt;
    PosixFileSystem fs(sys, no_interrupt);
    std::vector<std::string> args = options;
    args.push_back(dir_.path());
    return RunOn(fs, args, no_interrupt, nullptr, RecordFile::kBlockRecords, &clock);
  };
  // Yesterday's snapshot, from the last night of November.
  Write("USERS.DAT", users_);
  clock.Set(clock.At(2026, 11, 30, 4, 30));
  FaultySyscalls first;
  ASSERT_EQ(run(first).status, 0);
  // Every file there before each run, as the runs that are counted find
  // them: a file that is there takes other calls to replace.
  for (const char* name : files)
    if (std::string(name).rfind("L.ANS") == 7) Write(name, "last month");
  std::map<std::string, std::string> old;
  for (const char* name : files) old[name] = Read(name);

  clock.Set(clock.At(2026, 12, 1, 4, 30));
  FaultySyscalls counting;
  ASSERT_EQ(run(counting).status, 0);
  const std::vector<FaultPlan::Call> log = counting.faults().log();
  std::map<std::string, std::string> made;
  for (const char* name : files) made[name] = Read(name);

  for (uint64_t call = 1; call <= log.size(); ++call) {
    for (int err : {EIO, ENOSPC}) {
      SCOPED_TRACE(::testing::Message()
                   << "system call " << call << " (" << int(log[call - 1].op) << " "
                   << log[call - 1].path << "), errno " << err);
      for (const auto& [name, bytes] : old) Write(name.c_str(), bytes);
      FaultySyscalls sys;
      sys.faults().Fail(call, err);
      Outcome outcome = run(sys);
      EXPECT_TRUE(Read("USERS.DAT") == users_);
      for (const std::string& name : dir_.Names())
        EXPECT_FALSE(IsTemporaryName(name)) << name;
      if (outcome.status != 0) {
        EXPECT_EQ(Read("TALLIX.PER"), old.at("TALLIX.PER"));
      }
      EXPECT_EQ(FileNamedWrongly(outcome, log[call - 1].path), "");
      for (const char* name : files) {
        std::string now = Read(name);
        EXPECT_TRUE(now == old.at(name) || now == made.at(name)) << name;
      }
      FaultySyscalls next;
      EXPECT_EQ(run(next).status, 0);
      for (const auto& [name, bytes] : made) EXPECT_EQ(Read(name.c_str()), bytes) << name;
    }
  }
}

}  // namespace
}  // namespace tallix
