#include "userdata/totals_pass.h"

#include "platform/float_ops.h"

namespace tallix {
namespace {

// The byte counts go in as raw bits: a signalling NaN among them must fault,
// and on 32-bit x86 it would arrive quieted if it came back from a call as a
// double.
RunError Add(double* sum, uint64_t bits) {
  return MakeRunError(AddToSum(sum, bits), FileId::kNone, Op::kAdd);
}

}  // namespace

RunError AddToTotals(const UserRecord& record, Totals* totals) {
  if (RunError error = Add(&totals->uploaded_bytes, record.UploadedBytesBits()))
    return error;
  if (RunError error = Add(&totals->downloaded_bytes, record.DownloadedBytesBits()))
    return error;
  totals->uploaded_files += record.UploadedFiles();
  totals->downloaded_files += record.DownloadedFiles();
  totals->calls += record.Calls();
  totals->messages += record.MessagesPosted();
  return RunError{};
}

RunError SumTotals(RecordFile& user_file, const std::string& user_path, Totals* totals,
                   RecordDigest* digest, RecordVisitor* visitor, FileStamp* began) {
  if (RunError error = user_file.OpenExisting(user_path)) return error;
  if (RunError error = began != nullptr ? user_file.Stamp(began) : user_file.StartPass())
    return error;
  bool at_end = false;
  for (uint64_t index = 0; !at_end;) {
    const UserRecord* records;
    size_t count;
    if (RunError error = user_file.ReadRecords(&records, &count)) return error;
    digest->Add(records, count);
    for (size_t i = 0; i < count; ++i, ++index) {
      if (RunError error = AddToTotals(records[i], totals)) return error;
      if (visitor != nullptr) {
        if (RunError error = visitor->Visit(index, records[i])) return error;
      }
    }
    if (RunError error = user_file.AtEnd(&at_end)) return error;
  }
  return RunError{};
}

}  // namespace tallix
