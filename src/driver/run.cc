#include "driver/run.h"

#include <cstdio>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "bulletin/bulletin_writer.h"
#include "bulletin/companions.h"
#include "bulletin/cp437.h"
#include "bulletin/header.h"
#include "bulletin/ranking_rows.h"
#include "bulletin/totals_box.h"
#include "driver/banner.h"
#include "driver/exit_status.h"
#include "driver/options.h"
#include "driver/period_run.h"
#include "driver/status_words.h"
#include "platform/error_words.h"
#include "platform/interruptible_file_system.h"
#include "ranking/rank_table.h"
#include "userdata/copy_ranked_users.h"
#include "userdata/record_file.h"
#include "userdata/totals_pass.h"

namespace tallix {
namespace {

// All the state of one attempt at the bulletin, zeroed at its start.
struct RunState {
  RunState(FileSystem& fs, size_t block_records, const Options& options,
           const Clock* periods_clock)
      : user_file(fs, FileId::kUserFile, Links::kFollow, block_records),
        scratch_file(fs, FileId::kScratchFile, Links::kRefuse, block_records),
        writer(fs),
        companions(fs, options.ascii, options.html) {
    if (periods_clock != nullptr)
      periods =
          std::make_unique<PeriodRun>(fs, *periods_clock, options.ascii, options.html);
  }

  RecordFile user_file;
  RecordFile scratch_file;
  BulletinWriter writer;
  // The companions asked for, and the bulletin's bytes they are made of.
  Companions companions;
  std::string bulletin;
  RankTable upload_table;
  RankTable download_table;
  uint64_t active_count = 0;
  Totals totals;
  // USERS.DAT as the copy pass began on it and as the totals pass left it,
  // and what each of the two passes read of it.
  FileStamp copied_version;
  FileStamp totalled_version;
  RecordDigest copied;
  RecordDigest totalled;
  // With --periods.
  std::unique_ptr<PeriodRun> periods;

  // Whether every figure comes from one version of USERS.DAT: still the
  // file, and the version, that the copy pass began on, and both passes read
  // the same bytes.  The bytes tell a file rewritten in place within one
  // tick of its timestamps.
  bool OneVersion() const {
    return totalled_version.SameVersion(copied_version) && totalled == copied;
  }
};

// How an attempt at the bulletin ended: the run ends with `exit_status`, or
// the bulletin is ready to be put in place, unless USERS.DAT changed while
// it was read.
struct Attempted {
  std::optional<int> exit_status;
  bool changed = false;
};

// How many attempts a run makes at a USERS.DAT that keeps changing under it.
constexpr int kAttempts = 3;

class Run {
 public:
  Run(const std::vector<std::string>& args, Host& host)
      : args_(args), host_(host), fs_(host.fs, host.interrupt) {}

  int Main();

 private:
  // Shows the lines; an interruption pending after one of them ends the run.
  Error Show(std::initializer_list<std::string_view> lines);
  // Ends the run for `error`: the new bulletin is dropped (and after a full
  // disk the scratch copy too), then "^C" for an interruption, else the
  // run-time error report; returns the exit status.
  int AbortRun(Error error);
  // Opens the DATA directory and takes it for this run, waiting for another
  // run if need be; the exit status when the run must end instead.
  std::optional<int> TakeDirectory();
  // Ends the run at the open check, which failed with `number`; `advice`,
  // when not empty, replaces the table's last line.
  int NotFound(DosError number, const std::string& advice = "");
  // The last line for a DATA path that is no directory: a file where the
  // directory belongs, or a DOS path on a host without drives; else empty.
  std::string MistakenDirectory();
  // Shows the console's last line for a run that ends with `status`: what
  // happened, to `path`, and what to do.
  void Advise(int status, bool reported, const std::string& path);
  // The room a run needs in the DATA directory, in words.
  std::string RoomNeeded() const;
  // One attempt, from the open check of USERS.DAT to the bulletin ready to
  // be put in place.
  Attempted Attempt();
  // The passes over the files once USERS.DAT is open, as `before` found it:
  // the copy, the two rankings, the bulletin and the totals.
  Error Passes(const FileStamp& before);
  // The bulletin's header and its ten ranking rows.
  Error WriteTables();
  // The companions of the finished bulletin, put in place before it.
  Error WriteCompanions();
  // With --periods: the period bulletins once the all-time one is ready;
  // after it, they are put in place, then the snapshot.
  Error WritePeriods();
  int Finished();
  // What the header names: "of the board", or the board's own name.
  std::string Subject() const;
  // --show: the current bulletin on standard output, as a caller sees it.
  int ShowBulletin();

  // The path of a file as a message shows it to the sysop; the run itself
  // reaches the file through the directory it opened, never by this path.
  std::string PathOf(const char* name) const { return data_path_ + name; }
  // Shows the usage lines for a command line that is no run, and the line
  // that names its fault where there is more to say.
  int Usage(const ParsedArgs& parsed);

  const std::vector<std::string>& args_;
  Host& host_;
  InterruptibleFileSystem fs_;
  Options options_;
  std::string data_path_;
  std::unique_ptr<RunState> state_;
  Phase phase_ = Phase::kStart;
};

int Run::Usage(const ParsedArgs& parsed) {
  Error error =
      Show({" Path to systemX DATA directory required!", "", "  EX: TALLIX C:\\SX\\DATA",
            "  EX: tallix /srv/bbs/DATA  (on Linux)"});
  const std::string& culprit = parsed.culprit;
  std::string fault;
  switch (parsed.problem) {
    case ArgsProblem::kUnknownOption:
      fault = "Unknown option " + culprit + ": see tallix --help (a DATA directory " +
              "of that name is ./" + culprit + ")";
      break;
    case ArgsProblem::kMissingValue:
      fault = "Option " + culprit + " needs a value: see tallix --help";
      break;
    case ArgsProblem::kBadValue:
      fault = "Option " + culprit + " takes " + parsed.why + ": see tallix --help";
      break;
    case ArgsProblem::kMoreThanOne: {
      // One path only: two words could be two boards as well as one path
      // that the shell split at a space, and a run on the wrong one would
      // show callers another board's figures.
      bool dos = host_.separators.front() == '\\';
      fault =
          "tallix: status 1, more than one DATA directory: " + parsed.options.data_dir +
          " and " + culprit + ". Give one; a path with a space goes in quotes, as " +
          (dos ? "tallix \"C:\\MY BBS\\DATA\"" : "tallix '/srv/my bbs/DATA'") + ".";
      break;
    }
    default:
      break;
  }
  if (!error && !fault.empty()) error = Show({fault});
  return error ? AbortRun(error) : kExitUsage;
}

Error Run::Show(std::initializer_list<std::string_view> lines) {
  for (std::string_view line : lines) {
    host_.console.WriteLine(line);
    if (host_.interrupt.Pending()) return Error{kInterrupted, 0};
  }
  return Error{};
}

int Run::AbortRun(Error error) {
  if (state_ != nullptr) {
    state_->writer.Discard();
    state_->companions.Discard();
    if (state_->periods != nullptr) state_->periods->Discard();
    if (error.number == kWriteShort && phase_ >= Phase::kCopy) {
      // Give the disk back the room the run took.  The run already ends on
      // its first error: one more here would change nothing of that.
      (void)state_->scratch_file.Close();
      (void)fs_.Remove("TOP.TMP");
    }
  }
  if (error.number == kInterrupted) {
    host_.console.WriteLine("^C");
    return kExitInterrupted;
  }
  host_.report.Write(RuntimeErrorReport(error.number, phase_, error.where));
  // By FileId; the arithmetic faults (no file) come from figures of
  // USERS.DAT.
  static const char* const kFileNames[] = {"USERS.DAT",    "USERS.DAT",
                                           "TOP.TMP",      "NMB-TLIX.ANS",
                                           "NMB-TLIX.ASC", "NMB-TLIX.HTM"};
  unsigned file = error.where >> 8;
  constexpr unsigned kFiles = sizeof kFileNames / sizeof kFileNames[0];
  Advise(ExitStatusOf(error.number), true, PathOf(kFileNames[file < kFiles ? file : 0]));
  return ExitStatusOf(error.number);
}

void Run::Advise(int status, bool reported, const std::string& path) {
  const StatusWords* words = FindStatus(status, reported);
  if (words == nullptr) return;
  std::string line = FailureLine(*words, path, data_path_, RoomNeeded());
  if (!line.empty()) host_.console.WriteLine(line);
}

std::string Run::RoomNeeded() const {
  // A TOP.TMP of at most the size of USERS.DAT, and the bulletin beside the
  // old one until it replaces it.
  constexpr uint64_t kBulletinBytes = 8 * 1024;
  uint64_t users = state_ != nullptr ? state_->copied_version.size : 0;
  uint64_t kilobytes = (users + kBulletinBytes + 1023) / 1024;
  if (users == 0) return "room for a TOP.TMP about the size of USERS.DAT, and 8 kB more,";
  return "about " + std::to_string(kilobytes) + " kB";
}

int Run::NotFound(DosError number, const std::string& advice) {
  if (number == kInterrupted) return AbortRun(Error{kInterrupted, 0});
  // The board's words, then the path tried and why it failed.
  // A refusal that the host can say more of says it: which step of the
  // path, and what to change.
  std::string why = number == kAccessDenied ? fs_.Refusal() : std::string();
  bool refused = !why.empty();
  if (!refused) why = OpenFailureWords(number);
  Error error = Show({"", "Couldnt find users.dat in Specified directory..",
                      PathOf("USERS.DAT") + ": " + why});
  if (error) return AbortRun(error);
  if (refused) {
    // The refusal said what to change; the last line says only that.
    host_.console.WriteLine(
        "tallix: status " + std::to_string(ExitStatusOf(number)) +
        ", USERS.DAT cannot be opened: the path is refused. Change it as "
        "the line above says, and run it again.");
  } else if (!advice.empty()) {
    host_.console.WriteLine(advice);
  } else {
    Advise(ExitStatusOf(number), false, "");
  }
  return ExitStatusOf(number);
}

std::string Run::MistakenDirectory() {
  const std::string& given = options_.data_dir;
  std::string_view seps = host_.separators;
  std::string status =
      "tallix: status " + std::to_string(ExitStatusOf(kPathNotFound)) + ", ";
  bool drive = given.size() >= 2 && given[1] == ':' &&
               ((given[0] | 0x20) >= 'a' && (given[0] | 0x20) <= 'z');
  if (seps.find('\\') == std::string_view::npos &&
      (drive || given.find('\\') != std::string::npos))
    return status + given + " is a DOS path, and this host has no drives" +
           ". Give the directory as this host names it, such as /srv/bbs/DATA; for a " +
           "board in a DOS emulator, the host's directory that the emulator shows as the "
           "drive.";
  // A file where the directory belongs: USERS.DAT itself, most likely.
  size_t end = given.find_last_not_of(seps);
  if (end == std::string::npos) return "";
  size_t cut = given.find_last_of(seps, end);
  std::string parent = cut == std::string::npos ? "" : given.substr(0, cut + 1);
  std::string name = given.substr(cut == std::string::npos ? 0 : cut + 1, end - cut);
  if (fs_.OpenDirectory(parent)) return "";
  Handle handle;
  DosError opened = fs_.OpenExisting(name, Links::kFollow, &handle);
  if (opened == kOk) (void)fs_.Close(handle);
  if (opened != kOk && opened != kAccessDenied) return "";
  return status + given +
         " is a file, not a directory. Give the directory that holds it" +
         (parent.empty() ? "" : ", " + parent) + ".";
}

std::optional<int> Run::TakeDirectory() {
  // Every later operation names a file in the directory opened here, never
  // the path again: a path that changes under the run changes nothing.
  if (DosError number = fs_.OpenDirectory(data_path_)) {
    if (number != kPathNotFound && number != kFileNotFound) return NotFound(number);
    return NotFound(number, MistakenDirectory());
  }
  DosError number = fs_.LockDirectory(false);
  if (number == kLockViolation) {
    if (Error error = Show({"Waiting for another run in Specified directory.."}))
      return AbortRun(error);
    number = fs_.LockDirectory(true);
  }
  if (number == kLockViolation) {
    Error error = Show({"Another run is still busy in Specified directory.."});
    if (error) return AbortRun(error);
    uint64_t holder = fs_.LockHolder();
    Advise(kExitBusy, false,
           data_path_ + (holder ? ", held by process " + std::to_string(holder) : ""));
    return kExitBusy;
  }
  if (number == kInterrupted) return AbortRun(Error{kInterrupted, 0});
  // Any other number: the directory cannot be locked; the run goes on
  // without the lock, as it may on a file system that has none.
  if (number == kOk) fs_.RemoveLeftovers();
  return std::nullopt;
}

Attempted Run::Attempt() {
  RunState& s = *state_;
  phase_ = Phase::kOpenCheck;
  if (Error open = s.user_file.OpenExisting("USERS.DAT")) return {NotFound(open.number)};
  FileStamp before;
  Error error = s.user_file.Stamp(&before);
  if (!error) error = Passes(before);
  if (error) return {AbortRun(error)};
  return {std::nullopt, !s.OneVersion()};
}

Error Run::Passes(const FileStamp& before) {
  RunState& s = *state_;
  phase_ = Phase::kCopy;
  if (Error error = CopyRankedUsers(s.user_file, s.scratch_file, "TOP.TMP", before,
                                    &s.copied_version, &s.copied))
    return error;

  if (Error error = Show({"Scanning&Sorting Top Uploaders.."})) return error;
  phase_ = Phase::kRankUploads;
  if (Error error =
          RankUploads(s.scratch_file, "TOP.TMP", &s.upload_table, &s.active_count))
    return error;

  if (Error error = Show({"Scanning&Sorting Top downloaders.."})) return error;
  phase_ = Phase::kRankDownloads;
  if (Error error =
          RankDownloads(s.scratch_file, "TOP.TMP", s.active_count, &s.download_table))
    return error;

  if (Error error = Show({"Writeing Top ansi"})) return error;
  if (Error error = WriteTables()) return error;

  // The second pass over USERS.DAT, every record of it, excluded ones too.
  // With --periods the snapshot is read and written beside it.
  phase_ = Phase::kSumTotals;
  if (s.periods != nullptr) {
    if (Error error = s.periods->Begin(s.copied_version)) return error;
  }
  if (Error error =
          SumTotals(s.user_file, "USERS.DAT", &s.totals, &s.totalled, s.periods.get()))
    return error;
  if (s.periods != nullptr) {
    if (Error error = s.periods->EndPass()) return error;
  }
  phase_ = Phase::kTotalsBox;
  if (Error error = WriteTotalsBox(s.writer, s.totals)) return error;
  // The totals pass read USERS.DAT to its end: the version that it read.
  return s.user_file.Stamp(&s.totalled_version);
}

std::string Run::Subject() const {
  if (options_.board_name.empty()) return std::string(kBoardSubject);
  return "of " + options_.board_name;
}

Error Run::WriteTables() {
  RunState& s = *state_;
  phase_ = Phase::kHeader;
  if (s.companions.any()) s.writer.KeepCopy(&s.bulletin);
  if (Error error = WriteHeader(s.writer, "NMB-TLIX.ANS", Subject())) return error;
  phase_ = Phase::kRankingRows;
  return WriteRankingRows(s.writer, s.scratch_file, "TOP.TMP", s.upload_table,
                          s.download_table, s.active_count);
}

Error Run::WriteCompanions() {
  RunState& s = *state_;
  if (!s.companions.any()) return Error{};
  s.writer.KeepCopy(nullptr);
  if (Error error =
          s.companions.Write("NMB-TLIX.ANS", s.bulletin, Subject(), s.copied_version))
    return error;
  return s.companions.Close();
}

int Run::ShowBulletin() {
  // The bulletin is read as a run reads USERS.DAT: through the directory,
  // with the board's rights, a link followed only where the board's owner or
  // root made it.
  Handle handle = kNoHandle;
  DosError number = fs_.OpenDirectory(data_path_);
  if (number == kOk) number = fs_.OpenExisting("NMB-TLIX.ANS", Links::kFollow, &handle);
  bool utf8 =
      number == kOk && host_.report_takes_utf8 != nullptr && host_.report_takes_utf8();
  char block[4096];
  while (number == kOk) {
    size_t done = 0;
    number = fs_.Read(handle, block, sizeof block, &done);
    if (number != kOk || done == 0) break;
    std::string_view bytes(block, done);
    host_.report.Write(utf8 ? Cp437ToUtf8(bytes) : std::string(bytes));
    if (host_.interrupt.Pending()) number = kInterrupted;
  }
  if (handle != kNoHandle) (void)fs_.Close(handle);
  if (handle != kNoHandle && number != kInterrupted) {
    // The bulletin ends in its own colours and without a line end, as on a
    // caller's screen: the terminal gets its own back.
    host_.report.Write("\x1b[0m\r\n");
  }
  if (number == kInterrupted) {
    host_.console.WriteLine("^C");
    return kExitInterrupted;
  }
  if (number != kOk) {
    host_.console.WriteLine(PathOf("NMB-TLIX.ANS") + ": " + OpenFailureWords(number));
    return ExitStatusOf(number);
  }
  return kExitOk;
}

int Run::Main() {
  // An argument that begins with '-' is an option, never a DATA directory.
  ParsedArgs parsed = ParseArgs(args_);
  options_ = parsed.options;
  data_path_ = options_.data_dir;
  if (!data_path_.empty() &&
      host_.separators.find(data_path_.back()) == std::string_view::npos)
    data_path_ += host_.separators.front();
  // Looking at the bulletin is no run: no transcript, no file written.
  if (parsed.problem == ArgsProblem::kNone && options_.show) return ShowBulletin();

  host_.console.ClearScreen();
  if (Error error = Show({kBanner, ""})) return AbortRun(error);
  if (parsed.problem != ArgsProblem::kNone) return Usage(parsed);

  if (Error error = Show({"...Checking"})) return AbortRun(error);
  if (std::optional<int> status = TakeDirectory()) return *status;

  const Clock* periods_clock = nullptr;
  if (options_.periods)
    periods_clock = host_.clock != nullptr ? host_.clock : &HostClock();
  for (int attempt = 1;; ++attempt) {
    state_ = std::make_unique<RunState>(fs_, host_.record_block, options_, periods_clock);
    Attempted attempted = Attempt();
    if (attempted.exit_status) return *attempted.exit_status;
    if (!attempted.changed) break;
    // Figures from two versions of USERS.DAT would be wrong: start over on
    // the new one, and keep yesterday's bulletin if it never holds still.
    // Only the handles matter now, and a close gives its handle back even
    // when it fails: the next attempt opens both files anew.
    state_->writer.Discard();
    state_->companions.Discard();
    if (state_->periods != nullptr) state_->periods->Discard();
    (void)state_->user_file.Close();
    (void)state_->scratch_file.Close();
    if (attempt == kAttempts) {
      Error error = Show({"USERS.DAT kept changing, bulletin not written.."});
      if (error) return AbortRun(error);
      Advise(kExitUserFileChanging, false, PathOf("USERS.DAT"));
      return kExitUserFileChanging;
    }
    Error error =
        Show({"USERS.DAT changed during the run, starting over..", "...Checking"});
    if (error) return AbortRun(error);
  }

  if (Error error = WritePeriods()) return AbortRun(error);
  if (Error error = Show({"Closing Files"})) return AbortRun(error);
  phase_ = Phase::kClose;
  // The bulletin goes in place last: a run that fails leaves yesterday's.
  if (Error error = WriteCompanions()) return AbortRun(error);
  if (Error error = state_->writer.Close()) return AbortRun(error);

  // The new bulletin is in place: the run is done, interrupted or not.
  host_.console.WriteLine("Done..  Written NMB-TLIX.ANS in specified path!");
  if (state_->periods == nullptr) return kExitOk;
  return Finished();
}

Error Run::WritePeriods() {
  PeriodRun* periods = state_->periods.get();
  if (periods == nullptr) return Error{};
  if (periods->damaged()) {
    // The callers keep their all-time bulletin; the snapshot keeps its
    // bytes for the sysop to look at.
    return Show({"TALLIX.PER is damaged, period bulletins not written..",
                 PathOf("TALLIX.PER") + ": " + periods->DamageText() +
                     " (kept as it is; move it aside to start the periods anew)"});
  }
  for (const std::string& note : periods->Notes()) {
    if (Error error = Show({note})) return error;
  }
  if (Error error = Show({"Writeing period ansis"})) return error;
  phase_ = Phase::kPeriodBulletins;
  return periods->WriteBulletins();
}

int Run::Finished() {
  PeriodRun& periods = *state_->periods;
  if (periods.damaged()) {
    Advise(kExitSnapshotDamaged, false, PathOf("TALLIX.PER"));
    return kExitSnapshotDamaged;
  }
  phase_ = Phase::kPeriodClose;
  if (Error error = periods.Commit()) return AbortRun(error);
  host_.console.WriteLine("Done..  Written " + periods.Written() + " in specified path!");
  return kExitOk;
}

}  // namespace

std::string RuntimeErrorReport(DosError number, Phase phase, uint16_t where) {
  char text[48];
  std::snprintf(text, sizeof text, "Runtime error %03d at %04X:%04X.\r\n",
                number.number(), static_cast<unsigned>(phase),
                static_cast<unsigned>(where));
  return text;
}

int RunTallix(const std::vector<std::string>& args, Host& host) {
  return Run(args, host).Main();
}

}  // namespace tallix
