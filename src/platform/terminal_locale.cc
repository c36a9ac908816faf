/*
 * Folds the deciding name to lower case without hyphens or underscores before comparing its code
 * set.
 */
#include "platform/terminal_locale.h"

#include <cctype>
#include <string>

namespace tallix {

bool LocaleTakesUtf8(const char* lc_all, const char* lc_ctype, const char* lang) {
  for (const char* name : {lc_all, lc_ctype, lang}) {
    if (name == nullptr || *name == '\0') continue;
    // "en_US.UTF-8", "C.utf8", "de_DE.UTF-8@euro": the code set after the point.
    std::string set;
    // "de_DE.UTF-8@euro" becomes "dede.utf8"; keeping "@euro" would break the match.
    for (const char* c = name; *c != '\0' && *c != '@'; ++c)
      if (*c != '-' && *c != '_') set.push_back(static_cast<char>(std::tolower(*c)));
    size_t dot = set.rfind('.');
    // No point, as in "C", means false, with no later name tried.
    return dot != std::string::npos &&
           set.compare(dot + 1, std::string::npos, "utf8") == 0;
  }
  return false;
}

}  // namespace tallix
