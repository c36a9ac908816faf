// Where in the run an error arose, as the run-time error report names it:
// the phase, the file and the operation, "PPPP:FFOO" in hexadecimal.
//
//   "Runtime error 101 at 0002:0204." is a full disk (101) while writing (04)
//   TOP.TMP (02) in the copy pass (0002).
//
// The passes below the driver know the file and the operation (a `RunError`'s
// `where`, run_error.h); the driver knows the phase (driver/phase.h) and adds
// it.
#ifndef TALLIX_USERDATA_RUN_LOCATION_H_
#define TALLIX_USERDATA_RUN_LOCATION_H_

#include <cstdint>

namespace tallix {

// The file an operation works on: the high byte of `RunError::where`.  Every
// file a run reads or writes has its own; their names are in the table of
// files below (locations.txt).
enum class FileId : uint8_t {
  kNone = 0,
  kUserFile = 1,
  kScratchFile = 2,
  kBulletin = 3,
  kPlainText = 4,  // NMB-TLIX.ASC, the bulletin's plain text
  kWebPage = 5,    // NMB-TLIX.HTM, its web page
  // With --periods: TALLIX.PER, NMB-TLXW.ANS, NMB-TLXM.ANS, NMB-TLXL.ANS,
  // and the companions of each of the three.
  kSnapshot = 6,
  kWeekBulletin = 7,
  kMonthBulletin = 8,
  kLastMonthBulletin = 9,
  kWeekPlainText = 10,
  kWeekWebPage = 11,
  kMonthPlainText = 12,
  kMonthWebPage = 13,
  kLastMonthPlainText = 14,
  kLastMonthWebPage = 15,
  // With --callers and --file-counts, three codes a bulletin from here on:
  // the bulletin, its plain text, its web page; NMB-TLCA.ANS (all time),
  // NMB-TLCW.ANS, NMB-TLCM.ANS and NMB-TLCL.ANS, then NMB-TLFA.ANS to
  // NMB-TLFL.ANS in the same order.
  kKindBulletins = 16,
  // With --utf8: the UTF-8 copy of each bytes bulletin, in the bulletins'
  // order.
  kUtf8Copy = 40,
  kWeekUtf8Copy = 41,
  kMonthUtf8Copy = 42,
  kLastMonthUtf8Copy = 43,
  kJson = 44,  // with --json: NMB-TLIX.JSN
  // With --web-dir, in that directory: index.html, each bytes bulletin's
  // page in the bulletins' order, tallix.json.
  kWebIndex = 45,
  kAllTimePage = 46,
  kWeekPage = 47,
  kMonthPage = 48,
  kLastMonthPage = 49,
  kWebJson = 50,
  // The UTF-8 copies of the other kinds' bulletins, in their order, then
  // their pages in the web directory.
  kKindUtf8Copies = 51,
  kKindPages = 59,
};

// The code of the bulletin of kind `kind` (0 callers, 1 file counts) and
// period `period` (0 all time, 1 week, 2 month, 3 last month).
constexpr FileId KindBulletinFile(unsigned kind, unsigned period) {
  return static_cast<FileId>(static_cast<unsigned>(FileId::kKindBulletins) +
                             3 * (4 * kind + period));
}

// A row of the table of files.
struct FileEntry {
  FileId id;
  const char* name;  // in the DATA directory: "NMB-TLXW.ASC"
  // What a short read of it (100) means, and what to do, where that is not
  // what the table of statuses says of USERS.DAT; empty otherwise.
  const char* short_meaning;
  const char* short_advice;
};

// The row of `file`; for kNone, or a code of no file, that of USERS.DAT,
// whose figures the arithmetic works on.
const FileEntry& FileEntryOf(FileId file);
// The same for the high byte of a `RunError::where`.
const FileEntry& FileEntryOf(unsigned code);
// The plain text's and the web page's codes of the bulletin `bulletin`.
FileId PlainTextFileOf(FileId bulletin);
FileId WebPageFileOf(FileId bulletin);
// The UTF-8 copy's code of the bulletin `bulletin`.
FileId Utf8CopyFileOf(FileId bulletin);
// The code of the bulletin's page in the web directory.
FileId WebDirPageFileOf(FileId bulletin);
// Whether `file` lies in the web directory rather than in DATA.
bool InWebDirectory(FileId file);

// The operation: the low byte of `RunError::where`.
enum class Op : uint8_t {
  kOpen = 1,
  kCreate = 2,
  kRead = 3,
  kWrite = 4,
  kSeek = 5,
  kSize = 6,
  kClose = 7,
  kCompare = 8,  // floating-point ordering comparison
  kAdd = 9,      // floating-point addition
  kLock = 10,    // a shared lock of the file (its failures never reach a report)
};

}  // namespace tallix

#endif  // TALLIX_USERDATA_RUN_LOCATION_H_
