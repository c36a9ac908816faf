// The copy pass: TOP.TMP gets every record of USERS.DAT whose ExcludeFlag is
// 0, byte for byte and in file order.  A record's position in TOP.TMP,
// counted from 1, is what the ranking tables store of it.
#ifndef TALLIX_USERDATA_COPY_RANKED_USERS_H_
#define TALLIX_USERDATA_COPY_RANKED_USERS_H_

#include <string>

#include "userdata/record_digest.h"
#include "userdata/record_file.h"
#include "userdata/run_error.h"

namespace tallix {

// `user_file` is open at record 0, and `user_stamp` is its stamp.  Creates
// `scratch_name` in `scratch_file`, no more open to others than the user
// file, copies, and closes both files (the user file first).  `*version` is
// the user file's stamp as the copy begins: making TOP.TMP anew changes the
// user file's status where TOP.TMP was another name of it, and only what
// changes after this counts as a new version.  The first record is read
// before the end is tested, so an empty user file gives 100.  `digest` takes
// every record read.  Whatever ends the pass, TOP.TMP holds every record
// copied before it: each block's records are written before the next block
// is read.
Error CopyRankedUsers(RecordFile& user_file, RecordFile& scratch_file,
                      const std::string& scratch_name, const FileStamp& user_stamp,
                      FileStamp* version, RecordDigest* digest);

}  // namespace tallix

#endif  // TALLIX_USERDATA_COPY_RANKED_USERS_H_
