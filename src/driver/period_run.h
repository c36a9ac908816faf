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
#include <memory>
#include <string>
#include <vector>

#include "bulletin/bulletin_writer.h"
#include "bulletin/companions.h"
#include "driver/bulletin_kinds.h"
#include "platform/clock.h"
#include "platform/file_system.h"
#include "ranking/kept_out.h"
#include "ranking/period_snapshot.h"
#include "ranking/periods.h"
#include "userdata/run_error.h"
#include "userdata/totals_pass.h"

namespace tallix {

class PeriodRun : public RecordVisitor {
 public:
  // The period bulletins of each kind `options` ask for, each wearing and
  // made into `forms` (companions.h); the users they keep out.
  PeriodRun(FileSystem& fs, const Clock& clock, const Options& options,
            const Forms& forms);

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
  // TALLIX.PER", with those of the other kinds asked for.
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
  KeptOut kept_out_;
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
  RunError FinishPass();
  RunError WriteAll();
  RunError PutInPlace(const std::vector<BulletinWriter*>& last);
  // Kind by kind, each the week's, the month's, last month's.
  std::vector<std::unique_ptr<KindBulletin>> bulletins_;
  std::vector<MadeList> made_;
};

}  // namespace tallix

#endif  // TALLIX_DRIVER_PERIOD_RUN_H_
