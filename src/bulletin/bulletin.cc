/*
 * Makes the whole bulletin in screen order, stopping at the first error; on success or failure,
 * closing or discarding the writer is left to the caller.
 */
#include "bulletin/bulletin.h"

namespace tallix {

RunError WriteBulletin(BulletinWriter& writer, const std::string& path,
                       const FileStamp* like, std::string_view subject,
                       const RankedList& left, const RankedList& right,
                       const Totals& totals, std::string_view heading, const Logo* logo) {
  // Without `like`, no permission limit is applied.
  if (RunError error = like != nullptr ? writer.Create(path, *like) : writer.Create(path))
    return error;
  if (RunError error = WriteHeader(writer, subject, left, right, heading, logo))
    return error;
  if (RunError error = WriteListedRows(writer, left, right)) return error;
  return WriteTotalsBox(writer, totals);
}

}  // namespace tallix
