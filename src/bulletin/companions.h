// The companions of a finished bulletin, for callers and readers without an
// ANSI screen, made from what its bytes show on one (screen.h):
//
//   NMB-TLIX.ASC  the plain text of the screen, row by row, in the same CP437
//                 bytes, each line ended by CR LF; what a board shows a
//                 caller whose terminal takes no escape sequences.
//   NMB-TLIX.HTM  one web page of the screen: the same characters (as
//                 Unicode), the same colours, in an 80-column grid.
//
// Both follow from the bulletin's bytes alone, so no layout of the rows can
// drift between the three forms; any bulletin of the writer gets them the
// same way.
#ifndef TALLIX_BULLETIN_COMPANIONS_H_
#define TALLIX_BULLETIN_COMPANIONS_H_

#include <string>
#include <string_view>

#include "bulletin/bulletin_writer.h"
#include "platform/file_system.h"
#include "userdata/run_error.h"

namespace tallix {

// The rows of the screen down to the last one that shows anything, each
// without its trailing blanks and ended by CR LF, except a row on the
// screen's last line, which a line end would scroll away.  No line is longer
// than 79 columns: a character in column 80, which only a count of more than
// 33 characters can put there, is left out.
std::string PlainTextOf(std::string_view bulletin);

// The page: UTF-8, with no script and nothing fetched from elsewhere; the
// rows of the screen as the text of one preformatted block, so that the
// page's text, line by line, is the screen and copies as such; every byte
// of a handle shown as a character, never read as markup.  `title` is the
// page's title (CP437, shown as text).
std::string WebPageOf(std::string_view bulletin, std::string_view title);

// CP437 text as page text: each byte its character, never markup.
std::string HtmlText(std::string_view cp437);

// A page's opening down to its body: UTF-8, the policy that lets nothing
// run and nothing be fetched, a phone's viewport, `title` (CP437, shown as
// text) and `style`.
std::string PageHead(std::string_view title, std::string_view style);

// The name of a bulletin's companion: "NMB-TLIX.ANS" and ".ASC" give
// "NMB-TLIX.ASC".
std::string CompanionName(std::string_view bulletin_name, std::string_view extension);

// The companions a run was asked for, of one bulletin, written as the
// bulletin is: each to a temporary beside it, put in place whole by Close,
// dropped by Discard, so that a run that fails before Close leaves
// yesterday's as they were.
class Companions {
 public:
  // `bulletin` is the bulletin's file code; the companions get theirs.
  Companions(FileSystem& fs, bool plain_text, bool web_page,
             FileId bulletin = FileId::kBulletin)
      : plain_text_(plain_text),
        web_page_(web_page),
        plain_writer_(fs, PlainTextFileOf(bulletin)),
        page_writer_(fs, WebPageFileOf(bulletin)) {}

  bool any() const { return plain_text_ || web_page_; }
  // Writes the companions of the finished bulletin `bytes`, named after
  // `bulletin_name`, whose header names `subject` ("of the board"), each to
  // its temporary.  A companion made anew is no more readable than
  // `users`, the user file its figures come from; one that replaces
  // yesterday's keeps that one's permissions, as the bulletin does.
  // The page's title is `heading` (header.h) and the subject.
  RunError Write(std::string_view bulletin_name, std::string_view bytes,
                 std::string_view subject, const FileStamp& users,
                 std::string_view heading = "top uploaders & downloaders");
  // Puts the companions in place, one after the other.
  RunError Close();
  // Drops what is not yet in place.
  void Discard();

 private:
  bool plain_text_, web_page_;
  BulletinWriter plain_writer_, page_writer_;
};

}  // namespace tallix

#endif  // TALLIX_BULLETIN_COMPANIONS_H_
