/*
 * Adds up the user records and prints the sums as a framed box. SumTotals reads the file record by
 * record into the caller's buffer and lets AddRecord add each one to the Totals, which
 * WriteTotalsBox later turns into text. Each step returns an Error that tests true on failure, and
 * the first failure ends the work.
 */
#include "bulletin/totals.h"

#include <string_view>

#include "bulletin/number_text.h"
#include "platform/float_ops.h"

namespace tallix {
namespace {

// The byte counts go in as raw bits: a signalling NaN among them must fault,
// and on 32-bit x86 it would arrive quieted if it came back from a call as a
// double.
Error Add(double* sum, uint64_t bits) {
  // kNone, because a failed addition belongs to no file.
  return MakeError(CheckedAdd(sum, bits), FileId::kNone, Op::kAdd);
}

// The byte sums come first, uploads before downloads, so a fault there leaves the four counts
// without this record.
Error AddRecord(const UserRecord& record, Totals* totals) {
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

// A label, then a value left-aligned in a field of `width`.
Error WriteField(BulletinWriter& writer, std::string_view label, const NumberText& value,
                 int width) {
  if (Error error = writer.WriteText(label)) return error;
  if (Error error = writer.WriteText(value)) return error;
  return writer.PadTo(width, static_cast<int64_t>(value.size()));
}

struct BoxLine {
  std::string_view lead;
  std::string_view first_label;
  int first_width;
  std::string_view second_label;
  int second_width;
};

}  // namespace

Error SumTotals(RecordFile& user_file, const std::string& user_path, UserRecord* buffer,
                Totals* totals) {
  // The sums are added to what totals already holds, so the caller passes it zeroed. After an
  // error it may hold part of the file and is no total.
  if (Error error = user_file.OpenExisting(user_path)) return error;
  bool at_end = false;
  while (!at_end) {
    // The read comes before the first question about the end, so even an empty file gets one
    // ReadRecord, whose error is then returned.
    if (Error error = user_file.ReadRecord(buffer)) return error;
    if (Error error = AddRecord(*buffer, totals)) return error;
    if (Error error = user_file.AtEnd(&at_end)) return error;
  }
  return Error{};
}

Error WriteTotalsBox(BulletinWriter& writer, const Totals& totals) {
  // The widths leave out the colour sequences, which take no columns. The second label starts in
  // column 42 on all three lines: 3 + 23 + 15 = 41 columns precede it on the first two, 2 + 15 +
  // 24 = 41 on the third.
  static constexpr BoxLine kLines[] = {
      {" | \x1b[0;37m", " TOTAL UPLOADED BYTES: ", 15, " TOTAL DOWNLOADED BYTES: ", 13},
      {"\x1b[34m | \x1b[0;37m", " TOTAL UPLOADED FILES: ", 15,
       " TOTAL DOWNLOADED FILES: ", 13},
      {"\x1b[34m |\x1b[37m", "  TOTAL CALLS: ", 24, " TOTAL MESS: ", 22},
  };
  const NumberText values[][2] = {
      {BytesText(totals.uploaded_bytes), BytesText(totals.downloaded_bytes)},
      {IntText(totals.uploaded_files), IntText(totals.downloaded_files)},
      {IntText(totals.calls), IntText(totals.messages)},
  };

  if (Error error = writer.WriteText(" .--^- ---- ------------ ---------- --- -^- "
                                     "------------- ------------ ----- -'"))
    return error;
  if (Error error = writer.EndLine()) return error;
  for (int i = 0; i < 3; ++i) {
    const BoxLine& line = kLines[i];
    if (Error error = writer.WriteText(line.lead)) return error;
    if (Error error =
            WriteField(writer, line.first_label, values[i][0], line.first_width))
      return error;
    if (Error error =
            WriteField(writer, line.second_label, values[i][1], line.second_width))
      return error;
    if (Error error = writer.EndLine()) return error;
  }
  return writer.WriteText(
      " \x1b[34m`---- ---- ------------ -------- - --- ----------------- ------------ "
      "----- -");
}

}  // namespace tallix
