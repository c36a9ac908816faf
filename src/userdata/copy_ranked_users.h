// The copy pass: TOP.TMP gets every record of USERS.DAT whose ExcludeFlag is
// 0, byte for byte and in file order.  A record's position in TOP.TMP,
// counted from 1, is what the ranking tables store of it.
#ifndef TALLIX_USERDATA_COPY_RANKED_USERS_H_
#define TALLIX_USERDATA_COPY_RANKED_USERS_H_

#include <string>

#include "userdata/record_digest.h"
#include "userdata/record_file.h"
#include "userdata/run_error.h"
#include "userdata/totals_pass.h"

namespace tallix {

// What the copy pass read of USERS.DAT.  The totals of the same records go
// with it, so that a bulletin can take every figure from this one reading
// even when the file changes after it.
struct Reading {
  FileStamp began;  // the version the pass began on
  bool began_known = false;
  FileStamp ended;  // as the pass ended, before the file was let go
  RecordDigest digest;
  Totals totals;
  // The first fault of those sums: the totals pass would meet it too, and
  // reports it in its own phase.
  RunError totals_fault;

  // Whether nothing about the file changed while the pass read it.
  bool Still() const { return ended.SameVersion(began); }
};

// Where a run keeps more users out than those with the flag, or makes more
// lists than the bytes ones: asked of each record read whether it is
// ranked (copied to TOP.TMP), in file order.
class CopyPicker {
 public:
  virtual ~CopyPicker() = default;
  virtual bool Ranks(const UserRecord& record) = 0;
};

// `user_file` is open at record 0, and `user_stamp` is its stamp.  Creates
// `scratch_name` in `scratch_file`, no more open to others than the user
// file, copies, and closes both files (the user file first).
// `reading->began` is the user file's stamp as the copy begins: making
// TOP.TMP anew changes the user file's status where TOP.TMP was another name
// of it, and only what changes after this counts as a new version.  The
// first record is read before the end is tested, so an empty user file
// gives 100.  The digest and the totals take every record read.  Whatever
// ends the pass, TOP.TMP holds every record copied before it: each block's
// records are written before the next block is read.  `picker`, where
// given, decides in place of the flag.
RunError CopyRankedUsers(RecordFile& user_file, RecordFile& scratch_file,
                         const std::string& scratch_name, const FileStamp& user_stamp,
                         Reading* reading, CopyPicker* picker = nullptr);

}  // namespace tallix

#endif  // TALLIX_USERDATA_COPY_RANKED_USERS_H_
