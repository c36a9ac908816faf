#include "driver/options.h"

#include <algorithm>
#include <cctype>
#include <string_view>

#include "bulletin/cp437.h"
#include "bulletin/header.h"
#include "bulletin/ranking_rows.h"
#include "driver/help.h"

namespace tallix {
namespace {

// The header's subject is "of " and the name, where "of the board" stands
// otherwise: it must fit the room the subject has within a line of the
// header (29 characters).
constexpr size_t kMaxBoardName = kMaxSubjectInLine - 3;

const char* TakeBoardName(std::string_view value, Options& options) {
  static const std::string kTakes =
      "a name of 1 to " + std::to_string(kMaxBoardName) + " characters";
  // Given in UTF-8, shown in the bulletin's own characters, control bytes
  // as '?' as in a handle.
  std::string name = ShownName(Cp437FromUtf8(value));
  if (name.empty() || name.size() > kMaxBoardName) return kTakes.c_str();
  options.board_name = name;
  return nullptr;
}

std::string ShownBoardName(const Options& options) {
  if (options.board_name.empty()) return "none: the header says \"of the board\"";
  return options.board_name;
}

const char* TakeRetryMinutes(std::string_view value, Options& options) {
  constexpr const char* kTakes = "a whole number of minutes from 0 to 1440";
  if (value.empty() || value.size() > 4) return kTakes;
  int minutes = 0;
  for (char c : value) {
    if (c < '0' || c > '9') return kTakes;
    minutes = minutes * 10 + (c - '0');
  }
  if (minutes > 1440) return kTakes;
  options.retry_minutes = minutes;
  return nullptr;
}

std::string ShownRetryMinutes(const Options& options) {
  if (options.retry_minutes < 0) return "5";
  return std::to_string(options.retry_minutes);
}

// A handle as a board keeps it is at most 255 bytes.
constexpr size_t kMaxHandle = 255;

const char* TakeExclude(std::string_view value, Options& options) {
  constexpr const char* kTakes = "a user's handle of 1 to 255 characters";
  // Given in UTF-8 or CP437, compared in the handles' own characters.
  std::string name = Cp437FromUtf8(value);
  size_t first = name.find_first_not_of(' ');
  if (first == std::string::npos || name.size() > kMaxHandle) return kTakes;
  options.exclude.push_back(name);
  return nullptr;
}

std::string ShownExclude(const Options& options) {
  if (options.exclude.empty()) return "none: only users with the record's flag";
  std::string shown;
  for (const std::string& name : options.exclude)
    shown += (shown.empty() ? "\"" : ", \"") + name + "\"";
  return shown;
}

const char* TakeLogo(std::string_view value, Options& options) {
  // A name in the DATA directory, never a path: the art is read with the
  // board's rights through the directory the run opened, so whoever may
  // write TALLIX.CFG gets nothing into a bulletin that the board cannot
  // read already.
  constexpr const char* kTakes =
      "the name of a file in the DATA directory, without a path";
  if (value.empty() || value.size() > 255 || value == "." || value == "..") return kTakes;
  for (char c : value)
    if (c == '/' || c == '\\' || c == ':' || static_cast<unsigned char>(c) < 32)
      return kTakes;
  options.logo = std::string(value);
  return nullptr;
}

std::string ShownLogo(const Options& options) {
  return options.logo.empty() ? "none: the header's own" : options.logo;
}

const char* TakeWebDir(std::string_view value, Options& options) {
  if (value.empty()) return "a directory";
  options.web_dir = std::string(value);
  return nullptr;
}

std::string ShownWebDir(const Options& options) {
  return options.web_dir.empty() ? "none" : options.web_dir;
}

// A later option is one more row.
const std::vector<OptionRow> kOptions = {
    {"periods", &Options::periods, nullptr, nullptr, true},
    {"ascii", &Options::ascii, nullptr, nullptr, true},
    {"html", &Options::html, nullptr, nullptr, true},
    {"board-name", nullptr, TakeBoardName, ShownBoardName, true},
    {"retry-minutes", nullptr, TakeRetryMinutes, ShownRetryMinutes, true},
    {"callers", &Options::callers, nullptr, nullptr, true},
    {"file-counts", &Options::file_counts, nullptr, nullptr, true},
    {"exclude", nullptr, TakeExclude, ShownExclude, true, true},
    {"logo", nullptr, TakeLogo, ShownLogo, true},
    {"utf8", &Options::utf8, nullptr, nullptr, true},
    {"sauce", &Options::sauce, nullptr, nullptr, true},
    {"json", &Options::json, nullptr, nullptr, true},
    {"web-dir", nullptr, TakeWebDir, ShownWebDir, true},
    {"show", &Options::show, nullptr, nullptr, false},
    {"settings", &Options::settings, nullptr, nullptr, false},
};

// The edits that make `a` of `b`: a letter put in, left out or changed.
size_t Distance(std::string_view a, std::string_view b) {
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] != b[j - 1])});
      diagonal = above;
    }
  }
  return row[b.size()];
}

}  // namespace

const std::vector<OptionRow>& OptionTable() { return kOptions; }

const OptionRow* FindOption(std::string_view key) {
  for (const OptionRow& row : kOptions)
    if (key == row.key) return &row;
  return nullptr;
}

const char* TakeOption(const OptionRow& row, std::string_view value, Options& options) {
  if (row.flag == nullptr) return row.take(value, options);
  if (value != "yes" && value != "no") return "yes or no";
  options.*(row.flag) = value == "yes";
  return nullptr;
}

std::string ShownOption(const OptionRow& row, const Options& options) {
  if (row.flag == nullptr) return row.shown(options);
  return options.*(row.flag) ? "yes" : "no";
}

std::string NearestOption(std::string_view word) {
  word = word.substr(std::min(word.find_first_not_of('-'), word.size()));
  word = word.substr(0, word.find('='));
  std::string lower(word);
  for (char& c : lower)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // A slip of a letter or two in a long name; one in a short one.
  std::string_view nearest;
  size_t best = lower.size() <= 4 ? 2 : 3;
  auto consider = [&](std::string_view key) {
    size_t distance = Distance(lower, key);
    if (distance < best) {
      best = distance;
      nearest = key;
    }
  };
  for (const OptionRow& row : kOptions) consider(row.key);
  consider("help");
  consider("version");
  if (nearest.empty() || lower.empty()) return "";
  return "--" + std::string(nearest);
}

std::string BoardKeys() {
  std::string keys;
  for (const OptionRow& row : kOptions) {
    if (!row.per_board) continue;
    if (!keys.empty()) keys += ", ";
    keys += row.key;
  }
  return keys;
}

ParsedArgs ParseArgs(const std::vector<std::string>& args, const Options& base) {
  ParsedArgs parsed;
  parsed.options = base;
  // The first problem is the one reported, but an unknown option comes
  // before all others: the sysop learns of it whatever else is wrong.
  auto fail = [&parsed](ArgsProblem problem, const std::string& culprit) {
    bool first = parsed.problem == ArgsProblem::kNone ||
                 (problem == ArgsProblem::kUnknownOption &&
                  parsed.problem != ArgsProblem::kUnknownOption);
    if (!first) return false;
    parsed.problem = problem;
    parsed.culprit = culprit;
    parsed.why.clear();
    return true;
  };
  std::vector<const std::string*> directories;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg.empty() || arg[0] != '-') {
      directories.push_back(&arg);
      continue;
    }
    if (IsKnownOption(arg)) {
      fail(ArgsProblem::kAloneOnly, arg);
      continue;
    }
    std::string_view name = arg;
    std::string_view value;
    bool inline_value = false;
    if (size_t equals = name.find('='); equals != std::string_view::npos) {
      value = name.substr(equals + 1);
      name = name.substr(0, equals);
      inline_value = true;
    }
    const OptionRow* row =
        name.substr(0, 2) == "--" ? FindOption(name.substr(2)) : nullptr;
    // A flag of the board's is turned off for one run by its --no- form,
    // over a TALLIX.CFG that turns it on.
    bool off = false;
    if (row == nullptr && name.substr(0, 5) == "--no-") {
      row = FindOption(name.substr(5));
      off = row != nullptr && row->flag != nullptr && row->per_board;
      if (!off) row = nullptr;
    }
    // A flag stands alone on the command line: given is on.
    if (row == nullptr || (row->flag != nullptr && inline_value)) {
      fail(ArgsProblem::kUnknownOption, arg);
      continue;
    }
    parsed.given.push_back(row);
    if (row->flag != nullptr) {
      parsed.options.*(row->flag) = !off;
      continue;
    }
    if (!inline_value) {
      if (i + 1 == args.size()) {
        fail(ArgsProblem::kMissingValue, arg);
        continue;
      }
      value = args[++i];
    }
    if (const char* takes = row->take(value, parsed.options)) {
      if (fail(ArgsProblem::kBadValue, arg)) parsed.why = takes;
    }
  }
  // An empty argument names no directory, but it is still an argument.
  if (directories.size() > 1) {
    if (fail(ArgsProblem::kMoreThanOne, *directories[1]))
      parsed.options.data_dir = *directories[0];
  } else if (directories.empty() || directories[0]->empty()) {
    fail(ArgsProblem::kNoDirectory, "");
  } else {
    parsed.options.data_dir = *directories[0];
  }
  return parsed;
}

}  // namespace tallix
