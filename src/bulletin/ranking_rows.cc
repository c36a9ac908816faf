#include "bulletin/ranking_rows.h"

#include <algorithm>

#include "bulletin/number_text.h"

namespace tallix {
namespace {

// Each half of a row is 34 columns: the handle from the half's first
// column, the count ending in its last, at least one space between them.
constexpr int64_t kHalfWidth = 34;

static_assert(RankTable::kKept >= kRankingRows, "a table keeps a user for every row");

// Reads the record at `position` (from 1), on its own.
RunError Fetch(RecordFile& scratch_file, uint32_t position, const UserRecord** user) {
  if (RunError error = scratch_file.SeekRecord(uint64_t{position} - 1)) return error;
  return scratch_file.ReadRecord(user);
}

// The handle in a field of 33 - L columns, one space, then the count text
// of L bytes: 34 - N - L spaces after a handle of N bytes.  A name of up to
// 20 and a count of up to 9 thus get the bytes they always had (the name
// padded to 20, two spaces, the count right-aligned in 12).  A handle with
// no room for itself is cut from its end; the count never is, since every
// digit of it is exact.  With no user, an empty name and an empty count: 34
// spaces.
RunError WriteHalf(BulletinWriter& writer, bool present, std::string_view handle,
                   double bytes) {
  std::string name = present ? ShownName(handle) : "";
  NumberText count = present ? BytesText(bytes) : NumberText();
  int64_t name_field = kHalfWidth - 1 - static_cast<int64_t>(count.size());
  if (static_cast<int64_t>(name.size()) > name_field)
    name.resize(static_cast<size_t>(std::max<int64_t>(name_field, 0)));
  if (RunError error = writer.WriteText(name)) return error;
  if (RunError error = writer.PadTo(name_field, static_cast<int64_t>(name.size())))
    return error;
  if (RunError error = writer.WriteChar(' ')) return error;
  // The count measured above and the count written are the same text.
  return present ? writer.WriteBytes(bytes) : RunError{};
}

RunError WriteHalf(BulletinWriter& writer, const UserRecord* user, size_t key_offset) {
  return user != nullptr
             ? WriteHalf(writer, true, user->Name(), user->DoubleAt(key_offset))
             : WriteHalf(writer, false, "", 0);
}

RunError WriteHalf(BulletinWriter& writer, const std::vector<ListedUser>& list,
                   int rank) {
  size_t at = static_cast<size_t>(rank - 1);
  return at < list.size() ? WriteHalf(writer, true, list[at].name, list[at].bytes)
                          : WriteHalf(writer, false, "", 0);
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

RunError WriteRankingRows(BulletinWriter& writer, RecordFile& scratch_file,
                          const std::string& scratch_path, const RankTable& upload_table,
                          const RankTable& download_table, uint64_t active_count) {
  for (int rank = 1; rank <= kRankingRows; ++rank) {
    // Each row starts from a freshly opened file.
    if (RunError error = scratch_file.OpenExisting(scratch_path)) return error;

    // Past the ranked users a half is left empty and nothing is fetched.
    bool ranked = static_cast<uint64_t>(rank) <= active_count;
    const UserRecord* user = nullptr;
    if (ranked) {
      if (RunError error = Fetch(scratch_file, upload_table.Position(rank), &user))
        return error;
    }
    if (RunError error = WriteLeadIn(writer, rank)) return error;
    if (RunError error = WriteHalf(writer, user, UserRecord::kUploadedBytes))
      return error;
    if (RunError error = writer.WriteText(kMiddleBar)) return error;
    if (ranked) {
      if (RunError error = Fetch(scratch_file, download_table.Position(rank), &user))
        return error;
    }
    if (RunError error = WriteHalf(writer, user, UserRecord::kDownloadedBytes))
      return error;
    if (RunError error = writer.WriteText(kRightBar)) return error;
    if (RunError error = writer.EndLine()) return error;
  }
  return RunError{};
}

RunError WriteListedRows(BulletinWriter& writer, const std::vector<ListedUser>& uploads,
                         const std::vector<ListedUser>& downloads) {
  for (int rank = 1; rank <= kRankingRows; ++rank) {
    if (RunError error = WriteLeadIn(writer, rank)) return error;
    if (RunError error = WriteHalf(writer, uploads, rank)) return error;
    if (RunError error = writer.WriteText(kMiddleBar)) return error;
    if (RunError error = WriteHalf(writer, downloads, rank)) return error;
    if (RunError error = writer.WriteText(kRightBar)) return error;
    if (RunError error = writer.EndLine()) return error;
  }
  return RunError{};
}

}  // namespace tallix
