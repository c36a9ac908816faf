/*
 * Finds the table row of a file code, and turns a bulletin's code into the codes of its plain
 * text, web page, UTF-8 copy and web directory page. The companions come from arithmetic on the
 * `FileId` numbers, so renumbering that enum changes the results here. A code outside the period
 * and other-kind ranges is treated as the all-time bulletin.
 */
#include "userdata/run_location.h"

namespace tallix {
namespace {

const FileEntry kFiles[] = {
#include "userdata/file_table.inc"
};

// The other kinds' bulletins take three codes each from kKindBulletins on;
// their UTF-8 copies and pages one each, in the same order.
unsigned KindBulletinIndex(FileId bulletin) {
  // The callers' month bulletin, 22, gives (22 - 16) / 3 = 2.
  return (static_cast<unsigned>(bulletin) -
          static_cast<unsigned>(FileId::kKindBulletins)) /
         3;
}

bool OfAnotherKind(FileId bulletin) {
  return bulletin >= FileId::kKindBulletins && bulletin < FileId::kUtf8Copy;
}

}  // namespace

const FileEntry& FileEntryOf(unsigned code) {
  for (const FileEntry& entry : kFiles)
    if (static_cast<unsigned>(entry.id) == code) return entry;
  // The header promises the row of USERS.DAT here, so it must stay first in the table.
  return kFiles[0];
}

const FileEntry& FileEntryOf(FileId file) {
  return FileEntryOf(static_cast<unsigned>(file));
}

// The period bulletins' companions follow them in pairs: the week's (7)
// has 10 and 11, the month's 12 and 13, last month's 14 and 15.
FileId PlainTextFileOf(FileId bulletin) {
  unsigned code = static_cast<unsigned>(bulletin);
  if (OfAnotherKind(bulletin)) return static_cast<FileId>(code + 1);
  if (code < static_cast<unsigned>(FileId::kWeekBulletin) ||
      code > static_cast<unsigned>(FileId::kLastMonthBulletin))
    return FileId::kPlainText;
  // The month's bulletin, 8, gives 10 + 2 * (8 - 7) = 12.
  return static_cast<FileId>(static_cast<unsigned>(FileId::kWeekPlainText) +
                             2 * (code - static_cast<unsigned>(FileId::kWeekBulletin)));
}

FileId WebPageFileOf(FileId bulletin) {
  if (PlainTextFileOf(bulletin) == FileId::kPlainText) return FileId::kWebPage;
  // A page's code directly follows its plain text's, in pairs and triples alike: 16 gives 17, then
  // 18.
  return static_cast<FileId>(static_cast<unsigned>(PlainTextFileOf(bulletin)) + 1);
}

FileId Utf8CopyFileOf(FileId bulletin) {
  unsigned code = static_cast<unsigned>(bulletin);
  if (OfAnotherKind(bulletin))
    return static_cast<FileId>(static_cast<unsigned>(FileId::kKindUtf8Copies) +
                               KindBulletinIndex(bulletin));
  if (code < static_cast<unsigned>(FileId::kWeekBulletin) ||
      code > static_cast<unsigned>(FileId::kLastMonthBulletin))
    return FileId::kUtf8Copy;
  return static_cast<FileId>(static_cast<unsigned>(FileId::kWeekUtf8Copy) + code -
                             static_cast<unsigned>(FileId::kWeekBulletin));
}

FileId WebDirPageFileOf(FileId bulletin) {
  if (OfAnotherKind(bulletin))
    return static_cast<FileId>(static_cast<unsigned>(FileId::kKindPages) +
                               KindBulletinIndex(bulletin));
  // Copies 40 to 43 and pages 46 to 49 share one order, so the week's 41 becomes 47.
  return static_cast<FileId>(static_cast<unsigned>(Utf8CopyFileOf(bulletin)) +
                             static_cast<unsigned>(FileId::kAllTimePage) -
                             static_cast<unsigned>(FileId::kUtf8Copy));
}

bool InWebDirectory(FileId file) {
  // Codes 51 to 58, the other kinds' UTF-8 copies, fall between the two ranges; any code added
  // after the pages would count as in the web directory.
  return (file >= FileId::kWebIndex && file <= FileId::kWebJson) ||
         file >= FileId::kKindPages;
}

}  // namespace tallix
