#include "driver/run.h"

#include <algorithm>
#include <cstdio>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "bulletin/bulletin.h"
#include "bulletin/bulletin_writer.h"
#include "bulletin/companions.h"
#include "bulletin/cp437.h"
#include "bulletin/json_lists.h"
#include "bulletin/logo.h"
#include "bulletin/sauce.h"
#include "bulletin/show_filter.h"
#include "bulletin/web_index.h"
#include "driver/banner.h"
#include "driver/board_config.h"
#include "driver/bulletin_kinds.h"
#include "driver/exit_status.h"
#include "driver/options.h"
#include "driver/period_run.h"
#include "driver/retry_decision.h"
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
           const Forms& forms, const Clock* periods_clock, FileSystem& web)
      : user_file(fs, FileId::kUserFile, Links::kFollow, block_records),
        scratch_file(fs, FileId::kScratchFile, Links::kRefuse, block_records),
        writer(fs),
        companions(fs, forms, FileId::kBulletin, ListKind::kBytes, ListPeriod::kAllTime),
        json_writer(fs, FileId::kJson),
        web_json_writer(web, FileId::kWebJson),
        index_writer(web, FileId::kWebIndex) {
    if (periods_clock != nullptr)
      periods = std::make_unique<PeriodRun>(fs, *periods_clock, options, forms);
    bool counts = CountKindsAsked(options);
    if (counts || !options.exclude.empty())
      picks = std::make_unique<CopyPicks>(options.exclude, counts);
    for (const BulletinKind* kind : KindsAsked(options))
      if (kind->asked != nullptr)
        kinds.push_back(
            std::make_unique<KindBulletin>(fs, *kind, ListPeriod::kAllTime, forms));
  }

  RecordFile user_file;
  RecordFile scratch_file;
  BulletinWriter writer;
  // The companions asked for, and the bulletin's bytes they are made of.
  Companions companions;
  std::string bulletin;
  BulletinWriter json_writer;  // --json: NMB-TLIX.JSN
  // --web-dir: tallix.json and index.html there.
  BulletinWriter web_json_writer;
  BulletinWriter index_writer;
  // What is made of every bulletin at once, in the order they go in place:
  // the index last, once every page it links is there.
  std::vector<BulletinWriter*> RunFiles() {
    return {&json_writer, &web_json_writer, &index_writer};
  }
  void DiscardRunFiles() {
    for (BulletinWriter* writer : RunFiles()) writer->Discard();
  }
  RankTable upload_table;
  RankTable download_table;
  // The bulletin's two lists, fetched from TOP.TMP by the tables.
  RankedList uploads = ListOf(kUploaders);
  RankedList downloads = ListOf(kDownloaders);
  uint64_t active_count = 0;
  // What the copy pass read of USERS.DAT: the ranking's records, and the
  // totals of the same records, which the box shows.
  Reading copied;
  // The totals pass reads USERS.DAT again, to confirm that the copy pass
  // read one version: what it read, and the version it left.
  Totals totalled_sums;
  RecordDigest totalled;
  FileStamp totalled_version;
  // With --periods, whose figures come from the totals pass.
  std::unique_ptr<PeriodRun> periods;
  // Who the copy pass ranks, and the count fields' all-time tables, where
  // the run keeps users out by name or makes the other kinds.
  std::unique_ptr<CopyPicks> picks;
  // The all-time bulletins of the other kinds asked for.
  std::vector<std::unique_ptr<KindBulletin>> kinds;

  // Drops every bulletin not yet in place.
  void Discard() {
    writer.Discard();
    companions.Discard();
    for (const std::unique_ptr<KindBulletin>& kind : kinds) kind->Discard();
    if (periods != nullptr) periods->Discard();
    DiscardRunFiles();
  }
};

// What an attempt saw of USERS.DAT when it did not read one version of it.
enum class Seen {
  kOneVersion,  // one version, or the last attempt's own reading of a
                // changing file: the bulletin is ready
  kChanged,     // it changed while it was read
  kLocked,      // a writer held a lock in it for the whole wait
  kGone,        // it was not there
};

// How an attempt at the bulletin ended: the run ends with `exit_status`, or
// the bulletin is ready to be put in place, or the attempt saw `seen`.
struct Attempted {
  std::optional<int> exit_status;
  Seen seen = Seen::kOneVersion;
};

// How long a run goes on trying to read one version of a USERS.DAT that
// keeps changing, unless --retry-minutes says otherwise.
constexpr int kDefaultRetryMinutes = 5;
// How long a pass waits for a writer's lock in USERS.DAT: a board's node
// holds one for as long as it writes a record.
constexpr int kWriterLockWaitMs = 10000;
// Between attempts the run pauses 1 s, twice as long after each attempt up
// to 30 s; a pause ends early once USERS.DAT has held still for a second,
// looked at every quarter of a second.
constexpr int kFirstPauseMs = 1000;
constexpr int kLongestPauseMs = 30000;
constexpr int kQuietMs = 1000;
constexpr int kLookMs = 250;
// How long a USERS.DAT that is not there at the first open check is looked
// for again: a tool that replaces it by delete and rename leaves no name
// for a moment.
constexpr int kVanishedGraceMs = 500;

class Run {
 public:
  Run(const std::vector<std::string>& args, RunContext& host)
      : args_(args), context_(host), fs_(host.fs, host.interrupt) {}

  int Main();

 private:
  // Shows the lines; an interruption pending after one of them ends the run.
  RunError Show(std::initializer_list<std::string_view> lines);
  // Ends the run for `error`: the new bulletin is dropped (and after a full
  // disk the scratch copy too), then "^C" for an interruption, else the
  // run-time error report; returns the exit status.
  int AbortRun(RunError error);
  // Opens the DATA directory and takes it for this run, waiting for another
  // run if need be; the exit status when the run must end instead.
  std::optional<int> TakeDirectory();
  // Ends the run at the open check, whose open of the directory or of
  // USERS.DAT failed with `number`, whatever the cause; `advice`, when not
  // empty, replaces the table's last line.
  int OpenFailed(DosError number, const std::string& advice = "");
  // The last line for a DATA path that is no directory: a file where the
  // directory belongs, or a DOS path on a host without drives; else empty.
  std::string MistakenDirectory();
  // Shows the console's last line for a run that ends with `status`: what
  // happened, to `path`, and what to do.
  void Advise(int status, bool reported, const std::string& path,
              const StatusWords* own = nullptr);
  // The room to free in the DATA directory, and what a run needs there in
  // all, in words.
  void RoomNeeded(std::string* need, std::string* room);
  // The attempts at one version of USERS.DAT, from the first open check to
  // the bulletin ready to be put in place, within the run's bound in time;
  // the exit status when the run ends instead.
  std::optional<int> Attempts();
  // One attempt.  The `last` one, once the bound is up, makes the bulletin
  // from its own reading when the file changed under it.
  Attempted Attempt(bool last);
  // Opens USERS.DAT for an attempt, looking for it again a moment when it
  // is not there at the first.
  RunError OpenUserFile();
  // The rankings, the bulletin's header and its ten ranking rows.
  RunError WriteTables();
  // The totals pass, which reads USERS.DAT again to confirm the copy's
  // reading, and the box; `seen` is what the attempt saw of the copy.
  Attempted TotalsAndBox(AttemptSeen seen);
  // The all-time bulletins of the other kinds asked for, whole, once the
  // reading is confirmed.
  RunError WriteKinds();
  // Acts on the verdict for what the attempt saw: nothing to do when the
  // run goes on with this reading.
  std::optional<Attempted> Follow(const AttemptSeen& seen);
  // Whether USERS.DAT is no longer the version the copy pass began on, so
  // that a failure while reading it means that the board changed it.
  bool UserFileChanged();
  // The stamp of USERS.DAT as it is now; an empty one when it cannot be
  // opened.
  FileStamp LookAtUserFile();
  // The pause after `attempts` attempts, ended early once USERS.DAT holds
  // still, and never past `deadline`.
  RunError WaitForQuiet(int attempts, int64_t deadline);
  // Says on the console that the bulletin comes from the last attempt's own
  // reading of a file that kept changing.
  RunError ShowOwnReading();
  // Ends the run when the bound is up and no attempt read USERS.DAT whole.
  int GiveUp(Seen seen);
  // "3 attempts in 5 min 2 s", for the console.
  std::string Tries();

  // The companions of the bulletin in place, then the other kinds'
  // bulletins: a failure keeps yesterday's of what is not in place.
  RunError PlaceOthers();
  // Ends a run whose bulletin is in place but a file of an option is not:
  // what is not in place keeps yesterday's.
  int NotAllWritten(RunError error);
  // The companions of the finished bulletin, put in place after it.
  RunError WriteCompanions();
  // --json: NMB-TLIX.JSN, and --web-dir's tallix.json and index.html, from
  // the lists of every bulletin of the run, to their temporaries; they go in
  // place after all of them, before the snapshot (CloseRunFiles).  A run
  // whose period bulletins are not all made keeps yesterday's, as it keeps
  // the snapshot.
  RunError WriteJson();
  RunError CloseRunFiles();
  // Opens --web-dir's directory; the exit status when it cannot be.
  std::optional<int> OpenWebDirectory();
  // The run's forms, from the options: --logo read and checked; the exit
  // status when the art cannot be the logo.
  std::optional<int> PrepareForms();
  const Clock& RunClock() const {
    return context_.clock != nullptr ? *context_.clock : HostClock();
  }
  // With --periods: the period bulletins once the all-time one is ready;
  // after it, they are put in place, then the snapshot.
  RunError WritePeriods();
  int Finished();
  // Ends a run whose last attempt got no reading for the periods.
  int NoPeriods();
  // What the header names: "of the board", or the board's own name.
  std::string Subject() const;
  // --show: the current bulletin on standard output, as a caller sees it.
  int ShowBulletin();
  // Reads the board's TALLIX.CFG and puts the command line's options over
  // it; the exit status when the file is no configuration.
  std::optional<int> LoadBoardConfig();
  // --settings: each setting a run of the board would use, and whence, on
  // standard output; nothing is written.
  int ShowSettings();

  // The path of a file as a message shows it to the sysop; the run itself
  // reaches the file through the directory it opened, never by this path.
  std::string PathOf(const char* name) const { return data_path_ + name; }
  // Shows the usage lines for a command line that is no run, and the line
  // that names its fault where there is more to say.
  int Usage(const ParsedArgs& parsed);

  const std::vector<std::string>& args_;
  RunContext& context_;
  InterruptibleFileSystem fs_;
  Options options_;
  BoardConfig config_;                   // what TALLIX.CFG set
  std::vector<const OptionRow*> given_;  // what the command line set
  std::string data_path_;
  std::unique_ptr<RunState> state_;
  // --web-dir: the second directory, opened after DATA with the rights the
  // run has then, and its path as messages show it.
  std::unique_ptr<InterruptibleFileSystem> web_fs_;
  std::string web_path_;
  Logo logo_;
  Forms forms_;
  LocalTime made_;  // when the run began, on the run's clock
  Phase phase_ = Phase::kStart;
  int attempts_ = 0;
  int64_t started_ = 0;        // on the host's clock, as the first attempt began
  bool seen_file_ = false;     // an attempt has opened USERS.DAT
  bool made_scratch_ = false;  // an attempt has made TOP.TMP anew
  bool said_own_reading_ = false;
  bool bulletin_placed_ = false;  // today's NMB-TLIX.ANS is in place
  RunError kinds_failure_;        // of the other kinds' bulletins, kept for after it
  // The last attempt's totals pass could not read USERS.DAT whole: the
  // period bulletins stay yesterday's.
  bool no_periods_ = false;
};

int Run::Usage(const ParsedArgs& parsed) {
  RunError error =
      Show({" Path to systemX DATA directory required!", "", "  EX: TALLIX C:\\SX\\DATA",
            "  EX: tallix /srv/bbs/DATA  (on Linux)"});
  const std::string& culprit = parsed.culprit;
  std::string fault;
  switch (parsed.problem) {
    case ArgsProblem::kUnknownOption: {
      std::string near = NearestOption(culprit);
      fault = "Unknown option " + culprit +
              (near.empty() ? "" : " (did you mean " + near + "?)") +
              ": see tallix --help (a DATA directory of that name is ./" + culprit + ")";
      break;
    }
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
      bool dos = context_.separators.front() == '\\';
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

RunError Run::Show(std::initializer_list<std::string_view> lines) {
  for (std::string_view line : lines) {
    context_.console.WriteLine(line);
    if (context_.interrupt.Pending()) return RunError{kInterrupted, 0};
  }
  return RunError{};
}

int Run::AbortRun(RunError error) {
  if (state_ != nullptr) {
    state_->Discard();
    if (error.number == kWriteShort && phase_ >= Phase::kCopy && !bulletin_placed_) {
      // Give the disk back the room the run took.  The run already ends on
      // its first error: one more here would change nothing of that.
      (void)state_->scratch_file.Close();
      (void)fs_.Remove("TOP.TMP");
    }
  }
  if (error.number == kInterrupted) {
    context_.console.WriteLine("^C");
    return kExitInterrupted;
  }
  context_.report.Write(RuntimeErrorReport(error.number, phase_, error.where));
  // The file by its code; the arithmetic faults (no file) come from figures
  // of USERS.DAT.
  const FileEntry& file = FileEntryOf(error.where >> 8u);
  int status = ExitStatusOf(error.number);
  StatusWords own{status, StatusWhen::kReport, file.short_meaning, file.short_advice};
  bool short_read = error.number == kReadShort && *file.short_meaning != '\0';
  std::string path = InWebDirectory(file.id) ? web_path_ + file.name : PathOf(file.name);
  Advise(status, true, path, short_read ? &own : nullptr);
  return status;
}

void Run::Advise(int status, bool reported, const std::string& path,
                 const StatusWords* own) {
  const StatusWords* words = own != nullptr ? own : FindStatus(status, reported);
  if (words == nullptr) return;
  std::string need, room;
  RoomNeeded(&need, &room);
  std::string line = FailureLine(*words, path, data_path_, need, room);
  if (!line.empty()) context_.console.WriteLine(line);
}

void Run::RoomNeeded(std::string* need, std::string* room) {
  // A TOP.TMP of at most the size of USERS.DAT, and the bulletin beside the
  // old one until it replaces it.
  constexpr uint64_t kBulletinBytes = 8 * 1024;
  constexpr const char* kWhat =
      "a TOP.TMP about the size of USERS.DAT, plus the bulletin";
  uint64_t users =
      state_ != nullptr && state_->copied.began_known ? state_->copied.began.size : 0;
  uint64_t kilobytes = (users + kBulletinBytes + 1023) / 1024;
  *room = kWhat;
  if (users == 0) {
    *need = "room for a TOP.TMP about the size of USERS.DAT, and 8 kB more,";
    return;
  }
  *need = "about " + std::to_string(kilobytes) + " kB";
  // Measured once the run gave back what it took: what the next run has.
  uint64_t free_bytes = 0;
  if (!fs_.FreeBytes(&free_bytes) || free_bytes / 1024 >= kilobytes) return;
  uint64_t free_kilobytes = free_bytes / 1024;
  *need = std::to_string(kilobytes - free_kilobytes) + " kB more";
  *room = std::to_string(free_kilobytes) + " kB are free there, and a run needs about " +
          std::to_string(kilobytes) + " kB in all (" + kWhat + ")";
}

int Run::OpenFailed(DosError number, const std::string& advice) {
  if (number == kInterrupted) return AbortRun(RunError{kInterrupted, 0});
  // The board's words, then the path tried and why it failed.
  // A refusal that the host can say more of says it: which step of the
  // path, and what to change.
  std::string why = number == kAccessDenied ? fs_.Refusal() : std::string();
  bool refused = !why.empty();
  if (!refused) why = OpenFailureWords(number);
  RunError error = Show({"", "Couldnt find users.dat in Specified directory..",
                         PathOf("USERS.DAT") + ": " + why});
  if (error) return AbortRun(error);
  if (refused) {
    // The refusal said what to change; the last line says only that.
    context_.console.WriteLine(
        "tallix: status " + std::to_string(ExitStatusOf(number)) +
        ", USERS.DAT cannot be opened: the path is refused. Change it as "
        "the line above says, and run it again.");
  } else if (!advice.empty()) {
    context_.console.WriteLine(advice);
  } else {
    Advise(ExitStatusOf(number), false, "");
  }
  return ExitStatusOf(number);
}

std::string Run::MistakenDirectory() {
  const std::string& given = options_.data_dir;
  std::string_view seps = context_.separators;
  std::string status =
      "tallix: status " + std::to_string(ExitStatusOf(kPathNotFound)) + ", ";
  // Names of files are found in any case, those of the path are not.
  std::string twin = fs_.CaseTwin();
  if (!twin.empty())
    return status + given + " is not there, but " + twin +
           " is: the directories of a path are found in their own case only. Give " +
           twin + ".";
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
    if (number != kPathNotFound && number != kFileNotFound) return OpenFailed(number);
    return OpenFailed(number, MistakenDirectory());
  }
  DosError number = fs_.LockDirectory(false);
  if (number == kLockViolation) {
    if (RunError error = Show({"Waiting for another run in Specified directory.."}))
      return AbortRun(error);
    number = fs_.LockDirectory(true);
  }
  if (number == kLockViolation) {
    RunError error = Show({"Another run is still busy in Specified directory.."});
    if (error) return AbortRun(error);
    uint64_t holder = fs_.LockHolder();
    Advise(kExitBusy, false,
           data_path_ + (holder ? ", held by process " + std::to_string(holder) : ""));
    return kExitBusy;
  }
  if (number == kInterrupted) return AbortRun(RunError{kInterrupted, 0});
  // Any other number: the directory cannot be locked; the run goes on
  // without the lock, as it may on a file system that has none.
  if (number == kOk) fs_.RemoveLeftovers();
  return std::nullopt;
}

RunError Run::OpenUserFile() {
  RunState& s = *state_;
  RunError open = s.user_file.OpenExisting("USERS.DAT");
  for (int waited = 0;
       open.number == kFileNotFound && !seen_file_ && waited < kVanishedGraceMs;
       waited += kLookMs) {
    fs_.Pause(kLookMs);
    if (context_.interrupt.Pending()) return RunError{kInterrupted, 0};
    open = s.user_file.OpenExisting("USERS.DAT");
  }
  return open;
}

Attempted Run::Attempt(bool last) {
  RunState& s = *state_;
  phase_ = Phase::kOpenCheck;
  if (RunError open = OpenUserFile()) {
    if (open.number == kLockViolation) return {std::nullopt, Seen::kLocked};
    // Gone since an earlier attempt read it: replaced, most likely.
    if (open.number == kFileNotFound && seen_file_ && !last)
      return {std::nullopt, Seen::kGone};
    return {OpenFailed(open.number)};
  }
  seen_file_ = true;
  FileStamp before;
  RunError error = s.user_file.Stamp(&before);
  if (!error) {
    phase_ = Phase::kCopy;
    made_scratch_ = true;
    error = CopyRankedUsers(s.user_file, s.scratch_file, "TOP.TMP", before, &s.copied,
                            s.picks.get());
  }
  if (error) {
    // A file that shrank, or was replaced or removed, under the copy pass
    // fails its reads: that is a change, not a fault of the run.
    bool of_user_file = error.where >> 8 == static_cast<unsigned>(FileId::kUserFile);
    if (of_user_file && error.number != kInterrupted && UserFileChanged())
      return {std::nullopt, Seen::kChanged};
    return {AbortRun(error)};
  }
  // Every figure of the bulletin comes from this reading: the ranking from
  // its copy, the totals from its sums.  It holds one version when nothing
  // about the file changed while it was read.
  AttemptSeen seen;
  seen.copied = true;
  seen.copy_still = s.copied.Still();
  seen.last = last;
  seen.periods = s.periods != nullptr;
  if (std::optional<Attempted> ended = Follow(seen)) return *ended;
  if (RunError tables = WriteTables()) return {AbortRun(tables)};
  return TotalsAndBox(seen);
}

std::optional<Attempted> Run::Follow(const AttemptSeen& seen) {
  switch (Decide(seen)) {
    case Verdict::kStartOver:
      return Attempted{std::nullopt, Seen::kChanged};
    case Verdict::kGiveUp:
      return Attempted{GiveUp(Seen::kChanged)};
    case Verdict::kNoPeriods:
      state_->periods->Discard();
      state_->periods.reset();
      no_periods_ = true;
      [[fallthrough]];
    case Verdict::kOwnReading:
      if (!said_own_reading_) {
        said_own_reading_ = true;
        if (RunError shown = ShowOwnReading()) return Attempted{AbortRun(shown)};
      }
      return std::nullopt;
    case Verdict::kUseReading:
      return std::nullopt;
  }
  return std::nullopt;
}

Attempted Run::TotalsAndBox(AttemptSeen seen) {
  RunState& s = *state_;
  phase_ = Phase::kSumTotals;
  // With --periods the snapshot is read and written beside it.
  RunError summed;
  FileStamp totals_began;
  if (s.periods != nullptr) summed = s.periods->Begin(s.copied.began);
  if (!summed)
    summed = SumTotals(s.user_file, "USERS.DAT", &s.totalled_sums, &s.totalled,
                       s.periods.get(), s.periods != nullptr ? &totals_began : nullptr);
  if (!summed && s.periods != nullptr) summed = s.periods->EndPass();
  if (!summed) summed = s.user_file.Stamp(&s.totalled_version);
  s.user_file.Unlock();
  if (summed) {
    // A writer's lock, or a file that is no longer the version copied, is
    // a change; anything else a fault of the run.
    bool changed = summed.number == kLockViolation ||
                   (summed.number != kInterrupted && UserFileChanged());
    if (!changed) return {AbortRun(summed)};
  }
  seen.totals_ran = true;
  seen.totals_done = !summed;
  seen.same_bytes = seen.totals_done && s.totalled == s.copied.digest;
  seen.same_version = seen.totals_done && s.totalled_version.SameVersion(s.copied.began);
  seen.totals_still = seen.totals_done && s.periods != nullptr &&
                      s.totalled_version.SameVersion(totals_began);
  if (std::optional<Attempted> ended = Follow(seen)) return *ended;
  // The sums the totals pass would have made of the copy's records, and
  // the fault it would have met among them.
  if (s.copied.totals_fault) return {AbortRun(s.copied.totals_fault)};
  phase_ = Phase::kTotalsBox;
  if (RunError error = WriteTotalsBox(s.writer, s.copied.totals))
    return {AbortRun(error)};
  // The other kinds' bulletins do not hold the bulletin back: a failure is
  // reported once it is in place.
  kinds_failure_ = WriteKinds();
  if (kinds_failure_) {
    if (kinds_failure_.number == kInterrupted) return {AbortRun(kinds_failure_)};
    for (const std::unique_ptr<KindBulletin>& kind : s.kinds) kind->Discard();
    s.kinds.clear();
  }
  phase_ = Phase::kTotalsBox;
  return {};
}

RunError Run::WriteKinds() {
  RunState& s = *state_;
  if (s.kinds.empty()) return RunError{};
  phase_ = Phase::kKindBulletins;
  // The lists from the copy pass's tables, the box from the same reading
  // as the bytes bulletin's.
  std::vector<ListedUser> lists[kRankedFields];
  for (const RankedField* field : kRankedFieldTable)
    if (field->kind == ValueKind::kCount)
      lists[field->slot] = s.picks->ListOf(*field).users;
  for (const std::unique_ptr<KindBulletin>& kind : s.kinds) {
    if (RunError error = kind->Write(s.copied.began, Subject(), lists, s.copied.totals))
      return error;
  }
  return RunError{};
}

FileStamp Run::LookAtUserFile() {
  FileStamp stamp;
  Handle handle;
  if (fs_.OpenExisting("USERS.DAT", Links::kFollow, &handle) != kOk) return stamp;
  if (fs_.Stamp(handle, &stamp) != kOk) stamp = FileStamp{};
  (void)fs_.Close(handle);  // a look: only the handle matters
  return stamp;
}

bool Run::UserFileChanged() {
  // Looked at by its name: a file replaced under the run is another file.
  if (!state_->copied.began_known) return false;
  FileStamp now = LookAtUserFile();
  return !now.SameVersion(state_->copied.began);
}

std::string Run::Subject() const {
  if (options_.board_name.empty()) return std::string(kBoardSubject);
  return "of " + options_.board_name;
}

RunError Run::WriteTables() {
  RunState& s = *state_;
  if (RunError error = Show({"Scanning&Sorting Top Uploaders.."})) return error;
  phase_ = Phase::kRankUploads;
  if (RunError error =
          RankUploads(s.scratch_file, "TOP.TMP", &s.upload_table, &s.active_count))
    return error;

  if (RunError error = Show({"Scanning&Sorting Top downloaders.."})) return error;
  phase_ = Phase::kRankDownloads;
  if (RunError error =
          RankDownloads(s.scratch_file, "TOP.TMP", s.active_count, &s.download_table))
    return error;

  if (RunError error = Show({"Writeing Top ansi"})) return error;
  phase_ = Phase::kHeader;
  s.writer.KeepCopy(&s.bulletin);
  if (RunError error = s.writer.Create("NMB-TLIX.ANS")) return error;
  if (RunError error = WriteHeader(s.writer, Subject(), s.uploads, s.downloads,
                                   kBytesHeading, forms_.logo))
    return error;
  // The rows from the lists, as every bulletin's: the twenty ranked records
  // fetched from TOP.TMP first.
  phase_ = Phase::kRankingRows;
  if (RunError error =
          FetchRankedLists(s.scratch_file, "TOP.TMP", s.upload_table, s.download_table,
                           s.active_count, &s.uploads, &s.downloads))
    return error;
  return WriteListedRows(s.writer, s.uploads, s.downloads);
}

RunError Run::PlaceOthers() {
  if (RunError error = WriteCompanions()) return error;
  if (kinds_failure_) {
    phase_ = Phase::kKindBulletins;
    return kinds_failure_;
  }
  std::string written;
  for (const std::unique_ptr<KindBulletin>& kind : state_->kinds) {
    if (RunError error = kind->PutInPlace()) return error;
    written += (written.empty() ? "" : ", ") + std::string(kind->name());
  }
  if (!written.empty())
    context_.console.WriteLine("Done..  Written " + written + " in specified path!");
  return RunError{};
}

RunError Run::WriteCompanions() {
  RunState& s = *state_;
  s.writer.KeepCopy(nullptr);
  if (!s.companions.any()) return RunError{};
  if (RunError error =
          s.companions.Write("NMB-TLIX.ANS", s.bulletin, Subject(), s.copied.began))
    return error;
  return s.companions.Close();
}

JsonMoment MomentOf(const LocalTime& local) {
  JsonMoment moment;
  moment.year = local.year;
  moment.month = local.month;
  moment.day = local.day;
  moment.hour = local.hour;
  moment.minute = local.minute;
  moment.second = local.second;
  moment.utc_offset_minutes = local.utc_offset_minutes;
  return moment;
}

JsonSide SideOf(const RankedList& list) {
  JsonSide side;
  side.title = list.title;
  for (size_t i = 0; i < list.users.size(); ++i)
    side.rows.push_back(
        JsonRow{static_cast<int>(i + 1), list.users[i].name, list.users[i].value});
  return side;
}

// A list's title in the web index: "Top callers & posters of the board".
std::string TitleOf(const MadeList& list) {
  std::string title = "Top uploaders & downloaders";
  for (const BulletinKind& kind : kBulletinKinds)
    if (kind.kind == list.kind) title = std::string(kind.heading);
  title[0] = static_cast<char>(title[0] - 'a' + 'A');
  return title + " " + list.subject;
}

RunError Run::WriteJson() {
  RunState& s = *state_;
  if (!options_.json && web_fs_ == nullptr) return RunError{};
  JsonReport report;
  if (!options_.board_name.empty()) report.board = options_.board_name;
  report.made = MomentOf(made_);
  MadeList all_time;
  all_time.subject = Subject();
  all_time.left = s.uploads;
  all_time.right = s.downloads;
  std::vector<const MadeList*> made{&all_time};
  for (const std::unique_ptr<KindBulletin>& kind : s.kinds) made.push_back(&kind->made());
  if (s.periods != nullptr)
    for (const MadeList& list : s.periods->Made()) made.push_back(&list);
  for (const MadeList* list : made) {
    JsonList json;
    json.kind = list->kind;
    json.period = list->period;
    if (list->has_since) json.since = MomentOf(RunClock().Local(list->since));
    json.left = SideOf(list->left);
    json.right = SideOf(list->right);
    report.lists.push_back(std::move(json));
  }
  const Totals& totals = s.copied.totals;
  report.totals = JsonTotals{totals.uploaded_bytes,
                             totals.downloaded_bytes,
                             static_cast<double>(totals.uploaded_files),
                             static_cast<double>(totals.downloaded_files),
                             static_cast<double>(totals.calls),
                             static_cast<double>(totals.messages)};
  std::string json = ListsJson(report);
  if (options_.json) {
    if (RunError error = s.json_writer.Create("NMB-TLIX.JSN", s.copied.began))
      return error;
    if (RunError error = s.json_writer.WriteText(json)) return error;
  }
  if (web_fs_ == nullptr) return RunError{};
  // What every caller sees, for a web server to serve: readable by all.
  if (RunError error = s.web_json_writer.CreatePublished("tallix.json")) return error;
  if (RunError error = s.web_json_writer.WriteText(json)) return error;
  std::vector<WebIndexEntry> entries;
  for (const MadeList* list : made)
    entries.push_back(
        WebIndexEntry{WebPageName(list->kind, list->period), TitleOf(*list)});
  if (RunError error = s.index_writer.CreatePublished(std::string(kWebIndexName)))
    return error;
  std::optional<std::string> board;
  if (!options_.board_name.empty()) board = options_.board_name;
  return s.index_writer.WriteText(WebIndexOf(board, report.made, entries));
}

RunError Run::CloseRunFiles() {
  for (BulletinWriter* writer : state_->RunFiles()) {
    if (!writer->is_open()) continue;
    if (RunError error = writer->Close()) return error;
  }
  return RunError{};
}

std::optional<int> Run::OpenWebDirectory() {
  if (options_.web_dir.empty()) return std::nullopt;
  web_path_ = options_.web_dir;
  if (context_.separators.find(web_path_.back()) == std::string_view::npos)
    web_path_ += context_.separators.front();
  DosError number = kAccessDenied;
  std::string why = "this host gives no second directory";
  if (context_.web_fs != nullptr) {
    web_fs_ =
        std::make_unique<InterruptibleFileSystem>(*context_.web_fs, context_.interrupt);
    // Opened after DATA, whose owner's rights the run has taken: the pages
    // are written with the board's rights, as the bulletins are.
    number = web_fs_->OpenDirectory(web_path_);
    why = number == kAccessDenied ? web_fs_->Refusal() : std::string();
    if (why.empty()) why = OpenFailureWords(number);
  }
  if (number == kOk) {
    // What a run killed there left (temporaries, which a web server would
    // serve) goes, where no other run is writing there.
    if (web_fs_->LockDirectory(false) == kOk) web_fs_->RemoveLeftovers();
    return std::nullopt;
  }
  if (number == kInterrupted) return AbortRun(RunError{kInterrupted, 0});
  web_fs_.reset();
  RunError error = Show(
      {"", "Web directory not taken, bulletin not written..", web_path_ + ": " + why});
  if (error) return AbortRun(error);
  int status = ExitStatusOf(number);
  context_.console.WriteLine("tallix: status " + std::to_string(status) + ", " +
                             web_path_ +
                             " cannot be opened. Give the board's user a directory it "
                             "may write there, or give no --web-dir, and run it again.");
  return status;
}

std::optional<int> Run::PrepareForms() {
  made_ = RunClock().Local(RunClock().Now());
  forms_.plain_text = options_.ascii;
  forms_.web_page = options_.html;
  forms_.utf8 = options_.utf8;
  forms_.sauce = options_.sauce;
  forms_.board = options_.board_name;
  forms_.year = made_.year;
  forms_.month = made_.month;
  forms_.day = made_.day;
  if (options_.logo.empty()) return std::nullopt;
  // The art is a file of the DATA directory, read as USERS.DAT is: with the
  // board's rights, through the directory the run opened, a link followed
  // only where the board's owner or root made it.  Whoever writes
  // TALLIX.CFG thus shows callers nothing the board could not read.
  constexpr size_t kMaxArt = 64 * 1024;
  std::string art;
  Handle handle = kNoHandle;
  DosError number = fs_.OpenExisting(options_.logo, Links::kFollow, &handle);
  char block[4096];
  while (number == kOk && art.size() <= kMaxArt) {
    size_t done = 0;
    number = fs_.Read(handle, block, sizeof block, &done);
    if (number != kOk || done == 0) break;
    art.append(block, done);
  }
  if (handle != kNoHandle) {
    DosError closed = fs_.Close(handle);
    if (number == kOk) number = closed;
  }
  if (number == kInterrupted) return AbortRun(RunError{kInterrupted, 0});
  std::string why;
  if (number != kOk) {
    why = number == kAccessDenied ? fs_.Refusal() : std::string();
    if (why.empty()) why = OpenFailureWords(number);
  } else if (art.size() > kMaxArt) {
    why = "the art is longer than " + std::to_string(kMaxArt / 1024) +
          " kB: a logo of rows 1 to 4 is far shorter";
  } else if (LogoRefusal refusal = ReadLogo(art, &logo_)) {
    why = refusal.Words();
  }
  if (why.empty()) {
    forms_.logo = &logo_;
    return std::nullopt;
  }
  const std::string path = PathOf(options_.logo.c_str());
  RunError error =
      Show({"", "Logo not taken, bulletin not written..", path + ": " + why});
  if (error) return AbortRun(error);
  int status = number != kOk ? ExitStatusOf(number) : kExitUsage;
  context_.console.WriteLine(
      "tallix: status " + std::to_string(status) + ", " + path +
      (number != kOk ? " cannot be read. Let the board's user read it"
                     : " is not a logo tallix takes. Correct the art as the line above "
                       "says (check it with tallix --show)") +
      ", or give no --logo, and run it again.");
  return status;
}

int Run::ShowBulletin() {
  // The bulletin is read as a run reads USERS.DAT: through the directory,
  // with the board's rights, a link followed only where the board's owner or
  // root made it.
  Handle handle = kNoHandle;
  DosError number = fs_.OpenDirectory(data_path_);
  if (number == kOk) number = fs_.OpenExisting("NMB-TLIX.ANS", Links::kFollow, &handle);
  bool utf8 = number == kOk && context_.report_takes_utf8 != nullptr &&
              context_.report_takes_utf8();
  // The board's user may write the bulletin: only what a bulletin is made
  // of reaches the sysop's terminal (show_filter.h).
  ShowFilter filter(utf8);
  char block[4096];
  while (number == kOk) {
    size_t done = 0;
    number = fs_.Read(handle, block, sizeof block, &done);
    if (number != kOk || done == 0) break;
    // A board shows a display file up to its Ctrl-Z: what follows (the
    // SAUCE record of --sauce) is for art viewers.
    std::string_view shown(block, done);
    bool end = shown.find(kEndOfFile) != std::string_view::npos;
    if (end) shown = shown.substr(0, shown.find(kEndOfFile));
    context_.report.Write(filter.Take(shown));
    if (end) break;
    if (context_.interrupt.Pending()) number = kInterrupted;
  }
  if (handle != kNoHandle) (void)fs_.Close(handle);
  if (handle != kNoHandle && number != kInterrupted) {
    // The bulletin ends in its own colours and without a line end, as on a
    // caller's screen: the terminal gets its own back.
    context_.report.Write("\x1b[0m\r\n");
  }
  if (number == kInterrupted) {
    context_.console.WriteLine("^C");
    return kExitInterrupted;
  }
  if (number != kOk) {
    context_.console.WriteLine(PathOf("NMB-TLIX.ANS") + ": " + OpenFailureWords(number));
    return ExitStatusOf(number);
  }
  return kExitOk;
}

std::optional<int> Run::LoadBoardConfig() {
  std::string text;
  bool found = false;
  DosError number = ReadBoardConfig(fs_, &text, &found);
  if (number == kInterrupted) return AbortRun(RunError{kInterrupted, 0});
  BoardConfigProblem problem;
  if (number) {
    std::string why = number == kAccessDenied ? fs_.Refusal() : std::string();
    problem.what = "cannot be read: " + (why.empty() ? OpenFailureWords(number) : why);
  } else if (found) {
    problem = ParseBoardConfig(text, &config_);
  }
  if (problem) {
    const std::string path = PathOf(kBoardConfigName);
    std::string line = problem.line > 0 ? "line " + std::to_string(problem.line) : "";
    RunError error =
        Show({"", "TALLIX.CFG not taken, bulletin not written..",
              path + (line.empty() ? "" : " " + line) + ": " + problem.what});
    if (error) return AbortRun(error);
    // A file that cannot be read ends with the number of its failure, as
    // USERS.DAT's open check does; one that is read but wrong is a usage
    // error.
    int status = number ? ExitStatusOf(number) : kExitUsage;
    context_.console.WriteLine(
        "tallix: status " + std::to_string(status) + ", " + path +
        (number
             ? " cannot be read. Let the board's user read it, or remove it"
             : " is not a configuration tallix takes. Correct " +
                   (line.empty() ? "the file" : line) + " or remove it; its keys are " +
                   BoardKeys() + ", each as key = value (see tallix --help)") +
        ", and run it again.");
    return status;
  }
  // The command line goes over the file; it was read whole before.
  if (found) options_ = ParseArgs(args_, config_.options).options;
  return std::nullopt;
}

int Run::ShowSettings() {
  if (DosError number = fs_.OpenDirectory(data_path_)) {
    context_.console.WriteLine(PathOf("") + ": " + OpenFailureWords(number));
    return ExitStatusOf(number);
  }
  if (std::optional<int> status = LoadBoardConfig()) return *status;
  std::string text = "The settings of a run of " + data_path_ + ":\n";
  for (const OptionRow& row : OptionTable()) {
    if (!row.per_board) continue;
    std::string whence = "default";
    for (const BoardConfig::Set& set : config_.set)
      if (set.row == &row)
        whence = PathOf(kBoardConfigName) + " line " + std::to_string(set.line);
    if (std::find(given_.begin(), given_.end(), &row) != given_.end())
      whence = "command line";
    std::string line = "  " + std::string(row.key) + " = " + ShownOption(row, options_);
    line.resize(std::max<size_t>(line.size() + 2, 40), ' ');
    text += line + "(" + whence + ")\n";
  }
  context_.report.Write(text);
  return kExitOk;
}

std::string Run::Tries() {
  int64_t seconds = (fs_.Now() - started_) / 1000;
  std::string text =
      std::to_string(attempts_) + (attempts_ == 1 ? " attempt in " : " attempts in ");
  if (seconds >= 60) text += std::to_string(seconds / 60) + " min ";
  return text + std::to_string(seconds % 60) + " s";
}

RunError Run::ShowOwnReading() {
  return Show({"USERS.DAT kept changing: " + Tries() + ", none read one version of it.",
               "The bulletin is made from the last attempt's own reading: ranking and",
               "totals from the same records.  For one of a quiet file, run tallix when",
               "the board is idle, or give it longer with --retry-minutes N."});
}

int Run::GiveUp(Seen seen) {
  // The copy of a reading that no bulletin shows is no use to anybody; a
  // TOP.TMP that no attempt made is yesterday's, which matches the bulletin.
  if (made_scratch_) (void)fs_.Remove("TOP.TMP");
  if (seen == Seen::kGone) return OpenFailed(kFileNotFound);
  const char* why = seen == Seen::kLocked ? ", a writer's lock kept it from being read."
                                          : ", none read it whole.";
  RunError error =
      Show({"USERS.DAT kept changing, bulletin not written..", Tries() + why,
            "Yesterday's bulletin stays.  Run tallix when the board is idle, or",
            "give it longer with --retry-minutes N."});
  if (error) return AbortRun(error);
  Advise(kExitUserFileChanging, false, PathOf("USERS.DAT"));
  return kExitUserFileChanging;
}

RunError Run::WaitForQuiet(int attempts, int64_t deadline) {
  int64_t pause = std::min<int64_t>(int64_t{kFirstPauseMs} << std::min(attempts - 1, 5),
                                    kLongestPauseMs);
  int64_t now = fs_.Now();
  int64_t end = std::min(now + pause, deadline);
  int64_t quiet_since = now;
  FileStamp last = LookAtUserFile();
  while (now < end) {
    fs_.Pause(static_cast<int>(std::min<int64_t>(kLookMs, end - now)));
    if (context_.interrupt.Pending()) return RunError{kInterrupted, 0};
    now = fs_.Now();
    FileStamp seen = LookAtUserFile();
    if (!seen.SameVersion(last)) {
      last = seen;
      quiet_since = now;
    } else if (now - quiet_since >= kQuietMs) {
      break;
    }
  }
  return RunError{};
}

std::optional<int> Run::Attempts() {
  started_ = fs_.Now();
  int minutes =
      options_.retry_minutes >= 0 ? options_.retry_minutes : kDefaultRetryMinutes;
  const int64_t deadline = started_ + int64_t{minutes} * 60000;
  const Clock* periods_clock = nullptr;
  if (options_.periods)
    periods_clock = context_.clock != nullptr ? context_.clock : &HostClock();
  for (attempts_ = 1;; ++attempts_) {
    bool last = fs_.Now() >= deadline;
    state_ =
        std::make_unique<RunState>(fs_, context_.record_block, options_, forms_,
                                   periods_clock, web_fs_ != nullptr ? *web_fs_ : fs_);
    state_->user_file.LockWhenOpened(kWriterLockWaitMs);
    Attempted attempted = Attempt(last);
    if (attempted.exit_status) return attempted.exit_status;
    if (attempted.seen == Seen::kOneVersion) return std::nullopt;
    // Figures from two versions of USERS.DAT would be wrong: start over on
    // the new one.  Only the handles matter now, and a close gives its
    // handle back even when it fails: the next attempt opens both anew.
    state_->Discard();
    (void)state_->user_file.Close();
    (void)state_->scratch_file.Close();
    AttemptSeen none;
    none.last = last;
    if (Decide(none) == Verdict::kGiveUp) return GiveUp(attempted.seen);
    const char* line = attempted.seen == Seen::kLocked
                           ? "USERS.DAT stayed locked by a writer, starting over.."
                       : attempted.seen == Seen::kGone
                           ? "USERS.DAT was gone a moment, starting over.."
                           : "USERS.DAT changed during the run, starting over..";
    if (RunError error = Show({line})) return AbortRun(error);
    if (RunError error = WaitForQuiet(attempts_, deadline)) return AbortRun(error);
    if (RunError error = Show({"...Checking"})) return AbortRun(error);
  }
}

int Run::Main() {
  // An argument that begins with '-' is an option, never a DATA directory.
  ParsedArgs parsed = ParseArgs(args_);
  options_ = parsed.options;
  data_path_ = options_.data_dir;
  if (!data_path_.empty() &&
      context_.separators.find(data_path_.back()) == std::string_view::npos)
    data_path_ += context_.separators.front();
  // Looking at the bulletin is no run: no transcript, no file written.
  if (parsed.problem == ArgsProblem::kNone && options_.show) return ShowBulletin();
  given_ = parsed.given;
  if (parsed.problem == ArgsProblem::kNone && options_.settings) return ShowSettings();

  context_.console.ClearScreen();
  if (RunError error = Show({kBanner, ""})) return AbortRun(error);
  if (parsed.problem != ArgsProblem::kNone) return Usage(parsed);

  if (RunError error = Show({"...Checking"})) return AbortRun(error);
  if (std::optional<int> status = TakeDirectory()) return *status;
  if (std::optional<int> status = LoadBoardConfig()) return *status;
  if (std::optional<int> status = PrepareForms()) return *status;
  if (std::optional<int> status = OpenWebDirectory()) return *status;
  forms_.web = web_fs_.get();
  // The pages go to the web directory instead of DATA.
  if (web_fs_ != nullptr) forms_.web_page = false;

  if (std::optional<int> status = Attempts()) return *status;

  if (RunError error = WritePeriods()) return AbortRun(error);
  if (RunError error = Show({"Closing Files"})) return AbortRun(error);
  phase_ = Phase::kClose;
  // The bulletin goes in place first, and no file of an option holds it
  // back: one that cannot be written keeps yesterday's, and is reported
  // once the bulletin is in place.  A run that fails before leaves
  // yesterday's of every file.
  state_->writer.KeepCopy(nullptr);
  if (RunError error = state_->companions.Seal(state_->writer, state_->bulletin.size()))
    return AbortRun(error);
  if (RunError error = state_->writer.Close()) return AbortRun(error);

  // The new bulletin is in place: the run is done, interrupted or not.
  bulletin_placed_ = true;
  context_.console.WriteLine("Done..  Written NMB-TLIX.ANS in specified path!");
  if (RunError error = PlaceOthers()) return NotAllWritten(error);
  if (no_periods_) return NoPeriods();
  if (state_->periods != nullptr) return Finished();
  if (RunError error = WriteJson()) return NotAllWritten(error);
  if (RunError error = CloseRunFiles()) return NotAllWritten(error);
  return kExitOk;
}

int Run::NotAllWritten(RunError error) {
  if (state_->periods != nullptr) state_->periods->Discard();
  if (error.number != kInterrupted)
    context_.console.WriteLine(
        "Companions and other lists not all written, yesterday's kept where not..");
  return AbortRun(error);
}

RunError Run::WritePeriods() {
  PeriodRun* periods = state_->periods.get();
  if (periods == nullptr) return RunError{};
  if (periods->damaged()) {
    // The callers keep their all-time bulletin; the snapshot keeps its
    // bytes for the sysop to look at.
    return Show({"TALLIX.PER is damaged, period bulletins not written..",
                 PathOf("TALLIX.PER") + ": " + periods->DamageText() +
                     " (kept as it is; move it aside to start the periods anew)"});
  }
  if (periods->failed()) return RunError{};  // said once the bulletin is in place
  for (const std::string& note : periods->Notes()) {
    if (RunError error = Show({note})) return error;
  }
  if (RunError error = Show({"Writeing period ansis"})) return error;
  phase_ = Phase::kPeriodBulletins;
  return periods->WriteBulletins();
}

int Run::NoPeriods() {
  context_.console.WriteLine("USERS.DAT kept changing, period bulletins not written..");
  context_.console.WriteLine(
      "No pass read it whole for them: yesterday's and TALLIX.PER stay.");
  Advise(kExitUserFileChanging, false, PathOf("USERS.DAT"));
  return kExitUserFileChanging;
}

int Run::Finished() {
  PeriodRun& periods = *state_->periods;
  if (periods.damaged()) {
    Advise(kExitSnapshotDamaged, false, PathOf("TALLIX.PER"));
    return kExitSnapshotDamaged;
  }
  phase_ = Phase::kPeriodClose;
  if (!periods.failed()) {
    if (RunError error = WriteJson()) return AbortRun(error);
  }
  if (RunError error = periods.Commit(state_->RunFiles())) return AbortRun(error);
  if (periods.failed()) {
    // Reported in the phase where it arose; what is not in place keeps
    // yesterday's, the snapshot too.
    switch (periods.failed_at()) {
      case PeriodRun::Stage::kPass:
        phase_ = Phase::kSumTotals;
        break;
      case PeriodRun::Stage::kBulletins:
        phase_ = Phase::kPeriodBulletins;
        break;
      default:
        break;
    }
    context_.console.WriteLine(
        "Period bulletins not all written, TALLIX.PER kept as it was..");
    return AbortRun(periods.failure());
  }
  context_.console.WriteLine("Done..  Written " + periods.Written() +
                             " in specified path!");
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

int RunTallix(const std::vector<std::string>& args, RunContext& host) {
  return Run(args, host).Main();
}

}  // namespace tallix
