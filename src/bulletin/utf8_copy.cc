/*
 * Builds the copy's name by splitting at the last dot, and its bytes by one CP437 conversion.
 */
#include "bulletin/utf8_copy.h"

#include "bulletin/cp437.h"

namespace tallix {

std::string Utf8CopyName(std::string_view display_name) {
  size_t dot = display_name.rfind('.');
  if (dot == std::string_view::npos) dot = display_name.size();
  std::string_view extension = display_name.substr(dot);
  bool lower = false;
  // One lower-case letter in the extension is enough: X.Ans gives X.utf8.Ans.
  for (char c : extension) lower = lower || (c >= 'a' && c <= 'z');
  std::string name(display_name.substr(0, dot));
  return name.append(lower ? ".utf8" : ".UTF8").append(extension);
}

std::string Utf8CopyOf(std::string_view bulletin) { return Cp437ToUtf8(bulletin); }

}  // namespace tallix
