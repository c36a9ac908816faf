/*
 * Carries the period work through one run in stages: Begin opens the old snapshot and fixes the
 * plan, Visit takes each user record, EndPass completes the new snapshot, WriteBulletins makes the
 * lists and Commit puts them in place. The later stages all work from the plan and tallies left by
 * the earlier ones, so the order is fixed. Errors pass through Keep, and once a failure is kept or
 * damage is found, the remaining stages return success without doing anything.
 */
#include "driver/period_run.h"

#include "bulletin/header.h"
#include "bulletin/period_subject.h"

namespace tallix {
namespace {

std::string Fitted(std::string subject) {
  if (subject.size() > kMaxSubjectInLine) subject.resize(kMaxSubjectInLine);
  return subject;
}

}  // namespace

PeriodRun::PeriodRun(FileSystem& fs, const Clock& clock, const Options& options,
                     const Forms& forms)
    : clock_(clock), kept_out_(options.exclude), reader_(fs), writer_(fs) {
  // This nesting also sets the order in which bulletins are written, put in place and named in the
  // final line.
  for (const BulletinKind* kind : KindsAsked(options))
    for (ListPeriod period :
         {ListPeriod::kWeek, ListPeriod::kMonth, ListPeriod::kLastMonth})
      bulletins_.push_back(std::make_unique<KindBulletin>(fs, *kind, period, forms));
}

RunError PeriodRun::Keep(RunError error, Stage stage) {
  // An interruption goes back unrecorded and with nothing discarded here, so dropping the
  // temporaries is left to the caller.
  if (!error || error.number == kInterrupted) return error;
  if (!failed()) {
    failure_ = error;
    failed_at_ = stage;
  }
  Discard();
  // The caller sees success and carries on; the failure is found through failed() and failure().
  return RunError{};
}

RunError PeriodRun::Begin(const FileStamp& users) {
  users_ = users;
  if (RunError error = reader_.Open(&found_, &damage_, &old_))
    return Keep(error, Stage::kPass);
  // Damage is not an error: it stays in damage_, and stopped() then turns the later stages into
  // no-ops.
  if (damaged()) return RunError{};
  plan_ = PlanPeriods(found_ ? &old_ : nullptr, clock_.Now(), clock_);
  return Keep(writer_.Create(users_), Stage::kPass);
}

RunError PeriodRun::Visit(uint64_t index, const UserRecord& record) {
  if (stopped()) return RunError{};
  visited_ = index + 1;
  UserState old;
  // Old states are read in sequence, one per visit, so records must arrive in index order from 0
  // for each to meet its own state.
  bool has_old = found_ && index < old_.states;
  if (has_old) {
    if (RunError error = reader_.Next(&old)) return Keep(error, Stage::kPass);
  }
  UserState next;
  // A kept-out user is tallied with the flag false, not skipped, so the new snapshot still holds
  // one state per record.
  if (RunError error = TallyRecord(plan_, record, !kept_out_(record),
                                   has_old ? &old : nullptr, &week_, &month_, &next))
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
      // Empty states are written only once a kept one follows, which holds that one at its old
      // index. With visited_ 5 and old states 5 to 7 of which only 6 is kept, one placeholder goes
      // out for 5, then 6, and 7 is dropped.
      for (; empty > 0; --empty) {
        UserState nothing;
        nothing.gone = true;
        if (RunError error = writer_.Put(nothing)) return error;
      }
      if (RunError error = writer_.Put(kept)) return error;
    }
    if (RunError error = reader_.Finish(&damage_)) return error;
  }
  // Checked again because Finish can report damage only now, after the states were used.
  if (damaged()) {
    writer_.Discard();
    return RunError{};
  }
  // The month's lists must be in the plan before the snapshot is finished; WriteAll takes them
  // from there too.
  ListsOf(month_, &plan_.next.this_month);
  return writer_.Finish(plan_.next);
}

RunError PeriodRun::WriteBulletins() { return Keep(WriteAll(), Stage::kBulletins); }

RunError PeriodRun::WriteAll() {
  if (stopped()) return RunError{};
  const SnapshotHeader& next = plan_.next;
  std::vector<ListedUser> week[kRankedFields];
  for (size_t slot = 0; slot < kRankedFields; ++slot)
    week[slot] = week_.tables[slot].Listed();
  const std::string week_subject =
      Fitted(WeekSubject(clock_.Local(next.week_start), next.week_first));
  for (const std::unique_ptr<KindBulletin>& bulletin : bulletins_) {
    if (bulletin->period() == ListPeriod::kWeek) {
      if (RunError error =
              bulletin->Write(users_, week_subject, week, week_.totals, next.week_start))
        return error;
      made_.push_back(bulletin->made());
      continue;
    }
    const MonthList& month =
        bulletin->period() == ListPeriod::kMonth ? next.this_month : next.last_month;
    if (!month.present) continue;
    if (RunError error =
            bulletin->Write(users_,
                            Fitted(MonthSubject(month.year, month.month,
                                                clock_.Local(month.start), month.first)),
                            month.lists, month.totals, month.start))
      return error;
    made_.push_back(bulletin->made());
  }
  return RunError{};
}

RunError PeriodRun::Commit(const std::vector<BulletinWriter*>& last) {
  return Keep(PutInPlace(last), Stage::kCommit);
}

RunError PeriodRun::PutInPlace(const std::vector<BulletinWriter*>& last) {
  if (stopped()) return RunError{};
  for (const std::unique_ptr<KindBulletin>& bulletin : bulletins_) {
    // Bulletins already in place stay there when a later one fails.
    if (RunError error = bulletin->PutInPlace()) return error;
  }
  for (BulletinWriter* file : last) {
    if (!file->is_open()) continue;
    if (RunError error = file->Close()) return error;
  }
  return writer_.Commit();
}

void PeriodRun::Discard() {
  // After a failure Made() is empty, even if some bulletins had reached their places.
  made_.clear();
  for (const std::unique_ptr<KindBulletin>& bulletin : bulletins_) {
    bulletin->Discard();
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
  std::string names;
  for (const std::unique_ptr<KindBulletin>& bulletin : bulletins_) {
    // Matches WriteAll, which skips a last month that is not present.
    if (bulletin->period() == ListPeriod::kLastMonth && !plan_.next.last_month.present)
      continue;
    names += (names.empty() ? "" : ", ") + std::string(bulletin->name());
  }
  return names + " and TALLIX.PER";
}

}  // namespace tallix
