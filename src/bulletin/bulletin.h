// One bulletin from lists already made: the header naming its subject, the
// ten rows and the totals box, the same screen as the all-time bulletin.
// The period bulletins are written through it.
#ifndef TALLIX_BULLETIN_BULLETIN_H_
#define TALLIX_BULLETIN_BULLETIN_H_

#include <string>
#include <string_view>
#include <vector>

#include "bulletin/bulletin_writer.h"
#include "userdata/period_snapshot.h"
#include "userdata/run_error.h"
#include "userdata/totals_pass.h"

namespace tallix {

// Creates `path` through `writer` (made anew, no more readable than the file
// of `like`, where given) and writes the whole bulletin; the writer's Close
// puts it in place.
RunError WriteBulletin(BulletinWriter& writer, const std::string& path,
                       const FileStamp* like, std::string_view subject,
                       const std::vector<ListedUser>& uploads,
                       const std::vector<ListedUser>& downloads, const Totals& totals);

}  // namespace tallix

#endif  // TALLIX_BULLETIN_BULLETIN_H_
