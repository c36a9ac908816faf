// The bulletin's first twelve lines: the screen set-up, the logo picture on
// screen rows 1 to 7, and the column titles and rule of rows 8 and 9.  The
// same on every run but for the subject of row 6, which names what the lists
// are of:
//
//    top uploaders & downloaders of the board                            v1.0   |
//    top uploaders & downloaders of december 2026                        v1.0   |
#ifndef TALLIX_BULLETIN_HEADER_H_
#define TALLIX_BULLETIN_HEADER_H_

#include <string>
#include <string_view>

#include "bulletin/bulletin_writer.h"
#include "ranking/lists.h"
#include "userdata/run_error.h"

namespace tallix {

struct Logo;  // logo.h

inline constexpr int kHeaderChunks = 12;

// The words of row 6 before the subject, which say what the lists rank; a
// heading no longer than the bytes bulletins' keeps every line of the
// header within 79 bytes, whatever the subject.
inline constexpr std::string_view kBytesHeading = "top uploaders & downloaders";

// The subject of the all-time lists.
inline constexpr std::string_view kBoardSubject = "of the board";
// The longest subject: it starts in column 31 and ends a column before the
// "v1.0" of column 72, so the cursor still moves forward to it.
inline constexpr size_t kMaxSubject = 40;
// The longest subject that also keeps its line of the header, chunk 7,
// within the 79 bytes that every line of the header has: a viewer that reads
// the header a line at a time meets no longer one than it always has.
inline constexpr size_t kMaxSubjectInLine = 32;

// The longest title of a list: the left one ends before the middle bar.
inline constexpr size_t kMaxTitle = 34;

// Chunk i (from 0) of the header, without its line end.  `subject` is shown
// as given: it holds no control byte and at most kMaxSubject bytes.  The
// titles of the two lists stand over their halves of the rows, each at most
// kMaxTitle bytes.  `heading` stands before the subject, at most as long as
// kBytesHeading.
std::string HeaderChunk(int i, std::string_view subject = kBoardSubject,
                        std::string_view left_title = "TOP UPLOAD",
                        std::string_view right_title = "TOP DOWNLOAD",
                        std::string_view heading = kBytesHeading);

// Writes the twelve chunks to the bulletin created, each with a line end;
// with `logo`, the sysop's art in rows 1 to 4 instead (LogoHeaderChunks).
RunError WriteHeader(BulletinWriter& writer, std::string_view subject,
                     const RankedList& left, const RankedList& right,
                     std::string_view heading = kBytesHeading,
                     const Logo* logo = nullptr);

}  // namespace tallix

#endif  // TALLIX_BULLETIN_HEADER_H_
