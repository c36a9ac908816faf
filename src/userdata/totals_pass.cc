#include "userdata/totals_pass.h"

#include "platform/float_ops.h"

namespace tallix {
namespace {

// The byte counts go in as raw bits: a signalling NaN among them must fault,
// and on 32-bit x86 it would arrive quieted if it came back from a call as a
// double.
Error Add(double* sum, uint64_t bits) {
  return MakeError(CheckedAdd(sum, bits), FileId::kNone, Op::kAdd);
}

}  // namespace

Error AddToTotals(const UserRecord& record, Totals* totals) {
  if (Error error = Add(&totals->uploaded_bytes, record.UploadedBytesBits()))
    return error;
  if (Error error = Add(&totals->downloaded_bytes, record.DownloadedBytesBits()))
    return error;
  totals->uploaded_files += record.UploadedFiles();
  totals->downloaded_files += record.DownloadedFiles();
  totals->calls += record.Calls();
  totals->messages += record.MessagesPosted();
  return Error{};
}

Error SumTotals(RecordFile& user_file, const std::string& user_path, Totals* totals,
                RecordDigest* digest, RecordVisitor* visitor) {
  if (Error error = user_file.OpenExisting(user_path)) return error;
  bool at_end = false;
  for (uint64_t index = 0; !at_end; ++index) {
    const UserRecord* record;
    if (Error error = user_file.ReadRecord(&record)) return error;
    digest->Add(*record);
    if (Error error = AddToTotals(*record, totals)) return error;
    if (visitor != nullptr) {
      if (Error error = visitor->Visit(index, *record)) return error;
    }
    if (Error error = user_file.AtEnd(&at_end)) return error;
  }
  return Error{};
}

}  // namespace tallix
