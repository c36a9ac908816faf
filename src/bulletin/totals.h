// The totals over every record of USERS.DAT, excluded users too, and the box
// that shows them at the foot of the bulletin.
#ifndef TALLIX_BULLETIN_TOTALS_H_
#define TALLIX_BULLETIN_TOTALS_H_

#include <cstdint>
#include <string>

#include "bulletin/bulletin_writer.h"
#include "userdata/record_file.h"
#include "userdata/run_error.h"

namespace tallix {

// The whole-number sums are 64-bit, so a board past 2^31 calls or messages
// shows the true figure.
struct Totals {
  double uploaded_bytes = 0;
  double downloaded_bytes = 0;
  int64_t uploaded_files = 0;
  int64_t downloaded_files = 0;
  int64_t calls = 0;
  int64_t messages = 0;
};

// Opens USERS.DAT again and adds every record's six fields.  The byte sums
// fault as the FPU would: 205 on overflow, 207 on an invalid sum.
Error SumTotals(RecordFile& user_file, const std::string& user_path, UserRecord* buffer,
                Totals* totals);

// The five lines of the box; the last one has no line end.
Error WriteTotalsBox(BulletinWriter& writer, const Totals& totals);

}  // namespace tallix

#endif  // TALLIX_BULLETIN_TOTALS_H_
