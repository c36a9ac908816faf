/*
 * Turns lists of users into the bytes of a user file and reduces such bytes, or output text, to
 * what a test compares. Board joins one record per user through RecordOf and RecordBytes. Ranked
 * then filters whole records from that result, while Visible works on text alone.
 */
#include "testing/board.h"

namespace tallix {

UserRecord RecordOf(const BoardUser& user, int number) {
  UserRecord record;
  record.SetName(user.name);
  record.SetDoubleAt(UserRecord::kUploadedBytes, user.uploaded);
  record.SetDoubleAt(UserRecord::kDownloadedBytes, user.downloaded);
  record.SetInt32At(UserRecord::kCalls, user.calls);
  record.SetInt32At(UserRecord::kUploadedFiles, user.uploaded_files);
  record.SetInt32At(UserRecord::kDownloadedFiles, user.downloaded_files);
  record.SetInt32At(UserRecord::kMessagesPosted, user.messages);
  record.bytes[UserRecord::kExcludeFlag] = user.exclude;
  // Only the low byte is kept, so user 256 is marked 0.
  record.bytes[kRecordSize - 1] = static_cast<unsigned char>(number);
  return record;
}

std::string RecordBytes(const UserRecord& record) {
  return std::string(reinterpret_cast<const char*>(record.bytes.data()), kRecordSize);
}

std::string Board(const std::vector<BoardUser>& users) {
  std::string file;
  int number = 0;
  for (const BoardUser& user : users) file += RecordBytes(RecordOf(user, ++number));
  return file;
}

std::string Ranked(const std::string& users) {
  std::string ranked;
  // The bound skips a partial record at the end.
  for (size_t at = 0; at + kRecordSize <= users.size(); at += kRecordSize)
    if (users[at + UserRecord::kExcludeFlag] == 0) ranked.append(users, at, kRecordSize);
  return ranked;
}

std::string Visible(const std::string& text) {
  std::string shown;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\x1b' || i + 1 >= text.size() || text[i + 1] != '[') {
      shown += text[i];
      continue;
    }
    // Scans over digits and semicolons; unless an m follows them, the escape character is shown
    // and the rest is handled as ordinary text.
    size_t end = i + 2;
    while (end < text.size() &&
           ((text[end] >= '0' && text[end] <= '9') || text[end] == ';'))
      ++end;
    if (end < text.size() && text[end] == 'm') {
      i = end;  // a colour sequence: not shown
    } else {
      shown += text[i];
    }
  }
  return shown;
}

}  // namespace tallix
