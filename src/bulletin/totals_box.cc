/*
 * Prints board totals already summed elsewhere as three lines of label and value pairs between two
 * borders. WriteTotalsBox turns the numbers into text first, then walks a layout table and lets
 * WriteField place each pair; the first failed write ends the box and is returned.
 */
#include "bulletin/totals_box.h"

#include <string_view>

#include "bulletin/number_text.h"

namespace tallix {
namespace {

// A label, then a value left-aligned in a field of `width`.
RunError WriteField(BulletinWriter& writer, std::string_view label,
                    const NumberText& value, int width) {
  if (RunError error = writer.WriteText(label)) return error;
  if (RunError error = writer.WriteText(value)) return error;
  // The pad depends on the value's length alone: 7611 in a field of 15 gets 11 spaces. A value
  // wider than its field is not cut and moves the rest of the line right.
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

RunError WriteTotalsBox(BulletinWriter& writer, const Totals& totals) {
  static constexpr BoxLine kLines[] = {
      {" | \x1b[0;37m", " TOTAL UPLOADED BYTES: ", 15, " TOTAL DOWNLOADED BYTES: ", 13},
      {"\x1b[34m | \x1b[0;37m", " TOTAL UPLOADED FILES: ", 15,
       " TOTAL DOWNLOADED FILES: ", 13},
      {"\x1b[34m |\x1b[37m", "  TOTAL CALLS: ", 24, " TOTAL MESS: ", 22},
  };
  // Row i belongs to kLines[i], so a new line needs an entry in both arrays and a higher loop
  // bound.
  const NumberText values[][2] = {
      {BytesText(totals.uploaded_bytes), BytesText(totals.downloaded_bytes)},
      {IntText(totals.uploaded_files), IntText(totals.downloaded_files)},
      {IntText(totals.calls), IntText(totals.messages)},
  };

  if (RunError error = writer.WriteText(" .--^- ---- ------------ ---------- --- -^- "
                                        "------------- ------------ ----- -'"))
    return error;
  if (RunError error = writer.EndLine()) return error;
  for (int i = 0; i < 3; ++i) {
    const BoxLine& line = kLines[i];
    if (RunError error = writer.WriteText(line.lead)) return error;
    if (RunError error =
            WriteField(writer, line.first_label, values[i][0], line.first_width))
      return error;
    if (RunError error =
            WriteField(writer, line.second_label, values[i][1], line.second_width))
      return error;
    if (RunError error = writer.EndLine()) return error;
  }
  return writer.WriteText(
      " \x1b[34m`---- ---- ------------ -------- - --- ----------------- ------------ "
      "----- -");
}

}  // namespace tallix
