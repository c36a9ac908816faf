// The box of board totals at the foot of the bulletin, from the totals pass.
#ifndef TALLIX_BULLETIN_TOTALS_BOX_H_
#define TALLIX_BULLETIN_TOTALS_BOX_H_

#include "bulletin/bulletin_writer.h"
#include "userdata/run_error.h"
#include "userdata/totals_pass.h"

namespace tallix {

// The five lines of the box; the last one has no line end.
//
//   " .--^- ---- ------------ ---------- --- -^- ------------- ------------ ----- -'"
//   " | " ESC "[0;37m TOTAL UPLOADED BYTES: 2259561710      TOTAL DOWNLOADED BYTES: ..."
RunError WriteTotalsBox(BulletinWriter& writer, const Totals& totals);

}  // namespace tallix

#endif  // TALLIX_BULLETIN_TOTALS_BOX_H_
