// The sysop's own art in place of the header's lettering and tags, rows 1 to
// 4 of the screen; rows 5 to 9 (the rules, the subject, the column titles)
// stay the header's own.
//
// The art is an ANSI file in CP437 as art editors save it; what follows its
// Ctrl-Z (a SAUCE record and its comments) is no part of it.  It is played
// on the screen model (screen.h), and the header draws the cells it leaves,
// so any art that fits is taken however it was written, and the header keeps
// its rules whatever the art's bytes: no chunk longer than 79 bytes, each
// joined to the next by a save and a restore of the cursor, nothing in
// column 80, rows reached by placement at column 1, no line end that moves
// the cursor, no scroll.
#ifndef TALLIX_BULLETIN_LOGO_H_
#define TALLIX_BULLETIN_LOGO_H_

#include <string>
#include <string_view>
#include <vector>

#include "bulletin/header.h"
#include "bulletin/screen.h"

namespace tallix {

inline constexpr int kLogoRows = 4;
inline constexpr int kLogoColumns = 79;

// Why art cannot be the logo; none when it can.  Rows and columns from 1.
struct [[nodiscard]] LogoRefusal {
  enum class Why {
    kNone,
    kOutside,  // it draws below row 4 or in column 80, at row and column
    kClears,   // it clears the screen (ESC[J), with the cursor at row and column
    kScrolls,  // it moves the screen up, from row and column
    kUnknown,  // `sequence`, at row and column, is none the screen shows
  };
  Why why = Why::kNone;
  int row = 0, column = 0;
  std::string sequence;  // its bytes as they are

  explicit operator bool() const { return why != Why::kNone; }
  // What the console says, ESC written as "ESC" and other control bytes in
  // hexadecimal: "the logo holds ESC[5m at row 1, column 7, which tallix does
  // not show: ...".
  std::string Words() const;
};

// The cells of rows 1 to 4, columns 1 to 79.  A cell the art never drew is
// Cell{}: the header leaves it to the clearing of the screen.
struct Logo {
  Cell cells[kLogoRows][kLogoColumns];
};

// The art of `file` (its bytes whole, as read) as the logo, or why not.
LogoRefusal ReadLogo(std::string_view file, Logo* logo);

// The header's chunks, each without its line end, with the logo in rows 1 to
// 4: the header's opening, the logo, then the header's own rows 5 to 9 with
// `subject` (header.h) as every bulletin has them.  They are more or fewer
// than twelve, as the art needs, and are written as the twelve are, each
// with its line end.
// `left_title` and `right_title` stand over the lists, as HeaderChunk's.
std::vector<std::string> LogoHeaderChunks(const Logo& logo,
                                          std::string_view subject = kBoardSubject,
                                          std::string_view left_title = "TOP UPLOAD",
                                          std::string_view right_title = "TOP DOWNLOAD",
                                          std::string_view heading = kBytesHeading);

}  // namespace tallix

#endif  // TALLIX_BULLETIN_LOGO_H_
