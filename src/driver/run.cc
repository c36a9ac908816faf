#include "driver/run.h"

#include <cstdio>
#include <initializer_list>
#include <memory>
#include <string_view>

#include "bulletin/bulletin_writer.h"
#include "bulletin/header.h"
#include "bulletin/ranking_rows.h"
#include "bulletin/totals.h"
#include "driver/exit_status.h"
#include "ranking/rank_table.h"
#include "userdata/copy_ranked_users.h"
#include "userdata/record_file.h"

namespace tallix {
namespace {

constexpr std::string_view kBanner =
    "Tallix Top Ul/Dl v1.0 for SX v1.5  Coded By Morvain/Nimbrel ";

// All the state of one run, zeroed at its start.
struct RunState {
  explicit RunState(FileSystem& fs)
      : user_file(fs, FileId::kUserFile),
        scratch_file(fs, FileId::kScratchFile),
        writer(fs) {}

  std::string data_path;
  UserRecord buffer;
  RecordFile user_file;
  RecordFile scratch_file;
  BulletinWriter writer;
  RankTable upload_table;
  RankTable download_table;
  uint64_t active_count = 0;
  Totals totals;
};

class Run {
 public:
  Run(const std::vector<std::string>& args, Host& host)
      : args_(args),
        host_(host),
        fs_(host.fs, host.interrupt),
        state_(std::make_unique<RunState>(fs_)) {}

  int Go();

 private:
  // Shows the lines; an interruption pending after one of them ends the run.
  Error Show(std::initializer_list<std::string_view> lines);
  // Ends the run for `error`: "^C" for an interruption, else the run-time
  // error report; returns the exit status.
  int AbortRun(Error error);
  Error Bulletin();

  std::string PathOf(const char* name) const { return state_->data_path + name; }

  const std::vector<std::string>& args_;
  Host& host_;
  InterruptibleFileSystem fs_;
  std::unique_ptr<RunState> state_;
  Phase phase_ = Phase::kStart;
};

Error Run::Show(std::initializer_list<std::string_view> lines) {
  for (std::string_view line : lines) {
    host_.console.WriteLine(line);
    if (host_.interrupt.Pending()) return Error{kInterrupted, 0};
  }
  return Error{};
}

int Run::AbortRun(Error error) {
  if (error.number == kInterrupted) {
    host_.console.WriteLine("^C");
    return kExitInterrupted;
  }
  host_.report.Write(RuntimeErrorReport(error.number, phase_, error.where));
  return error.number;
}

Error Run::Bulletin() {
  RunState& s = *state_;
  phase_ = Phase::kHeader;
  if (Error error = WriteHeader(s.writer, PathOf("NMB-TLIX.ANS"))) return error;
  phase_ = Phase::kRankingRows;
  if (Error error =
          WriteRankingRows(s.writer, s.scratch_file, PathOf("TOP.TMP"), s.upload_table,
                           s.download_table, s.active_count, &s.buffer))
    return error;
  phase_ = Phase::kSumTotals;
  if (Error error = SumTotals(s.user_file, PathOf("USERS.DAT"), &s.buffer, &s.totals))
    return error;
  phase_ = Phase::kTotalsBox;
  return WriteTotalsBox(s.writer, s.totals);
}

int Run::Go() {
  RunState& s = *state_;
  bool one = args_.size() == 1;
  host_.console.ClearScreen();
  if (Error error = Show({kBanner, ""})) return AbortRun(error);

  // An empty argument names no directory: it counts as none.
  if (!one || args_[0].empty()) {
    Error error = Show(
        {" Path to systemX DATA directory required!", "", "  EX: TALLIX C:\\SX\\DATA"});
    return error ? AbortRun(error) : kExitOk;
  }
  s.data_path = args_[0];
  if (s.data_path.back() != '/') s.data_path += '/';

  if (Error error = Show({"...Checking"})) return AbortRun(error);
  phase_ = Phase::kOpenCheck;
  Error open = s.user_file.OpenExisting(PathOf("USERS.DAT"));
  if (open.number == kInterrupted) return AbortRun(open);
  if (open) {
    Error error = Show({"", "Couldnt find users.dat in Specified directory.."});
    return error ? AbortRun(error) : kExitOk;
  }

  phase_ = Phase::kCopy;
  if (Error error =
          CopyRankedUsers(s.user_file, s.scratch_file, PathOf("TOP.TMP"), &s.buffer))
    return AbortRun(error);

  if (Error error = Show({"Scanning&Sorting Top Uploaders.."})) return AbortRun(error);
  phase_ = Phase::kRankUploads;
  if (Error error = RankUploads(s.scratch_file, PathOf("TOP.TMP"), &s.buffer,
                                &s.upload_table, &s.active_count))
    return AbortRun(error);

  if (Error error = Show({"Scanning&Sorting Top downloaders.."})) return AbortRun(error);
  phase_ = Phase::kRankDownloads;
  if (Error error = RankDownloads(s.scratch_file, PathOf("TOP.TMP"), s.active_count,
                                  &s.buffer, &s.download_table))
    return AbortRun(error);

  if (Error error = Show({"Writeing Top ansi"})) return AbortRun(error);
  if (Error error = Bulletin()) return AbortRun(error);

  if (Error error = Show({"Closing Files"})) return AbortRun(error);
  phase_ = Phase::kClose;
  if (Error error = s.writer.Close()) return AbortRun(error);

  if (Error error = Show({"Done..  Written NMB-TLIX.ANS in specified path!"}))
    return AbortRun(error);
  return kExitOk;
}

}  // namespace

std::string RuntimeErrorReport(int number, Phase phase, uint16_t where) {
  char text[48];
  std::snprintf(text, sizeof text, "Runtime error %03d at %04X:%04X.\r\n", number,
                static_cast<unsigned>(phase), static_cast<unsigned>(where));
  return text;
}

int RunTallix(const std::vector<std::string>& args, Host& host) {
  return Run(args, host).Go();
}

}  // namespace tallix
