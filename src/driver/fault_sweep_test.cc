// Every file operation of a complete run, failed in turn with every fault it
// can meet: the run must end with exactly the right number, transcript,
// report and files.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "driver/run.h"
#include "platform/error.h"
#include "platform/host_error.h"
#include "platform/memory_file_system.h"
#include "userdata/user_record.h"

namespace tallix {
namespace {

using CallKind = MemoryFileSystem::CallKind;

std::string SmallBoard() {
  std::string file;
  for (int i = 1; i <= 12; ++i) {
    UserRecord record;
    record.SetName("Caller " + std::to_string(i));
    record.SetDoubleAt(UserRecord::kUploadedBytes, 1000.0 * ((i * 7) % 12));
    record.SetDoubleAt(UserRecord::kDownloadedBytes, 1000.0 * ((i * 5) % 12));
    record.SetInt32At(UserRecord::kCalls, i);
    record.bytes[UserRecord::kExcludeFlag] = i == 1 ? 1 : i == 8 ? 255 : 0;
    file.append(reinterpret_cast<const char*>(record.bytes.data()), kRecordSize);
  }
  return file;
}

const std::string kOldScratch(50 * kRecordSize, 's');
const std::string kOldBulletin = "an old bulletin";

struct Result {
  int status;
  std::vector<std::string> lines;
  std::string report;
};

// Where the files stood after each call of a complete run, and the number of
// console lines shown by then (no line is shown during a call).
struct Snapshot {
  std::string scratch;
  std::string bulletin;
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

  static std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    for (size_t start = 0, end; (end = text.find("\r\n", start)) != std::string::npos;
         start = end + 2)
      lines.push_back(text.substr(start, end - start));
    return lines;
  }

  static Result RunOn(MemoryFileSystem& fs, const Interrupt& interrupt,
                      StringSink* screen) {
    StringSink report;
    Console console(*screen, false);
    Host host{fs, console, report, interrupt};
    int status = RunTallix({"DATA"}, host);
    return Result{status, Lines(screen->text()), report.text()};
  }

  static std::string FileOf(const MemoryFileSystem& fs, const char* name) {
    return fs.Find(std::string("DATA/") + name)->bytes;
  }

  // The complete run, with a snapshot before every call (index 0 is before
  // call 1) and one after the last.
  void SetUp() override {
    MemoryFileSystem fs;
    Prepare(&fs);
    StringSink screen;
    NoInterrupt none;
    auto snap = [&] {
      snapshots_.push_back(Snapshot{FileOf(fs, "TOP.TMP"), FileOf(fs, "NMB-TLIX.ANS"),
                                    Lines(screen.text()).size()});
    };
    snap();
    fs.OnCall([&](uint64_t) { snap(); });
    success_ = RunOn(fs, none, &screen);
    ASSERT_EQ(success_.status, 0);
    ASSERT_EQ(success_.lines.size(), 8u);
    log_ = fs.log();
  }

  Result success_;
  std::vector<MemoryFileSystem::Call> log_;
  std::vector<Snapshot> snapshots_;
};

struct Fault {
  const char* name;
  int err;  // errno, or 0 for a transfer that comes up short
};

std::vector<Fault> FaultsFor(CallKind kind) {
  switch (kind) {
    case CallKind::kOpen:
    case CallKind::kCreate:
      return {
          {"I/O error", EIO}, {"access denied", EACCES}, {"too many open files", EMFILE}};
    case CallKind::kRead:
      return {{"I/O error", EIO}, {"short read", 0}};
    case CallKind::kWrite:
      return {{"I/O error", EIO}, {"disk full", ENOSPC}, {"short write", 0}};
    default:
      return {{"I/O error", EIO}};
  }
}

int ExpectedNumber(CallKind kind, const Fault& fault) {
  if (fault.err == 0) return kind == CallKind::kRead ? kReadShort : kWriteShort;
  HostCall call = kind == CallKind::kRead    ? HostCall::kRead
                  : kind == CallKind::kWrite ? HostCall::kWrite
                  : kind == CallKind::kOpen || kind == CallKind::kCreate
                      ? HostCall::kOpen
                      : HostCall::kOther;
  return DosErrorFromErrno(fault.err, call);
}

TEST_F(FaultSweepTest, EveryOperationFailedInTurn) {
  constexpr size_t kShortBy = 1;  // a short transfer moves one byte less
  const std::string users = SmallBoard();
  int runs = 0;
  for (uint64_t call = 1; call <= log_.size(); ++call) {
    const MemoryFileSystem::Call& target = log_[call - 1];
    for (const Fault& fault : FaultsFor(target.kind)) {
      SCOPED_TRACE(::testing::Message()
                   << "call " << call << " on " << target.path << ": " << fault.name);
      MemoryFileSystem fs;
      Prepare(&fs);
      if (fault.err != 0) {
        fs.FailCall(call, fault.err);
      } else {
        fs.ShortCall(call, kShortBy);
      }
      StringSink screen;
      NoInterrupt none;
      Result result = RunOn(fs, none, &screen);
      ++runs;

      // USERS.DAT is never harmed.
      EXPECT_EQ(FileOf(fs, "USERS.DAT"), users);
      EXPECT_EQ(fs.Find("DATA/USERS.DAT")->writes, 0u);

      const Snapshot& before = snapshots_[call - 1];
      const Snapshot& after = snapshots_[call];
      if (call == 1) {  // the open check reports in words
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.lines.back(), "Couldnt find users.dat in Specified directory..");
        EXPECT_EQ(result.report, "");
        EXPECT_EQ(FileOf(fs, "TOP.TMP"), kOldScratch);
        EXPECT_EQ(FileOf(fs, "NMB-TLIX.ANS"), kOldBulletin);
        continue;
      }
      int number = ExpectedNumber(target.kind, fault);
      EXPECT_EQ(result.status, number);
      // The transcript up to the line that announced the failing phase.
      EXPECT_EQ(result.lines,
                std::vector<std::string>(success_.lines.begin(),
                                         success_.lines.begin() + after.lines));
      char expected_start[32];
      std::snprintf(expected_start, sizeof expected_start, "Runtime error %03d at ",
                    number);
      EXPECT_EQ(result.report.rfind(expected_start, 0), 0u) << result.report;
      EXPECT_EQ(result.report.size(), 33u);  // exactly one report
      EXPECT_EQ(result.report.substr(31), "\r\n");

      // The files hold what had reached them before the fault, and a short
      // write leaves its partial bytes.
      std::string scratch = before.scratch, bulletin = before.bulletin;
      if (fault.err == 0 && target.kind == CallKind::kWrite) {
        std::string& file = target.path == "DATA/TOP.TMP" ? scratch : bulletin;
        const std::string& full =
            target.path == "DATA/TOP.TMP" ? after.scratch : after.bulletin;
        file = full.substr(0, full.size() - kShortBy);
      }
      EXPECT_EQ(FileOf(fs, "TOP.TMP"), scratch);
      EXPECT_EQ(FileOf(fs, "NMB-TLIX.ANS"), bulletin);
      // Until the last write of its close, the bulletin grows by whole buffers.
      bool whole_buffers = target.kind != CallKind::kClose &&
                           !(fault.err == 0 && target.kind == CallKind::kWrite);
      if (bulletin != kOldBulletin && whole_buffers) {
        EXPECT_EQ(bulletin.size() % 128, 0u);
      }
      if (after.lines < 6) {  // before "Writeing Top ansi" the old bulletin survives
        EXPECT_EQ(FileOf(fs, "NMB-TLIX.ANS"), kOldBulletin);
      }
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
    fs.OnCall([&](uint64_t n) {
      if (n == call) interrupt.Set(true);
    });
    StringSink screen;
    Result result = RunOn(fs, interrupt, &screen);
    EXPECT_EQ(result.status, 255);
    EXPECT_EQ(result.report, "");
    std::vector<std::string> expected(success_.lines.begin(),
                                      success_.lines.begin() + snapshots_[call].lines);
    expected.push_back("^C");
    EXPECT_EQ(result.lines, expected);
    EXPECT_EQ(FileOf(fs, "TOP.TMP"), snapshots_[call].scratch);
    EXPECT_EQ(FileOf(fs, "NMB-TLIX.ANS"), snapshots_[call].bulletin);
  }
}

}  // namespace
}  // namespace tallix
