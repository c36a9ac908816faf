/*
 * Turns a run's exit status into one console line of advice. FindStatus picks a row from the table
 * compiled in here. FailureLine fills in a copy of that row's advice, so the shared table stays
 * unchanged.
 */
#include "driver/status_words.h"

#include <string_view>

namespace tallix {
namespace {

const StatusWords kStatuses[] = {
#include "driver/status_table.inc"
};

void Replace(std::string& text, std::string_view placeholder, const std::string& value) {
  // Resumes past the inserted value, so a value containing its own placeholder can't loop forever.
  for (size_t at = text.find(placeholder); at != std::string::npos;
       at = text.find(placeholder, at + value.size()))
    text.replace(at, placeholder.size(), value);
}

}  // namespace

const StatusWords* FindStatus(int status, bool reported) {
  StatusWhen ended = reported ? StatusWhen::kReport : StatusWhen::kOpen;
  for (const StatusWords& words : kStatuses) {
    if (words.status != status) continue;
    // The first match in table order wins; kNightly and kCmd rows never match.
    if (words.when == StatusWhen::kRun || words.when == ended) return &words;
  }
  return nullptr;
}

std::string FailureLine(const StatusWords& words, const std::string& path,
                        const std::string& dir, const std::string& need,
                        const std::string& room) {
  std::string advice = words.advice;
  if (advice.empty()) return "";
  Replace(advice, "{dir}", dir);
  Replace(advice, "{need}", need);
  Replace(advice, "{room}", room);
  // Done after the filling, so a value that opens the sentence is capitalised too: 'f' (102)
  // becomes 'F' (70).
  advice[0] =
      static_cast<char>(advice[0] - ('a' <= advice[0] && advice[0] <= 'z' ? 32 : 0));
  std::string line =
      "tallix: status " + std::to_string(words.status) + ", " + words.meaning;
  if (!path.empty()) line += " (" + path + ")";
  return line + ". " + advice + ".";
}

}  // namespace tallix
