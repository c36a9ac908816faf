// The UTF-8 copy of a bulletin, for boards that show a caller whose terminal
// reads UTF-8 a copy of a display file beside the CP437 one: the same bytes,
// escape sequences and line ends as they are, each character of the code
// page as its Unicode character in UTF-8.  Control bytes (0 to 31, 127)
// pass unchanged, as they do in the code page's own table.
//
// The copy is named after the display file with ".UTF8" before its
// extension: NMB-TLIX.ANS gives NMB-TLIX.UTF8.ANS.  A board that looks up
// such a copy takes the display file's name, puts the marker before the
// extension and shows that file when it exists and the caller's terminal
// reads UTF-8, the CP437 one otherwise.
#ifndef TALLIX_BULLETIN_UTF8_COPY_H_
#define TALLIX_BULLETIN_UTF8_COPY_H_

#include <string>
#include <string_view>

namespace tallix {

// "NMB-TLIX.ANS" gives "NMB-TLIX.UTF8.ANS"; a name in lower case gets the
// marker in lower case ("top.ans", "top.utf8.ans"); a name without an
// extension gets the marker at its end.
std::string Utf8CopyName(std::string_view display_name);

// The bulletin's bytes as the copy holds them.  A SAUCE record is no part of
// them: the copy gets one of its own (sauce.h), of its own size, whose
// fixed-width fields stay in CP437 as the record's layout requires.
std::string Utf8CopyOf(std::string_view bulletin);

}  // namespace tallix

#endif  // TALLIX_BULLETIN_UTF8_COPY_H_
