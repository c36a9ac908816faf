#include "driver/period_run.h"

#include "bulletin/bulletin.h"
#include "bulletin/header.h"
#include "bulletin/period_subject.h"

namespace tallix {
namespace {

std::string Fitted(std::string subject) {
  if (subject.size() > kMaxSubjectInLine) subject.resize(kMaxSubjectInLine);
  return subject;
}

}  // namespace

PeriodRun::PeriodRun(FileSystem& fs, const Clock& clock, const Forms& forms)
    : clock_(clock),
      reader_(fs),
      writer_(fs),
      week_bulletin_(fs, FileId::kWeekBulletin, "NMB-TLXW.ANS", ListPeriod::kWeek, forms),
      month_bulletin_(fs, FileId::kMonthBulletin, "NMB-TLXM.ANS", ListPeriod::kMonth,
                      forms),
      last_month_bulletin_(fs, FileId::kLastMonthBulletin, "NMB-TLXL.ANS",
                           ListPeriod::kLastMonth, forms) {}

RunError PeriodRun::Keep(RunError error, Stage stage) {
  if (!error || error.number == kInterrupted) return error;
  if (!failed()) {
    failure_ = error;
    failed_at_ = stage;
  }
  Discard();
  return RunError{};
}

RunError PeriodRun::Begin(const FileStamp& users) {
  users_ = users;
  if (RunError error = reader_.Open(&found_, &damage_, &old_))
    return Keep(error, Stage::kPass);
  if (damaged()) return RunError{};
  plan_ = PlanPeriods(found_ ? &old_ : nullptr, clock_.Now(), clock_);
  return Keep(writer_.Create(users_), Stage::kPass);
}

RunError PeriodRun::Visit(uint64_t index, const UserRecord& record) {
  if (stopped()) return RunError{};
  visited_ = index + 1;
  UserState old;
  bool has_old = found_ && index < old_.states;
  if (has_old) {
    if (RunError error = reader_.Next(&old)) return Keep(error, Stage::kPass);
  }
  UserState next;
  if (RunError error =
          TallyRecord(plan_, record, has_old ? &old : nullptr, &week_, &month_, &next))
    return Keep(error, Stage::kPass);
  return Keep(writer_.Put(next), Stage::kPass);
}

RunError PeriodRun::EndPass() { return Keep(FinishPass(), Stage::kPass); }

RunError PeriodRun::FinishPass() {
  if (stopped()) return RunError{};
  if (found_) {
    // Records gone from USERS.DAT keep their starts while their periods
    // last; those that keep nothing at the end are dropped.
    uint64_t empty = 0;
    for (uint64_t index = visited_; index < old_.states; ++index) {
      UserState old;
      if (RunError error = reader_.Next(&old)) return error;
      UserState kept;
      if (!KeepGone(plan_, old, &kept)) {
        ++empty;
        continue;
      }
      for (; empty > 0; --empty) {
        UserState nothing;
        nothing.gone = true;
        if (RunError error = writer_.Put(nothing)) return error;
      }
      if (RunError error = writer_.Put(kept)) return error;
    }
    if (RunError error = reader_.Finish(&damage_)) return error;
  }
  if (damaged()) {
    writer_.Discard();
    return RunError{};
  }
  ListsOf(month_, &plan_.next.this_month);
  return writer_.Finish(plan_.next);
}

RunError PeriodRun::Write(Bulletin& bulletin, const std::string& subject, int64_t since,
                          const std::vector<ListedUser>& uploads,
                          const std::vector<ListedUser>& downloads,
                          const Totals& totals) {
  MadeList made;
  made.period = bulletin.period;
  made.has_since = true;
  made.since = since;
  made.name = bulletin.name;
  made.subject = subject;
  made.left = ListOf(kUploaders, uploads);
  made.right = ListOf(kDownloaders, downloads);
  bulletin.writer.KeepCopy(&bulletin.bytes);
  if (RunError error =
          WriteBulletin(bulletin.writer, bulletin.name, &users_, subject, made.left,
                        made.right, totals, bulletin.companions.forms().logo))
    return error;
  bulletin.writer.KeepCopy(nullptr);
  made.bytes = bulletin.bytes;
  made_.push_back(made);
  if (!bulletin.companions.any()) return RunError{};
  return bulletin.companions.Write(bulletin.name, bulletin.bytes, subject, users_,
                                   bulletin.writer);
}

RunError PeriodRun::WriteBulletins() { return Keep(WriteAll(), Stage::kBulletins); }

RunError PeriodRun::WriteAll() {
  if (stopped()) return RunError{};
  const SnapshotHeader& next = plan_.next;
  if (RunError error =
          Write(week_bulletin_,
                Fitted(WeekSubject(clock_.Local(next.week_start), next.week_first)),
                next.week_start, week_.uploads.Listed(), week_.downloads.Listed(),
                week_.totals))
    return error;
  const MonthList& month = next.this_month;
  if (RunError error = Write(month_bulletin_,
                             Fitted(MonthSubject(month.year, month.month,
                                                 clock_.Local(month.start), month.first)),
                             month.start, month.uploads, month.downloads, month.totals))
    return error;
  const MonthList& last = next.last_month;
  if (!last.present) return RunError{};
  return Write(
      last_month_bulletin_,
      Fitted(MonthSubject(last.year, last.month, clock_.Local(last.start), last.first)),
      last.start, last.uploads, last.downloads, last.totals);
}

RunError PeriodRun::Commit(const std::vector<BulletinWriter*>& last) {
  return Keep(PutInPlace(last), Stage::kCommit);
}

RunError PeriodRun::PutInPlace(const std::vector<BulletinWriter*>& last) {
  if (stopped()) return RunError{};
  for (Bulletin* bulletin : {&week_bulletin_, &month_bulletin_, &last_month_bulletin_}) {
    if (!bulletin->writer.is_open()) continue;
    if (bulletin->companions.any()) {
      if (RunError error = bulletin->companions.Close()) return error;
    }
    if (RunError error = bulletin->writer.Close()) return error;
  }
  for (BulletinWriter* file : last) {
    if (!file->is_open()) continue;
    if (RunError error = file->Close()) return error;
  }
  return writer_.Commit();
}

void PeriodRun::Discard() {
  made_.clear();
  for (Bulletin* bulletin : {&week_bulletin_, &month_bulletin_, &last_month_bulletin_}) {
    bulletin->writer.Discard();
    bulletin->companions.Discard();
  }
  writer_.Discard();
}

std::vector<std::string> PeriodRun::Notes() const {
  if (stopped()) return {};
  if (plan_.first_run)
    return {"No TALLIX.PER yet: this week and this month start now, " +
            MomentText(clock_.Local(plan_.next.last_run))};
  if (plan_.clock_back)
    return {"The clock stands before the last run, " +
            MomentText(clock_.Local(old_.last_run)) +
            ": the periods are kept as they were.."};
  return {};
}

std::string PeriodRun::Written() const {
  std::string names = "NMB-TLXW.ANS, NMB-TLXM.ANS";
  if (plan_.next.last_month.present) names += ", NMB-TLXL.ANS";
  return names + " and TALLIX.PER";
}

}  // namespace tallix
