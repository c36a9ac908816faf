// The period lists of a run with --periods: TALLIX.PER read beside USERS.DAT
// in the totals pass and its successor written beside it, then the week's,
// the month's and last month's bulletins, put in place after the all-time
// one, and the new snapshot last of all.  A run that fails at any point
// leaves the snapshot as it was, so the next run makes the same periods.
//
// The all-time bulletin is never held back by the periods' files: a failure
// of theirs (but an interruption) is kept, the period work stops there and
// drops what is not in place, and the run reports it once NMB-TLIX.ANS is
// in place.
#ifndef TALLIX_DRIVER_PERIOD_RUN_H_
#define TALLIX_DRIVER_PERIOD_RUN_H_

#include <cstdint>
#include <string>
#include <vector>

#include "bulletin/bulletin_writer.h"
#include "bulletin/companions.h"
#include "platform/clock.h"
#include "platform/file_system.h"
#include "ranking/period_snapshot.h"
#include "ranking/periods.h"
#include "userdata/run_error.h"
#include "userdata/totals_pass.h"

namespace tallix {

class PeriodRun : public RecordVisitor {
 public:
  // `forms`: what each bulletin wears and is made into (companions.h).
  PeriodRun(FileSystem& fs, const Clock& clock, const Forms& forms);

  // Before the totals pass: reads the snapshot's header and plans the
  // periods; the new snapshot gets the permissions of `users` (USERS.DAT).
  RunError Begin(const FileStamp& users);
  RunError Visit(uint64_t index, const UserRecord& record) override;
  // After the totals pass: the rest of the old snapshot checked, the new
  // one finished.
  RunError EndPass();
  // The period bulletins and their companions, written under temporary
  // names.
  RunError WriteBulletins();
  // Puts the bulletins in place, each after its companions, then each of
  // `last` that is open (files made of all of them), then the snapshot.
  RunError Commit(const std::vector<BulletinWriter*>& last = {});
  // Drops whatever is not in place yet.
  void Discard();

  // What the console says of this run's periods, before the bulletins.
  std::vector<std::string> Notes() const;
  // The names written, for the final line: "NMB-TLXW.ANS, NMB-TLXM.ANS and
  // TALLIX.PER".
  std::string Written() const;

  bool damaged() const { return damage_ != SnapshotDamage::kNone; }
  // Where the period work failed, and with what.
  enum class Stage { kNone, kPass, kBulletins, kCommit };
  bool failed() const { return failure_.number != kOk; }
  const RunError& failure() const { return failure_; }
  Stage failed_at() const { return failed_at_; }
  std::string DamageText() const { return DamageWords(damage_, reader_.version()); }
  // The bulletins written, in the order written.
  const std::vector<MadeList>& Made() const { return made_; }

 private:
  // Keeps the first failure of the period work and drops what is not in
  // place; passes an interruption on.
  RunError Keep(RunError error, Stage stage);
  bool stopped() const { return damaged() || failed(); }

  const Clock& clock_;
  RunError failure_;
  Stage failed_at_ = Stage::kNone;
  SnapshotReader reader_;
  SnapshotWriter writer_;
  bool found_ = false;
  SnapshotDamage damage_ = SnapshotDamage::kNone;
  SnapshotHeader old_;
  PeriodPlan plan_;
  FileStamp users_;
  uint64_t visited_ = 0;  // records of USERS.DAT
  PeriodTally week_;
  PeriodTally month_;
  // One period bulletin: its writer, its companions and the bytes they are
  // made of.
  struct Bulletin {
    Bulletin(FileSystem& fs, FileId file, const char* name, ListPeriod period,
             const Forms& forms)
        : name(name),
          period(period),
          writer(fs, file),
          companions(fs, forms, file, ListKind::kBytes, period) {}
    const char* name;
    ListPeriod period;
    BulletinWriter writer;
    Companions companions;
    std::string bytes;
  };
  RunError FinishPass();
  RunError WriteAll();
  RunError PutInPlace(const std::vector<BulletinWriter*>& last);
  RunError Write(Bulletin& bulletin, const std::string& subject, int64_t since,
                 const std::vector<ListedUser>& uploads,
                 const std::vector<ListedUser>& downloads, const Totals& totals);

  std::vector<MadeList> made_;
  Bulletin week_bulletin_;
  Bulletin month_bulletin_;
  Bulletin last_month_bulletin_;
};

}  // namespace tallix

#endif  // TALLIX_DRIVER_PERIOD_RUN_H_
