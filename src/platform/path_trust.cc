#include "platform/path_trust.h"

#include <algorithm>
#include <cstdio>

namespace tallix {
namespace {

constexpr uint32_t kSticky = 01000;
constexpr uint32_t kGroupWrite = 020;
constexpr uint32_t kOtherWrite = 02;

std::string Octal(uint32_t mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
  return text;
}

std::string User(uint32_t user) { return "user " + std::to_string(user); }

// Who the account is, as a refusal names it.
std::string Whom(const Account& account) {
  return account.user == 0 ? "root" : "root and " + User(account.user);
}

std::string WrongOwner(const PathStep& step, const Account& account) {
  const char* what = step.role == PathStep::kLink ? "a symbolic link of" : "owned by";
  std::string others = account.user == 0 ? "root" : "root or to " + User(account.user);
  return step.path + " is " + what + " " + User(step.owner) +
         ": a run as root goes only where every directory and link belongs to " + others +
         "; chown -h it to one of them, or use another path";
}

// The write bits of a directory that let others than root and the account
// steer the run, in chmod's words ("go-w"), or "" for none.
std::string OthersWrite(const PathStep& step, const Account& account) {
  if (step.owner != 0) return "";  // the account's own: what it lets in is its own affair
  bool way = step.role == PathStep::kWay;
  // On the way, the sticky bit keeps others from renaming what is not theirs;
  // where the run works, anyone who may write may also put a name there.
  if (way && (step.mode & kSticky) != 0) return "";
  bool other = (step.mode & kOtherWrite) != 0;
  // Root's own workshop is for root alone; elsewhere the account's groups
  // are the board.
  bool group = (step.mode & kGroupWrite) != 0 &&
               ((!way && account.user == 0) || !account.HasGroup(step.group));
  if (other && group) return "go-w";
  if (other) return "o-w";
  if (group) return "g-w";
  return "";
}

std::string OpenToOthers(const PathStep& step, const Account& account,
                         const std::string& bits) {
  std::string words = step.path + " (owner root, group " + std::to_string(step.group) +
                      ", mode " + Octal(step.mode) + ") may be written by others than " +
                      Whom(account) + ", and a run as root would act there for them: ";
  if (step.role == PathStep::kWay)
    return words + "chmod " + bits + " " + step.path + ", or chmod +t " + step.path;
  if (account.user == 0)
    return words + "chmod " + bits + " " + step.path +
           ", or give the directory to the board's user (chown)";
  return words + "chmod " + bits + " " + step.path + ", or chown " +
         std::to_string(account.user) + " " + step.path;
}

// Whether the permission bits of `step` let the account read it, without
// the privileges of root.  Root reads every file: where root is the
// account, only root may put a name where the run works (the rules above).
bool AccountMayRead(const PathStep& step, const Account& account) {
  if (account.user == 0) return true;
  if (step.owner == account.user) return (step.mode & 0400) != 0;
  if (account.HasGroup(step.group)) return (step.mode & 040) != 0;
  return (step.mode & 04) != 0;
}

}  // namespace

bool Account::HasGroup(uint32_t group) const {
  return std::find(groups.begin(), groups.end(), group) != groups.end();
}

std::string Distrust(const std::vector<PathStep>& steps, const Account& account) {
  for (const PathStep& step : steps) {
    if (step.role == PathStep::kUserFile) {
      if (step.links > 1 && !AccountMayRead(step, account))
        return step.path + " has " + std::to_string(step.links) +
               " names, and its permissions (owner " + std::to_string(step.owner) +
               ", group " + std::to_string(step.group) + ", mode " + Octal(step.mode) +
               ") do not let " + User(account.user) +
               " read it: a run as root reads no hard link of a file its user may not "
               "read";
      continue;
    }
    if (step.owner != 0 && step.owner != account.user) return WrongOwner(step, account);
    if (step.role == PathStep::kLink) continue;
    std::string bits = OthersWrite(step, account);
    if (!bits.empty()) return OpenToOthers(step, account, bits);
  }
  return "";
}

std::string DistrustLinks(const std::vector<PathStep>& steps, uint32_t owner) {
  for (const PathStep& step : steps) {
    if (step.role != PathStep::kLink || step.owner == 0 || step.owner == owner) continue;
    return step.path + " is a symbolic link of " + User(step.owner) +
           ": tallix follows only links of root or of the owner of DATA (" + User(owner) +
           ")";
  }
  return "";
}

}  // namespace tallix
