#include "ranking/lists.h"

#include <utility>

namespace tallix {

RankedList ListOf(const RankedField& kind, std::vector<ListedUser> users) {
  return RankedList{kind.title, kind.kind, std::move(users)};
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
