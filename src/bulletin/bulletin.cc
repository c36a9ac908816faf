/*
 * Writes one whole bulletin in screen order and stops at the first error; it neither closes nor
 * discards the writer, so the caller must do one or the other afterwards.
 */
#include "bulletin/bulletin.h"

#include "bulletin/header.h"
#include "bulletin/ranking_rows.h"
#include "bulletin/totals_box.h"

namespace tallix {

RunError WriteBulletin(BulletinWriter& writer, const std::string& path,
                       const FileStamp* like, std::string_view subject,
                       const std::vector<ListedUser>& uploads,
                       const std::vector<ListedUser>& downloads, const Totals& totals) {
  // A null `like` puts no limit on the new file's permissions.
  if (RunError error = like != nullptr ? writer.Create(path, *like) : writer.Create(path))
    return error;
  for (int i = 0; i < kHeaderChunks; ++i) {
    if (RunError error = writer.WriteText(HeaderChunk(i, subject))) return error;
    if (RunError error = writer.EndLine()) return error;
  }
  if (RunError error = WriteListedRows(writer, uploads, downloads)) return error;
  return WriteTotalsBox(writer, totals);
}

}  // namespace tallix
