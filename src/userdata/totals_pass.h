// The totals pass: a second full pass over USERS.DAT that adds six fields of
// every record, excluded users too, for the box at the foot of the bulletin.
#ifndef TALLIX_USERDATA_TOTALS_PASS_H_
#define TALLIX_USERDATA_TOTALS_PASS_H_

#include <cstdint>
#include <string>

#include "userdata/record_digest.h"
#include "userdata/record_file.h"
#include "userdata/run_error.h"
#include "userdata/user_record.h"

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

// Adds one record's six fields; the byte sums fault as the FPU would.
RunError AddToTotals(const UserRecord& record, Totals* totals);

// Something else to do with each record of the totals pass, after its
// fields are added: the period figures of --periods.
class RecordVisitor {
 public:
  virtual ~RecordVisitor() = default;
  // `index` counts the records from 0.
  virtual RunError Visit(uint64_t index, const UserRecord& record) = 0;
};

// Opens USERS.DAT again and adds every record's six fields, where the
// record lies in the block read; `digest` takes every record read.  The
// byte sums fault as the FPU would: 205 on overflow, 207 on an invalid sum.
// With `began`, the file's stamp as the pass begins, taken where the size
// of the pass is asked: the version that the pass read, when the stamp
// after it is the same.
RunError SumTotals(RecordFile& user_file, const std::string& user_path, Totals* totals,
                   RecordDigest* digest, RecordVisitor* visitor = nullptr,
                   FileStamp* began = nullptr);

}  // namespace tallix

#endif  // TALLIX_USERDATA_TOTALS_PASS_H_
