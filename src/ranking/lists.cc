/*
 * Looks up one figure for a list, either in a user record or in a period's totals, as a double so
 * that byte counts and plain counts are handled alike. ValueOf goes by the field's offset and
 * FigureIn by its slot, so a field needs both set correctly. Counters::Of takes the same six
 * figures from a record and adds the digest of its name.
 */
#include "ranking/lists.h"

#include <utility>

namespace tallix {

RankedList ListOf(const RankedField& kind, std::vector<ListedUser> users) {
  return RankedList{kind.title, kind.kind, std::move(users)};
}

double ValueOf(const RankedField& field, const UserRecord& record) {
  if (field.kind == ValueKind::kBytes) return record.DoubleAt(field.offset);
  return record.Int32At(field.offset);
}

double FigureIn(const RankedField& field, const Totals& figures) {
  switch (field.slot) {
    case 0:
      return figures.uploaded_bytes;
    case 1:
      return figures.downloaded_bytes;
    case 2:
      return static_cast<double>(figures.calls);
    case 3:
      return static_cast<double>(figures.messages);
    case 4:
      return static_cast<double>(figures.uploaded_files);
    // Slot 5, the last of the table, ends here.
    default:
      return static_cast<double>(figures.downloaded_files);
  }
}

uint64_t NameDigest(std::string_view name) {
  uint64_t hash = 14695981039346656037ull;
  auto add = [&hash](unsigned char c) { hash = (hash ^ c) * 1099511628211ull; };
  add(static_cast<unsigned char>(name.size()));
  for (char c : name) add(static_cast<unsigned char>(c));
  return hash;
}

Counters Counters::Of(const UserRecord& record) {
  Counters c;
  c.name = NameDigest(record.Name());
  c.uploaded_bytes = record.UploadedBytes();
  c.downloaded_bytes = record.DownloadedBytes();
  c.uploaded_files = record.UploadedFiles();
  c.downloaded_files = record.DownloadedFiles();
  c.calls = record.Calls();
  c.messages = record.MessagesPosted();
  return c;
}

}  // namespace tallix
