// Runs with --periods on the memory file system with a clock of the test's:
// every operation of a period run failed in turn, what a plain run leaves
// alone, and the bulletin a period list makes beside the all-time one.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <string>
#include <vector>

#include "bulletin/bulletin.h"
#include "bulletin/bulletin_writer.h"
#include "bulletin/header.h"
#include "driver/exit_status.h"
#include "driver/run.h"
#include "platform/error.h"
#include "platform/host_error.h"
#include "platform/names.h"
#include "ranking/period_snapshot.h"
#include "ranking/periods.h"
#include "testing/board.h"
#include "testing/fixed_clock.h"
#include "testing/memory_file_system.h"
#include "testing/run_outcome.h"
#include "userdata/run_location.h"
#include "userdata/totals_pass.h"

namespace tallix {
namespace {

const char* const kPeriodFiles[] = {"NMB-TLXW.ANS", "NMB-TLXM.ANS", "NMB-TLXL.ANS",
                                    "TALLIX.PER"};

std::vector<BoardUser> Users(int night) {
  std::vector<BoardUser> users;
  for (int i = 1; i <= 12; ++i) {
    uint8_t exclude = i == 1 ? 1 : 0;
    double up = 1000.0 * ((i * 7) % 12) + (night > 0 ? 500.0 * i * night : 0);
    double down = 1000.0 * ((i * 5) % 12) + (night > 0 ? 300.0 * (13 - i) * night : 0);
    users.push_back(
        {"Caller " + std::to_string(i), up, down, exclude, i + night, i, i, i});
  }
  if (night > 0) users[4].name = "Someone New";  // a reused record
  return users;
}

std::string FileOf(const MemoryFileSystem& fs, const std::string& name) {
  const MemoryFileSystem::Entry* entry = fs.Find("DATA/" + name);
  return entry != nullptr ? entry->bytes : "<none>";
}

// With `companions`, every form of every bulletin: those in DATA, and with
// `web` the web directory WEB there; `every_kind`: the callers' and the file
// counts' bulletins too.
RunOutcome PeriodRun(MemoryFileSystem& fs, const Clock& clock, bool companions = false,
                     MemoryFileSystem* web = nullptr, bool every_kind = false) {
  NoInterrupt none;
  std::vector<std::string> args = {"--periods", "DATA"};
  if (companions)
    args = {"--periods", "--ascii", "--html", "--utf8", "--sauce", "--json", "DATA"};
  if (web != nullptr) args.insert(args.begin(), {"--web-dir", "WEB"});
  if (every_kind) args.insert(args.begin(), {"--callers", "--file-counts"});
  return RunOn(fs, args, none, nullptr, RecordFile::kBlockRecords, &clock, web);
}

MemoryFileSystem WebDirectory() {
  MemoryFileSystem web;
  web.AddDirectory("WEB");
  return web;
}

// Every bulletin of a period run, with its companions.
const char* const kMade[] = {
    "NMB-TLIX.ANS",      "NMB-TLXW.ANS",      "NMB-TLXM.ANS",      "NMB-TLXL.ANS",
    "TALLIX.PER",        "NMB-TLXW.ASC",      "NMB-TLXM.ASC",      "NMB-TLXL.ASC",
    "NMB-TLXW.HTM",      "NMB-TLXM.HTM",      "NMB-TLXL.HTM",      "NMB-TLIX.UTF8.ANS",
    "NMB-TLXW.UTF8.ANS", "NMB-TLXM.UTF8.ANS", "NMB-TLXL.UTF8.ANS", "NMB-TLIX.JSN"};

class PeriodRunTest : public ::testing::Test {
 protected:
  // A board whose snapshot comes from the last night of November: this run
  // starts a new week and a new month, and so writes all three bulletins.
  void SetUp() override {
    MemoryFileSystem first;
    first.AddDirectory("DATA");
    first.AddFile("DATA/USERS.DAT", Board(Users(0)));
    FixedClock november(clock_.At(2026, 11, 30, 4, 30), 60);
    ASSERT_EQ(PeriodRun(first, november).status, 0);
    for (const char* name : kPeriodFiles) old_[name] = FileOf(first, name);
    old_["NMB-TLXL.ANS"] = "last month, as the board showed it";
    old_["NMB-TLIX.ANS"] = FileOf(first, "NMB-TLIX.ANS");
  }

  void Prepare(MemoryFileSystem* fs) const {
    fs->AddDirectory("DATA");
    fs->AddFile("DATA/USERS.DAT", Board(Users(1)));
    for (const auto& [name, bytes] : old_) fs->AddFile("DATA/" + name, bytes);
  }

  // Quiet runs, on the version a board saves during a run (`saved`) and on
  // the one it began with (`copied`).
  void QuietRuns(MemoryFileSystem* saved, MemoryFileSystem* copied) const {
    Prepare(saved);
    saved->AddFile("DATA/USERS.DAT", Board(Users(2)));
    ASSERT_EQ(PeriodRun(*saved, clock_).status, 0);
    Prepare(copied);
    ASSERT_EQ(PeriodRun(*copied, clock_).status, 0);
  }

  FixedClock clock_{0, 60};  // an hour east of UTC
  std::map<std::string, std::string> old_;
};

TEST_F(PeriodRunTest, ANewMonthWritesAllThreeAndTheSnapshotLast) {
  MemoryFileSystem fs;
  Prepare(&fs);
  clock_.Set(clock_.At(2026, 12, 1, 4, 30));
  RunOutcome run = PeriodRun(fs, clock_);
  ASSERT_EQ(run.status, 0) << run.transcript << run.report;
  EXPECT_EQ(run.lines.back(),
            "Done..  Written NMB-TLXW.ANS, NMB-TLXM.ANS, NMB-TLXL.ANS and TALLIX.PER in "
            "specified path!");
  // The bulletins reach their places first, the snapshot last.
  std::vector<std::string> renamed;
  for (const FaultPlan::Call& call : fs.faults().log())
    if (call.op == HostOp::kRename) renamed.push_back(call.path);
  ASSERT_EQ(renamed.size(), 5u);
  EXPECT_EQ(fs.Find(renamed.back()), nullptr);  // the temporary, renamed away
  EXPECT_NE(FileOf(fs, "TALLIX.PER"), old_.at("TALLIX.PER"));
  for (const char* name : {"NMB-TLXW.ANS", "NMB-TLXM.ANS", "NMB-TLXL.ANS"})
    EXPECT_NE(FileOf(fs, name), old_.at(name)) << name;
  EXPECT_NE(Visible(FileOf(fs, "NMB-TLXL.ANS"))
                .find("top uploaders & downloaders of nov 2026, since 30 nov 04:30"),
            std::string::npos);
}

// Every call of the period run, with and without the companions, failed
// with every fault it can meet: the run ends with the fault's number,
// USERS.DAT and the snapshot are as they were, no temporary is left, each
// bulletin and companion is yesterday's or today's, and the next run makes
// the same periods.
class PeriodSweepTest : public PeriodRunTest,
                        public ::testing::WithParamInterface<bool> {};

TEST_P(PeriodSweepTest, EveryOperationFailedInTurn) {
  const bool companions = GetParam();
  clock_.Set(clock_.At(2026, 12, 1, 4, 30));
  MemoryFileSystem clean;
  Prepare(&clean);
  RunOutcome success = PeriodRun(clean, clock_, companions);
  ASSERT_EQ(success.status, 0);
  const std::vector<FaultPlan::Call> log = clean.faults().log();
  std::map<std::string, std::string> made;
  for (const char* name : kMade) made[name] = FileOf(clean, name);
  if (companions) {
    EXPECT_NE(made.at("NMB-TLXL.ASC").find("top uploaders & downloaders of nov 2026"),
              std::string::npos);
    EXPECT_NE(made.at("NMB-TLXW.HTM"), "<none>");
  }

  struct Named {
    const char* name;
    int err;
  };
  int runs = 0, reaching_snapshot = 0;
  for (uint64_t call = 1; call <= log.size(); ++call) {
    const FaultPlan::Call& target = log[call - 1];
    std::vector<Named> faults = {{"I/O error", EIO}};
    if (target.op == HostOp::kRead) faults.push_back({"short read", 0});
    if (target.op == HostOp::kWrite) faults.push_back({"short write", 0});
    for (const Named& fault : faults) {
      SCOPED_TRACE(::testing::Message()
                   << "call " << call << " on " << target.path << ": " << fault.name);
      MemoryFileSystem fs;
      Prepare(&fs);
      if (fault.err != 0)
        fs.faults().Fail(call, fault.err);
      else
        fs.faults().Short(call, 1);
      RunOutcome result = PeriodRun(fs, clock_, companions);
      ++runs;
      if (target.path == "DATA/TALLIX.PER") ++reaching_snapshot;
      EXPECT_EQ(fs.Find("DATA/USERS.DAT")->writes, 0u);
      for (const std::string& path : fs.Paths())
        EXPECT_FALSE(IsTemporaryName(BaseOf(path))) << path;
      if (target.op == HostOp::kLock || target.op == HostOp::kList) {
        EXPECT_EQ(result.status, 0);
        continue;
      }
      DosError number = FaultPlan::NumberFor(target.op, Fault{fault.err, 1});
      EXPECT_EQ(result.status, ExitStatusOf(number)) << result.transcript;
      EXPECT_EQ(FileNamedWrongly(result, target.path), "");
      // The snapshot is replaced last: any failure leaves it as it was.
      EXPECT_EQ(FileOf(fs, "TALLIX.PER"), old_.at("TALLIX.PER"));
      // Each bulletin and companion is yesterday's (or none) or this run's, whole.
      for (const char* name : kMade) {
        std::string now = FileOf(fs, name);
        std::string before = old_.count(name) != 0 ? old_.at(name) : "<none>";
        EXPECT_TRUE(now == before || now == made.at(name)) << name;
      }
      // The next night's run, on the same clock, makes the same periods.
      RunOutcome again = PeriodRun(fs, clock_, companions);
      EXPECT_EQ(again.status, 0);
      for (const auto& [name, bytes] : made) EXPECT_EQ(FileOf(fs, name), bytes) << name;
    }
  }
  EXPECT_GT(reaching_snapshot, 5);
  EXPECT_GT(runs, 100);
}

INSTANTIATE_TEST_SUITE_P(WithAndWithoutCompanions, PeriodSweepTest, ::testing::Bool());

// Each operation in the web directory failed in turn, with an I/O error: the
// run ends with its number, names the file, leaves no temporary there, each
// page is yesterday's or today's, the snapshot stays as it was, and the next
// run makes every page.
TEST_F(PeriodRunTest, EveryOperationInTheWebDirectoryFailedInTurn) {
  clock_.Set(clock_.At(2026, 12, 1, 4, 30));
  MemoryFileSystem clean;
  Prepare(&clean);
  MemoryFileSystem clean_web = WebDirectory();
  ASSERT_EQ(PeriodRun(clean, clock_, true, &clean_web).status, 0);
  const std::vector<FaultPlan::Call> log = clean_web.faults().log();
  const std::vector<std::string> pages = {"index.html", "all-time.html",   "week.html",
                                          "month.html", "last-month.html", "tallix.json"};
  for (const std::string& page : pages)
    ASSERT_NE(clean_web.Find("WEB/" + page), nullptr) << page;
  int failed = 0;
  for (uint64_t call = 1; call <= log.size(); ++call) {
    const FaultPlan::Call& target = log[call - 1];
    SCOPED_TRACE(::testing::Message() << "call " << call << " on " << target.path);
    MemoryFileSystem fs;
    Prepare(&fs);
    MemoryFileSystem web = WebDirectory();
    web.AddFile("WEB/index.html", "yesterday's");
    web.faults().Fail(call, EIO);
    RunOutcome result = PeriodRun(fs, clock_, true, &web);
    for (const std::string& path : web.Paths())
      EXPECT_FALSE(IsTemporaryName(BaseOf(path))) << path;
    if (target.op == HostOp::kLock || target.op == HostOp::kList) continue;
    ++failed;
    DosError number = FaultPlan::NumberFor(target.op, Fault{EIO, 1});
    EXPECT_EQ(result.status, ExitStatusOf(number)) << result.transcript;
    EXPECT_EQ(FileNamedWrongly(result, target.path), "");
    EXPECT_EQ(FileOf(fs, "TALLIX.PER"), old_.at("TALLIX.PER"));
    for (const std::string& page : pages) {
      const MemoryFileSystem::Entry* now = web.Find("WEB/" + page);
      const std::string today = clean_web.Find("WEB/" + page)->bytes;
      bool kept = page == "index.html" ? now->bytes == "yesterday's" : now == nullptr;
      EXPECT_TRUE(kept || now->bytes == today) << page;
    }
    RunOutcome again = PeriodRun(fs, clock_, true, &web);
    EXPECT_EQ(again.status, 0);
    for (const std::string& page : pages)
      EXPECT_EQ(web.Find("WEB/" + page)->bytes, clean_web.Find("WEB/" + page)->bytes);
  }
  EXPECT_GT(failed, 10);
}

// The board saves USERS.DAT as `bytes` once, as the totals pass opens it:
// the first open of it after the bulletin's temporary is made.
void SaveAsTheTotalsPassOpens(MemoryFileSystem& fs, std::string bytes, bool* saved,
                              HostOp op = HostOp::kOpen) {
  fs.faults().OnCall([&fs, bytes, saved, op](uint64_t call) {
    const FaultPlan::Call& logged = fs.faults().log()[call - 1];
    bool bulletin_begun = false;
    for (const std::string& path : fs.Paths())
      bulletin_begun |= IsTemporaryName(BaseOf(path));
    if (!*saved && bulletin_begun && logged.op == op && logged.path == "DATA/USERS.DAT") {
      *saved = true;
      fs.Rewrite("DATA/USERS.DAT", bytes);
    }
  });
}

// The period figures come from the totals pass.  A USERS.DAT saved between
// the passes, as the totals pass opens it (a board whose writers lock what
// they write can save only then), is read by that pass as one version: the
// all-time bulletin comes from the copy, the period files from the version
// saved, at the first attempt.  Saved while the pass reads, it starts the
// run over, and every file is then that of a quiet run on the version saved.
TEST_F(PeriodRunTest, ASaveBetweenThePassesIsReadWhileASaveDuringTheTotalsStartsOver) {
  clock_.Set(clock_.At(2026, 12, 1, 4, 30));
  MemoryFileSystem saved_quiet, copied_quiet;
  QuietRuns(&saved_quiet, &copied_quiet);
  const struct {
    const char* what;
    HostOp op;
    int started_over;
  } kCases[] = {{"between the passes", HostOp::kOpen, 0},
                {"during the totals pass", HostOp::kRead, 1}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    MemoryFileSystem fs;
    Prepare(&fs);
    bool saved = false;
    SaveAsTheTotalsPassOpens(fs, Board(Users(2)), &saved, c.op);
    // A record a read, so that a save after the pass's first read lies
    // within it.
    NoInterrupt none;
    RunOutcome run = RunOn(fs, {"--periods", "DATA"}, none, nullptr, 1, &clock_);
    ASSERT_EQ(run.status, 0) << run.transcript << run.report;
    EXPECT_TRUE(saved);
    EXPECT_EQ(std::count(run.lines.begin(), run.lines.end(),
                         "USERS.DAT changed during the run, starting over.."),
              c.started_over);
    const MemoryFileSystem& all_time = c.started_over ? saved_quiet : copied_quiet;
    EXPECT_TRUE(FileOf(fs, "NMB-TLIX.ANS") == FileOf(all_time, "NMB-TLIX.ANS"));
    for (const char* name : kPeriodFiles) {
      // The snapshot keeps the stamp of the user file the run began on.
      if (!c.started_over && name == std::string("TALLIX.PER")) continue;
      EXPECT_TRUE(FileOf(fs, name) == FileOf(saved_quiet, name)) << name;
    }
  }
}

// The last attempt keeps its own reading whatever the totals pass sees, as a
// plain run does: saved as the totals pass opens USERS.DAT, or cut short as
// it reads, the all-time bulletin is made from the copy, and the period
// bulletins from the totals pass when it read the file whole; when it could
// not, they stay yesterday's, with the snapshot, and the console says so.
TEST_F(PeriodRunTest, TheLastAttemptKeepsItsReading) {
  clock_.Set(clock_.At(2026, 12, 1, 4, 30));
  MemoryFileSystem saved_quiet, copied_quiet;
  QuietRuns(&saved_quiet, &copied_quiet);
  const struct {
    const char* what;
    std::string saved;
    bool periods;  // the period bulletins are made
  } kCases[] = {
      {"saved", Board(Users(2)), true},
      {"cut short", std::string(1500, 'x'), false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    MemoryFileSystem fs;
    Prepare(&fs);
    bool saved = false;
    SaveAsTheTotalsPassOpens(fs, c.saved, &saved);
    NoInterrupt none;
    RunOutcome run = RunOn(fs, {"--periods", "--retry-minutes", "0", "DATA"}, none,
                           nullptr, RecordFile::kBlockRecords, &clock_);
    EXPECT_TRUE(saved);
    EXPECT_EQ(run.status, c.periods ? 0 : kExitUserFileChanging)
        << run.transcript << run.report;
    EXPECT_TRUE(FileOf(fs, "NMB-TLIX.ANS") == FileOf(copied_quiet, "NMB-TLIX.ANS"));
    EXPECT_EQ(std::count(run.lines.begin(), run.lines.end(),
                         "Done..  Written NMB-TLIX.ANS in specified path!"),
              1);
    for (const char* name : kPeriodFiles) {
      std::string expected = c.periods ? FileOf(saved_quiet, name) : old_.at(name);
      if (c.periods && name == std::string("TALLIX.PER")) continue;  // another stamp
      EXPECT_TRUE(FileOf(fs, name) == expected) << name;
    }
    if (!c.periods) {
      EXPECT_EQ(FileOf(fs, "TALLIX.PER"), old_.at("TALLIX.PER"));
      EXPECT_NE(std::find(run.lines.begin(), run.lines.end(),
                          "USERS.DAT kept changing, period bulletins not written.."),
                run.lines.end());
    }
  }
}

// A first run names the minute its periods began, on the 30th of the
// longest month's name, with the longest board name: no line of any
// bulletin's header is longer than 79 bytes.
TEST(PeriodHeaderTest, EveryHeaderLineOfAFirstRunFitsSeventyNineBytes) {
  FixedClock clock(0, 60);
  clock.Set(clock.At(2026, 9, 30, 4, 30));
  MemoryFileSystem fs;
  fs.AddDirectory("DATA");
  fs.AddFile("DATA/USERS.DAT", Board(Users(0)));
  NoInterrupt none;
  RunOutcome run = RunOn(fs, {"--periods", "--board-name", std::string(29, 'N'), "DATA"},
                         none, nullptr, RecordFile::kBlockRecords, &clock);
  ASSERT_EQ(run.status, 0) << run.transcript;
  for (const char* name : {"NMB-TLIX.ANS", "NMB-TLXW.ANS", "NMB-TLXM.ANS"}) {
    std::string bytes = FileOf(fs, name);
    size_t at = 0;
    for (int line = 1; line <= kHeaderChunks; ++line) {
      size_t end = bytes.find("\r\n", at);
      ASSERT_NE(end, std::string::npos) << name;
      EXPECT_LE(end - at, 79u) << name << " line " << line;
      at = end + 2;
    }
  }
}

// Every file a run of every kind writes (in DATA, or in the web directory),
// read-only in turn: the run ends with 5 and its failure line names that
// file, as the table of files has it; the all-time bulletin is today's
// unless the file is the bulletin or its scratch copy, and the snapshot is
// yesterday's.
TEST_F(PeriodRunTest, EachWrittenFileThatCannotBeWrittenIsNamed) {
  clock_.Set(clock_.At(2026, 12, 1, 4, 30));
  MemoryFileSystem clean;
  Prepare(&clean);
  MemoryFileSystem clean_web = WebDirectory();
  ASSERT_EQ(PeriodRun(clean, clock_, true, &clean_web, true).status, 0);
  int files = 0;
  for (unsigned code = 2; code < 256; ++code) {
    const FileEntry& file = FileEntryOf(code);
    if (static_cast<unsigned>(file.id) != code) continue;
    ++files;
    const std::string name = file.name;
    SCOPED_TRACE(file.name);
    MemoryFileSystem fs;
    Prepare(&fs);
    MemoryFileSystem web = WebDirectory();
    const bool in_web = InWebDirectory(file.id);
    const std::string dir = in_web ? "WEB/" : "DATA/";
    MemoryFileSystem& holder = in_web ? web : fs;
    std::string before = FileOf(fs, name) != "<none>" ? FileOf(fs, name) : "yesterday's";
    holder.AddFile(dir + name, before, /*writable=*/false);
    // With --web-dir the pages go there instead of the .HTM of DATA.
    bool page_in_data = name.size() > 4 && name.substr(name.size() - 4) == ".HTM";
    RunOutcome run = PeriodRun(fs, clock_, true, page_in_data ? nullptr : &web, true);
    EXPECT_EQ(run.status, 5) << run.transcript;
    EXPECT_EQ(run.report.substr(0, 18), "Runtime error 005 ");
    EXPECT_NE(run.advice.find("(" + dir + name + ")"), std::string::npos) << run.advice;
    EXPECT_EQ(holder.Find(dir + name)->bytes, before);
    // Only what the bulletin is made from, and the bulletin itself, hold it
    // back: no file of an option does.
    bool holds_back = name == "TOP.TMP" || name == "NMB-TLIX.ANS";
    bool own_form = name.rfind("NMB-TLIX.", 0) == 0 || file.id == FileId::kAllTimePage;
    if (!holds_back) {
      EXPECT_TRUE(FileOf(fs, "NMB-TLIX.ANS") == FileOf(clean, "NMB-TLIX.ANS"));
      if (!own_form) {  // the bulletin's other forms may be yesterday's
        EXPECT_TRUE(FileOf(fs, "NMB-TLIX.ASC") == FileOf(clean, "NMB-TLIX.ASC"));
      }
    }
    if (name != "TALLIX.PER") {
      EXPECT_EQ(FileOf(fs, "TALLIX.PER"), old_.at("TALLIX.PER"));
    }
  }
  EXPECT_EQ(files, 65);
}

// TALLIX.PER cut short under the run, after its header was read: the run
// ends with 100 and names the snapshot, with what to do about it, not
// USERS.DAT; the all-time bulletin is today's, the snapshot as it was left.
TEST_F(PeriodRunTest, ASnapshotCutDuringTheRunIsNamed) {
  clock_.Set(clock_.At(2026, 12, 1, 4, 30));
  MemoryFileSystem clean;
  Prepare(&clean);
  ASSERT_EQ(PeriodRun(clean, clock_).status, 0);
  MemoryFileSystem fs;
  Prepare(&fs);
  const std::string cut =
      old_.at("TALLIX.PER").substr(0, kSnapshotHeaderBytes + 2 * kListBytes);
  // At the totals pass's first read of USERS.DAT: the snapshot's header is
  // read, its states not yet.
  bool opened = false, done = false;
  fs.faults().OnCall([&](uint64_t call) {
    const FaultPlan::Call& logged = fs.faults().log()[call - 1];
    opened |= logged.op == HostOp::kOpen && logged.path == "DATA/TALLIX.PER";
    if (opened && !done && logged.op == HostOp::kRead &&
        logged.path == "DATA/USERS.DAT") {
      done = true;
      fs.Rewrite("DATA/TALLIX.PER", cut);
    }
  });
  RunOutcome run = PeriodRun(fs, clock_);
  EXPECT_TRUE(done);
  EXPECT_EQ(run.status, 100) << run.transcript;
  EXPECT_EQ(
      run.advice,
      "tallix: status 100, the snapshot TALLIX.PER came up short: it changed or was "
      "cut during the run (DATA/TALLIX.PER). Let nothing else write TALLIX.PER in "
      "DATA/ while tallix runs and run it again, or move it aside to start the "
      "periods anew.");
  EXPECT_TRUE(FileOf(fs, "NMB-TLIX.ANS") == FileOf(clean, "NMB-TLIX.ANS"));
  EXPECT_EQ(FileOf(fs, "TALLIX.PER"), cut);
  EXPECT_EQ(FileOf(fs, "NMB-TLXW.ANS"), old_.at("NMB-TLXW.ANS"));
}

TEST_F(PeriodRunTest, APlainRunLeavesThePeriodFilesAlone) {
  MemoryFileSystem fs;
  Prepare(&fs);
  NoInterrupt none;
  RunOutcome run = RunOn(fs, {"DATA"}, none);
  ASSERT_EQ(run.status, 0);
  EXPECT_EQ(run.lines.back(), "Done..  Written NMB-TLIX.ANS in specified path!");
  for (const char* name : kPeriodFiles) {
    EXPECT_EQ(FileOf(fs, name), old_.at(name)) << name;
    for (const FaultPlan::Call& call : fs.faults().log())
      EXPECT_NE(call.path, std::string("DATA/") + name) << name;
  }
  // And the same calls as a run on a directory without them.
  MemoryFileSystem bare;
  bare.AddDirectory("DATA");
  bare.AddFile("DATA/USERS.DAT", Board(Users(1)));
  bare.AddFile("DATA/NMB-TLIX.ANS", old_.at("NMB-TLIX.ANS"));
  ASSERT_EQ(RunOn(bare, {"DATA"}, none).status, 0);
  ASSERT_EQ(bare.faults().log().size(), fs.faults().log().size());
  for (size_t i = 0; i < bare.faults().log().size(); ++i) {
    EXPECT_EQ(bare.faults().log()[i].op, fs.faults().log()[i].op) << i;
    EXPECT_EQ(bare.faults().log()[i].path, fs.faults().log()[i].path) << i;
  }
  EXPECT_EQ(FileOf(bare, "NMB-TLIX.ANS"), FileOf(fs, "NMB-TLIX.ANS"));
}

// A period bulletin is the all-time screen: given the all-time lists and
// totals and the board's subject, it is the all-time bulletin byte for byte.
TEST(PeriodBulletinTest, TheAllTimeListsMakeTheAllTimeBulletin) {
  std::vector<BoardUser> users = Users(3);
  users.push_back({"Ctrl\x1b[2J name", 99999.0, 1.0, 0, 1});
  users.push_back(
      {"A handle far too long to stand beside its count", 123456789012.0, 0, 0, 1});
  MemoryFileSystem fs;
  fs.AddDirectory("DATA");
  fs.AddFile("DATA/USERS.DAT", Board(users));
  NoInterrupt none;
  ASSERT_EQ(RunOn(fs, {"DATA"}, none).status, 0);

  PeriodTally tally;
  for (const BoardUser& user : users) {
    UserRecord record = RecordOf(user);
    if (user.exclude == 0) {
      tally.tables[kUploaders.slot].Offer(user.uploaded, 0, record.Name());
      tally.tables[kDownloaders.slot].Offer(user.downloaded, 0, record.Name());
    }
    tally.totals.uploaded_bytes += user.uploaded;
    tally.totals.downloaded_bytes += user.downloaded;
    tally.totals.uploaded_files += user.uploaded_files;
    tally.totals.downloaded_files += user.downloaded_files;
    tally.totals.calls += user.calls;
    tally.totals.messages += user.messages;
  }
  BulletinWriter writer(fs);
  ASSERT_FALSE(WriteBulletin(
      writer, "COPY.ANS", nullptr, kBoardSubject,
      ListOf(kUploaders, tally.tables[kUploaders.slot].Listed()),
      ListOf(kDownloaders, tally.tables[kDownloaders.slot].Listed()), tally.totals));
  ASSERT_FALSE(writer.Close());
  EXPECT_EQ(FileOf(fs, "COPY.ANS"), FileOf(fs, "NMB-TLIX.ANS"));
}

TEST(PeriodBulletinTest, RanksLeftBlankAndTiesInRecordOrder) {
  RankTable table;
  table.Offer(5, 1, "five");
  table.Offer(7, 2, "seven first");
  table.Offer(7, 3, "seven second");
  std::vector<ListedUser> listed = table.Listed();
  ASSERT_EQ(listed.size(), 3u);
  EXPECT_EQ(listed[0].name, "seven first");
  EXPECT_EQ(listed[1].name, "seven second");
  EXPECT_EQ(listed[2].name, "five");
}

TEST(PeriodRulesTest, FiguresFieldByField) {
  Counters start, now;
  start.name = now.name = NameDigest("Caller");
  start.uploaded_bytes = 1000;
  now.uploaded_bytes = 1500;
  start.downloaded_bytes = 900;
  now.downloaded_bytes = 40;  // reset: counts from zero
  start.calls = 10;
  now.calls = 12;
  start.messages = 5;
  now.messages = 1;
  Totals figures = Figures(now, &start);
  EXPECT_EQ(figures.uploaded_bytes, 500);
  EXPECT_EQ(figures.downloaded_bytes, 40);
  EXPECT_EQ(figures.calls, 2);
  EXPECT_EQ(figures.messages, 1);
  Counters reused = now;
  reused.name = NameDigest("Someone else");
  EXPECT_EQ(Figures(reused, &start).uploaded_bytes, 1500);
  EXPECT_EQ(Figures(now, nullptr).calls, 12);
}

// A counter seen below its period's start counts from zero from then on:
// the figure never falls while the counter only grows.  Nights of one week
// and month, each run's state the next one's: 100M at the start, 90M (a
// reset), then 150M; the calls field grows throughout.
TEST(PeriodRulesTest, AFigureNeverFallsWhileItsCounterGrows) {
  FixedClock clock(0, 0);
  const struct {
    double uploaded;
    int32_t calls;
    double figure;  // this week's and this month's
    int64_t calls_figure;
  } kNights[] = {{100e6, 10, 0, 0},
                 {90e6, 11, 90e6, 1},
                 {150e6, 12, 150e6, 2},
                 {160e6, 13, 160e6, 3}};
  SnapshotHeader header;
  UserState state;
  for (size_t night = 0; night < 4; ++night) {
    SCOPED_TRACE(night);
    PeriodPlan plan = PlanPeriods(night == 0 ? nullptr : &header,
                                  clock.At(2026, 12, 7 + static_cast<int>(night)), clock);
    UserRecord record =
        RecordOf({"Caller", kNights[night].uploaded, 0, 0, kNights[night].calls});
    PeriodTally week, month;
    UserState next;
    ASSERT_FALSE(TallyRecord(plan, record, true, night == 0 ? nullptr : &state, &week,
                             &month, &next));
    for (const PeriodTally* tally : {&week, &month}) {
      EXPECT_EQ(tally->totals.uploaded_bytes, kNights[night].figure);
      EXPECT_EQ(tally->totals.calls, kNights[night].calls_figure);
    }
    header = plan.next;
    state = next;
  }
}

TEST(PeriodRulesTest, WeeksBeginOnMondayAndMonthsOnTheFirstInLocalTime) {
  FixedClock tokyo(0, 9 * 60);
  SnapshotHeader old;
  old.last_run = tokyo.At(2026, 12, 31, 23, 59);
  old.week_start = tokyo.At(2026, 12, 28);
  old.month_start = tokyo.At(2026, 12, 1);
  old.this_month.present = true;
  old.this_month.year = 2026;
  old.this_month.month = 12;
  PeriodPlan plan = PlanPeriods(&old, tokyo.At(2027, 1, 1, 0, 1), tokyo);
  EXPECT_FALSE(plan.new_week);  // Friday the 1st: the week of Monday the 28th
  EXPECT_TRUE(plan.new_month);
  EXPECT_EQ(plan.next.last_month.month, 12);
  EXPECT_EQ(plan.next.month_start, tokyo.At(2027, 1, 1));
  PeriodPlan monday = PlanPeriods(&plan.next, tokyo.At(2027, 1, 4, 0, 0), tokyo);
  EXPECT_TRUE(monday.new_week);
  EXPECT_FALSE(monday.new_month);
  EXPECT_EQ(monday.next.week_start, tokyo.At(2027, 1, 4));
  PeriodPlan back = PlanPeriods(&monday.next, tokyo.At(2026, 12, 2), tokyo);
  EXPECT_TRUE(back.clock_back);
  EXPECT_EQ(back.next.last_run, monday.next.last_run);
  EXPECT_EQ(back.next.week_start, monday.next.week_start);
}

}  // namespace
}  // namespace tallix
