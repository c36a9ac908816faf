#include "driver/options.h"

#include <string_view>

#include "bulletin/cp437.h"
#include "bulletin/header.h"
#include "bulletin/ranking_rows.h"
#include "driver/help.h"

namespace tallix {
namespace {

// A value-taking option checks and keeps its value; it returns what the
// option takes when it refuses the value, else nullptr.
using TakeValue = const char* (*)(std::string_view value, Options& options);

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

struct Flag {
  std::string_view name;
  bool Options::*field;
};

constexpr Flag kFlags[] = {
    {"--periods", &Options::periods},
    {"--ascii", &Options::ascii},
    {"--html", &Options::html},
    {"--show", &Options::show},
};

struct Valued {
  std::string_view name;
  TakeValue take;
};

constexpr Valued kValued[] = {
    {"--board-name", TakeBoardName},
    {"--retry-minutes", TakeRetryMinutes},
};

bool SetFlag(std::string_view arg, Options& options) {
  for (const Flag& flag : kFlags) {
    if (arg != flag.name) continue;
    options.*(flag.field) = true;
    return true;
  }
  return false;
}

const Valued* FindValued(std::string_view name) {
  for (const Valued& valued : kValued)
    if (name == valued.name) return &valued;
  return nullptr;
}

}  // namespace

ParsedArgs ParseArgs(const std::vector<std::string>& args) {
  ParsedArgs parsed;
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
    if (SetFlag(arg, parsed.options)) continue;
    std::string_view name = arg;
    std::string_view value;
    bool inline_value = false;
    if (size_t equals = name.find('='); equals != std::string_view::npos) {
      value = name.substr(equals + 1);
      name = name.substr(0, equals);
      inline_value = true;
    }
    const Valued* valued = FindValued(name);
    if (valued == nullptr) {
      fail(ArgsProblem::kUnknownOption, arg);
      continue;
    }
    if (!inline_value) {
      if (i + 1 == args.size()) {
        fail(ArgsProblem::kMissingValue, arg);
        continue;
      }
      value = args[++i];
    }
    if (const char* takes = valued->take(value, parsed.options)) {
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
