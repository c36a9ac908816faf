#include "bulletin/ranking_rows.h"

#include <algorithm>

#include "bulletin/number_text.h"

namespace tallix {
namespace {

// Each half of a row is 34 columns: the handle from the half's first
// column, the count ending in its last, at least one space between them.
constexpr int64_t kHalfWidth = 34;

// The handle in a field of 33 - L columns, one space, then the count text
// of L bytes: 34 - N - L spaces after a handle of N bytes.  A name of up to
// 20 and a count of up to 9 thus get the bytes they always had (the name
// padded to 20, two spaces, the count right-aligned in 12).  A handle with
// no room for itself is cut from its end; the count never is, since every
// digit of it is exact.  With no user, an empty name and an empty count: 34
// spaces.
RunError WriteHalf(BulletinWriter& writer, const RankedList& list, int rank) {
  size_t at = static_cast<size_t>(rank - 1);
  bool present = at < list.users.size();
  double value = present ? list.users[at].value : 0;
  bool bytes = list.kind == ValueKind::kBytes;
  std::string name = present ? ShownName(list.users[at].name) : "";
  NumberText count = !present ? NumberText()
                     : bytes  ? BytesText(value)
                              : IntText(static_cast<int64_t>(value));
  int64_t name_field = kHalfWidth - 1 - static_cast<int64_t>(count.size());
  if (static_cast<int64_t>(name.size()) > name_field)
    name.resize(static_cast<size_t>(std::max<int64_t>(name_field, 0)));
  if (RunError error = writer.WriteText(name)) return error;
  if (RunError error = writer.PadTo(name_field, static_cast<int64_t>(name.size())))
    return error;
  if (RunError error = writer.WriteChar(' ')) return error;
  // The count measured above and the count written are the same text.
  if (!present) return RunError{};
  return bytes ? writer.WriteBytes(value) : writer.WriteInt(static_cast<int64_t>(value));
}

// The rank and the bar before the first half.
RunError WriteLeadIn(BulletinWriter& writer, int rank) {
  if (RunError error = writer.WriteText("\x1b[37m  ")) return error;
  if (rank < 10) {
    if (RunError error = writer.WriteChar('0')) return error;
  }
  if (RunError error = writer.WriteInt(rank)) return error;
  return writer.WriteText("\x1b[0;34m|\x1b[0;37m ");
}

constexpr std::string_view kMiddleBar = " \x1b[0;34m|\x1b[0;37m ";
constexpr std::string_view kRightBar = " \x1b[0;34m|";

}  // namespace

std::string ShownName(std::string_view name) {
  std::string shown(name);
  for (char& c : shown) {
    if (static_cast<unsigned char>(c) < 32 || c == 127) c = '?';
  }
  return shown;
}

RunError WriteListedRows(BulletinWriter& writer, const RankedList& left,
                         const RankedList& right) {
  for (int rank = 1; rank <= kRankingRows; ++rank) {
    if (RunError error = WriteLeadIn(writer, rank)) return error;
    if (RunError error = WriteHalf(writer, left, rank)) return error;
    if (RunError error = writer.WriteText(kMiddleBar)) return error;
    if (RunError error = WriteHalf(writer, right, rank)) return error;
    if (RunError error = writer.WriteText(kRightBar)) return error;
    if (RunError error = writer.EndLine()) return error;
  }
  return RunError{};
}

}  // namespace tallix
