#include "driver/period_run.h"

#include "bulletin/bulletin.h"
#include "bulletin/header.h"
#include "bulletin/period_subject.h"

namespace tallix {
namespace {

std::string Fitted(std::string subject) {
  if (subject.size() > kMaxSubject) subject.resize(kMaxSubject);
  return subject;
}

}  // namespace

PeriodRun::PeriodRun(FileSystem& fs, const Clock& clock)
    : fs_(fs),
      clock_(clock),
      reader_(fs),
      writer_(fs),
      week_writer_(fs, FileId::kWeekBulletin),
      month_writer_(fs, FileId::kMonthBulletin),
      last_month_writer_(fs, FileId::kLastMonthBulletin) {}

Error PeriodRun::Begin(const FileStamp& users) {
  users_ = users;
  if (Error error = reader_.Open(&found_, &damage_, &old_)) return error;
  if (damaged()) return Error{};
  plan_ = PlanPeriods(found_ ? &old_ : nullptr, clock_.Now(), clock_);
  return writer_.Create(users_);
}

Error PeriodRun::Visit(uint64_t index, const UserRecord& record) {
  if (damaged()) return Error{};
  visited_ = index + 1;
  UserState old;
  bool has_old = found_ && index < old_.states;
  if (has_old) {
    if (Error error = reader_.Next(&old)) return error;
  }
  UserState next;
  if (Error error =
          TallyRecord(plan_, record, has_old ? &old : nullptr, &week_, &month_, &next))
    return error;
  return writer_.Put(next);
}

Error PeriodRun::EndPass() {
  if (found_ && !damaged()) {
    // Records gone from USERS.DAT keep their starts while their periods
    // last; those that keep nothing at the end are dropped.
    uint64_t empty = 0;
    for (uint64_t index = visited_; index < old_.states; ++index) {
      UserState old;
      if (Error error = reader_.Next(&old)) return error;
      UserState kept;
      if (!KeepGone(plan_, old, &kept)) {
        ++empty;
        continue;
      }
      for (; empty > 0; --empty) {
        UserState nothing;
        nothing.gone = true;
        if (Error error = writer_.Put(nothing)) return error;
      }
      if (Error error = writer_.Put(kept)) return error;
    }
    if (Error error = reader_.Finish(&damage_)) return error;
  }
  if (damaged()) {
    writer_.Discard();
    return Error{};
  }
  ListsOf(month_, &plan_.next.this_month);
  return writer_.Finish(plan_.next);
}

Error PeriodRun::WriteBulletins() {
  if (damaged()) return Error{};
  const SnapshotHeader& next = plan_.next;
  std::vector<ListedUser> week_uploads = week_.uploads.Listed();
  std::vector<ListedUser> week_downloads = week_.downloads.Listed();
  if (Error error = WriteBulletin(
          week_writer_, "NMB-TLXW.ANS", &users_,
          Fitted(WeekSubject(clock_.Local(next.week_start), next.week_first)),
          week_uploads, week_downloads, week_.totals))
    return error;
  const MonthList& month = next.this_month;
  if (Error error =
          WriteBulletin(month_writer_, "NMB-TLXM.ANS", &users_,
                        Fitted(MonthSubject(month.year, month.month,
                                            clock_.Local(month.start), month.first)),
                        month.uploads, month.downloads, month.totals))
    return error;
  const MonthList& last = next.last_month;
  if (!last.present) return Error{};
  return WriteBulletin(
      last_month_writer_, "NMB-TLXL.ANS", &users_,
      Fitted(MonthSubject(last.year, last.month, clock_.Local(last.start), last.first)),
      last.uploads, last.downloads, last.totals);
}

Error PeriodRun::Commit() {
  if (damaged()) return Error{};
  for (BulletinWriter* writer : {&week_writer_, &month_writer_, &last_month_writer_}) {
    if (!writer->is_open()) continue;
    if (Error error = writer->Close()) return error;
  }
  return writer_.Commit();
}

void PeriodRun::Discard() {
  week_writer_.Discard();
  month_writer_.Discard();
  last_month_writer_.Discard();
  writer_.Discard();
}

std::vector<std::string> PeriodRun::Notes() const {
  if (damaged()) return {};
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
