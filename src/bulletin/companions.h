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
#include "bulletin/list_names.h"
#include "platform/file_system.h"
#include "ranking/lists.h"
#include "userdata/run_error.h"

namespace tallix {

struct Logo;  // logo.h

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

// What the run makes of every bulletin besides its bytes: the header's art
// and the forms asked for.  The same for every bulletin of a run, whatever
// its kind and period.
struct Forms {
  const Logo* logo = nullptr;  // --logo: the sysop's art in the header
  bool plain_text = false;     // --ascii: the .ASC
  bool web_page = false;       // --html: the .HTM
  bool utf8 = false;           // --utf8: the UTF-8 copy (utf8_copy.h)
  bool sauce = false;          // --sauce: the SAUCE record (sauce.h)
  // --web-dir: the web directory's file system, where the page goes under
  // its list's name (list_names.h), readable by everyone; nullptr: none.
  FileSystem* web = nullptr;
  std::string board;                    // the board's name (CP437), for the record
  int year = 1970, month = 1, day = 1;  // the run's date, for the record

  // Whether any form is made from the bulletin's finished bytes.
  bool any() const { return plain_text || web_page || utf8 || sauce || web != nullptr; }
};

// A bulletin the run made, as the forms of the whole run (the JSON object,
// the web directory) take it.
struct MadeList {
  ListKind kind = ListKind::kBytes;
  ListPeriod period = ListPeriod::kAllTime;
  bool has_since = false;
  int64_t since = 0;    // when its period began, in seconds; none for all time
  std::string name;     // "NMB-TLXW.ANS"
  std::string subject;  // "of december 2026", as its header shows it
  RankedList left, right;
  std::string bytes;  // the finished bulletin, without a record
};

// What the SAUCE record names a list: "Top up/downloaders, this week".
std::string SauceTitle(ListKind kind, ListPeriod period);

// The forms a run was asked for, of one bulletin, written as the bulletin
// is: each to a temporary beside it, put in place whole by Close, dropped by
// Discard, so that a run that fails before Close leaves yesterday's as they
// were.  The record (--sauce) goes at the end of the bulletin's own bytes,
// through its writer, before that is put in place.
class Companions {
 public:
  // `bulletin` is the bulletin's file code; the companions get theirs.
  Companions(FileSystem& fs, const Forms& forms, FileId bulletin, ListKind kind,
             ListPeriod period)
      : forms_(forms),
        kind_(kind),
        period_(period),
        plain_writer_(fs, PlainTextFileOf(bulletin)),
        page_writer_(fs, WebPageFileOf(bulletin)),
        utf8_writer_(fs, Utf8CopyFileOf(bulletin)),
        web_writer_(forms.web != nullptr ? *forms.web : fs, WebDirPageFileOf(bulletin)) {}

  bool any() const { return forms_.any(); }
  const Forms& forms() const { return forms_; }
  // Writes the companions of the finished bulletin `bytes`, named after
  // `bulletin_name`, whose header names `subject` ("of the board") after
  // `heading`, each to its temporary.  A companion made anew is no more
  // readable than `users`, the user file its figures come from; one that
  // replaces yesterday's keeps that one's permissions, as the bulletin does.
  RunError Write(std::string_view bulletin_name, std::string_view bytes,
                 std::string_view subject, const FileStamp& users,
                 std::string_view heading = "top uploaders & downloaders");
  // Ends the bulletin of `size` bytes, through its own writer, with the
  // record (--sauce), before it is put in place.
  RunError Seal(BulletinWriter& bulletin, size_t size) const;
  // Puts the companions in place, one after the other.
  RunError Close();
  // Drops what is not yet in place.
  void Discard();

 private:
  std::string Trailer(size_t size) const;

  Forms forms_;
  ListKind kind_;
  ListPeriod period_;
  BulletinWriter plain_writer_, page_writer_, utf8_writer_, web_writer_;
};

}  // namespace tallix

#endif  // TALLIX_BULLETIN_COMPANIONS_H_
