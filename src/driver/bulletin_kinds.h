// The kinds of bulletin a run makes, one row each: what the two halves
// rank, what the header calls them, and the file of each period.  A run
// makes the bytes bulletins always and another kind when it is asked for;
// with --periods, each kind made gets its week's, month's and last month's
// too.  A new kind is one more row.
#ifndef TALLIX_DRIVER_BULLETIN_KINDS_H_
#define TALLIX_DRIVER_BULLETIN_KINDS_H_

#include <string>
#include <string_view>
#include <vector>

#include "bulletin/bulletin_writer.h"
#include "bulletin/companions.h"
#include "bulletin/header.h"
#include "bulletin/list_names.h"
#include "driver/options.h"
#include "ranking/lists.h"
#include "userdata/run_location.h"

namespace tallix {

struct BulletinKind {
  ListKind kind;
  bool Options::*asked;      // nullptr: made by every run
  std::string_view heading;  // of row 6, before the subject (header.h)
  const RankedField* left;
  const RankedField* right;
  // By ListPeriod: all time, week, month, last month.
  const char* names[4];
  FileId files[4];
};

inline const BulletinKind kBulletinKinds[] = {
    {ListKind::kBytes,
     nullptr,
     kBytesHeading,
     &kUploaders,
     &kDownloaders,
     {"NMB-TLIX.ANS", "NMB-TLXW.ANS", "NMB-TLXM.ANS", "NMB-TLXL.ANS"},
     {FileId::kBulletin, FileId::kWeekBulletin, FileId::kMonthBulletin,
      FileId::kLastMonthBulletin}},
    {ListKind::kCallers,
     &Options::callers,
     "top callers & posters",
     &kCallers,
     &kPosters,
     {"NMB-TLCA.ANS", "NMB-TLCW.ANS", "NMB-TLCM.ANS", "NMB-TLCL.ANS"},
     {KindBulletinFile(0, 0), KindBulletinFile(0, 1), KindBulletinFile(0, 2),
      KindBulletinFile(0, 3)}},
    {ListKind::kFileCounts,
     &Options::file_counts,
     "most files up & down",
     &kFilesUp,
     &kFilesDown,
     {"NMB-TLFA.ANS", "NMB-TLFW.ANS", "NMB-TLFM.ANS", "NMB-TLFL.ANS"},
     {KindBulletinFile(1, 0), KindBulletinFile(1, 1), KindBulletinFile(1, 2),
      KindBulletinFile(1, 3)}},
};

// The kinds `options` ask for, the bytes first.
inline std::vector<const BulletinKind*> KindsAsked(const Options& options) {
  std::vector<const BulletinKind*> kinds;
  for (const BulletinKind& kind : kBulletinKinds)
    if (kind.asked == nullptr || options.*(kind.asked)) kinds.push_back(&kind);
  return kinds;
}

// Whether `options` ask for any kind besides the bytes.
inline bool CountKindsAsked(const Options& options) {
  return KindsAsked(options).size() > 1;
}

// One bulletin of a kind and a period besides the all-time bytes one, which
// is written in the run's phases: the one way each is written, its
// companions with it, and put in place.
class KindBulletin {
 public:
  KindBulletin(FileSystem& fs, const BulletinKind& kind, ListPeriod period,
               const Forms& forms);

  // Writes the bulletin from `lists` (by the fields' slots) and `totals`,
  // then its forms, each under a temporary name, no more readable than
  // `users` (USERS.DAT).  `since`: when its period began.
  RunError Write(const FileStamp& users, const std::string& subject,
                 const std::vector<ListedUser>* lists, const Totals& totals,
                 int64_t since = 0);
  // The companions in place, then the bulletin; nothing when not written.
  RunError PutInPlace();
  void Discard();

  const BulletinKind& kind() const { return kind_; }
  ListPeriod period() const { return period_; }
  const char* name() const { return name_; }
  // The bulletin written, as the forms of the whole run take it.
  const MadeList& made() const { return made_; }

 private:
  const BulletinKind& kind_;
  ListPeriod period_;
  const char* name_;
  BulletinWriter writer_;
  Companions companions_;
  MadeList made_;  // its lists, and the bytes the companions are made of
};

}  // namespace tallix

#endif  // TALLIX_DRIVER_BULLETIN_KINDS_H_
