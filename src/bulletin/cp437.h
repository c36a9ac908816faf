// The bulletin's character set: the code page of a DOS screen, CP437.  The
// lower half is ASCII; the upper half holds accented letters, line drawing
// and blocks, which a terminal or a web page of today shows only as Unicode.
#ifndef TALLIX_BULLETIN_CP437_H_
#define TALLIX_BULLETIN_CP437_H_

#include <string>
#include <string_view>

namespace tallix {

// The Unicode character of a CP437 byte; bytes below 128 stand for themselves.
char32_t Cp437ToUnicode(unsigned char byte);

// Appends the UTF-8 bytes of `c`.
void AppendUtf8(char32_t c, std::string* out);

// The bytes in UTF-8, each as its CP437 character: escape sequences and line
// ends pass as they are.
std::string Cp437ToUtf8(std::string_view bytes);

// Text given in UTF-8 (a board's name on the command line) in CP437: each
// character as its byte, "?" for one the code page lacks.  A byte that is
// no part of a UTF-8 character is taken as the CP437 byte it already is.
std::string Cp437FromUtf8(std::string_view text);

}  // namespace tallix

#endif  // TALLIX_BULLETIN_CP437_H_
