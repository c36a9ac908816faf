// One bulletin from its subject, its two lists and its totals: the header
// naming the subject over the lists' titles, the ten rows and the totals
// box.  Every bulletin is made of these three writes: the all-time one in
// its phases (the header as the run begins to write, the rows once its
// lists are fetched from TOP.TMP, the box after the totals pass), a period
// bulletin at once through WriteBulletin.  Their companions are made from
// the bytes written, whichever bulletin they are (companions.h).
#ifndef TALLIX_BULLETIN_BULLETIN_H_
#define TALLIX_BULLETIN_BULLETIN_H_

#include <string>
#include <string_view>

#include "bulletin/bulletin_writer.h"
#include "bulletin/header.h"
#include "bulletin/ranking_rows.h"
#include "bulletin/totals_box.h"
#include "ranking/lists.h"
#include "userdata/run_error.h"
#include "userdata/totals_pass.h"

namespace tallix {

// Creates `path` through `writer` (made anew, no more readable than the file
// of `like`, where given) and writes the whole bulletin; the writer's Close
// puts it in place.  `heading` says what the lists rank (header.h).
RunError WriteBulletin(BulletinWriter& writer, const std::string& path,
                       const FileStamp* like, std::string_view subject,
                       const RankedList& left, const RankedList& right,
                       const Totals& totals, std::string_view heading = kBytesHeading,
                       const Logo* logo = nullptr);

}  // namespace tallix

#endif  // TALLIX_BULLETIN_BULLETIN_H_
