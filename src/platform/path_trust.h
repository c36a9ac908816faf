// Whom a path lets steer a run that root started.  A run as root acts with
// the rights of one account, the owner of the DATA directory (root itself in
// a directory of root's).  Whoever controls a step on the way to the files
// it reads and writes controls what the run does with those rights: so every
// directory on the way, every symbolic link followed and the directories
// the run works in must be under that account's or root's control alone.
//
// The rule, as a sysop checks it against a layout:
//  - every directory on the DATA path, and on the way a link at USERS.DAT
//    leads, belongs to root or to the account;
//  - every symbolic link on those ways, and at USERS.DAT, does too;
//  - a directory of root's on the way that others may write has the sticky
//    bit (as /tmp has), unless only the account's own groups may write it;
//  - the directory the run writes in (DATA), and the one that holds the
//    user file it reads, may be written by others only when it is the
//    account's own; one of root's may be written by root alone when the
//    account is root, and otherwise by root and the account's groups;
//  - a USERS.DAT with more than one name (a hard link) is one that the
//    account may read by its permission bits (root, by the rules above,
//    reads only what root alone could link there).
// The words of a refusal name the step and what to change.
#ifndef TALLIX_PLATFORM_PATH_TRUST_H_
#define TALLIX_PLATFORM_PATH_TRUST_H_

#include <cstdint>
#include <string>
#include <vector>

namespace tallix {

// The account a run acts as: its user and every group it has.
struct Account {
  uint32_t user = 0;
  std::vector<uint32_t> groups;
  bool HasGroup(uint32_t group) const;
};

// One step of a way to a file, as the run found it.
struct PathStep {
  enum Role {
    kWay,       // a directory passed through
    kWorkshop,  // a directory the run works in: DATA, or where USERS.DAT lies
    kLink,      // a symbolic link followed
    kUserFile,  // the user file itself, with its number of names
  };
  Role role = kWay;
  std::string path;  // as a message shows it
  uint32_t owner = 0;
  uint32_t group = 0;
  uint32_t mode = 0;  // permission bits, with the sticky bit
  uint64_t links = 1;
};

// Empty when the steps let nobody but root and `account` steer a run as
// root; else the words that say which step does, and what to change.
std::string Distrust(const std::vector<PathStep>& steps, const Account& account);

// The same for a run that is not root: only the links count, and they are
// followed only where root or `owner` (DATA's) made them.
std::string DistrustLinks(const std::vector<PathStep>& steps, uint32_t owner);

}  // namespace tallix

#endif  // TALLIX_PLATFORM_PATH_TRUST_H_
