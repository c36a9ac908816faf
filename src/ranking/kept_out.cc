/*
 * Matches handles against the names to keep out, by trimming and lower-casing the names once and
 * each handle when it is asked about.
 */
#include "ranking/kept_out.h"

namespace tallix {
namespace {

std::string_view Trimmed(std::string_view text) {
  size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  // For "  sysop " first is 2 and the last letter is at 6, so 6 - 2 + 1 = 5 characters remain.
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// Only ASCII letters: CP437's others have no case a board agrees on.
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

}  // namespace

KeptOut::KeptOut(const std::vector<std::string>& names) {
  for (const std::string& name : names) {
    std::string lower(Trimmed(name));
    for (char& c : lower) c = Lower(c);
    // A blank name is dropped, or it would match blank handles.
    if (!lower.empty()) names_.push_back(lower);
  }
}

bool KeptOut::Named(std::string_view handle) const {
  handle = Trimmed(handle);
  for (const std::string& name : names_) {
    if (name.size() != handle.size()) continue;
    size_t i = 0;
    while (i < name.size() && name[i] == Lower(handle[i])) ++i;
    if (i == name.size()) return true;
  }
  return false;
}

}  // namespace tallix
