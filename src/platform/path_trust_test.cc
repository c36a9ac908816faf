/*
 * Checks the rules of Distrust and DistrustLinks on steps built by hand, so no file system, root
 * rights or real accounts are needed. The first test puts one step at a time behind two harmless
 * directories and looks for a telling part of the refusal, or for none. The second gives a run
 * that is not root steps that Distrust would refuse, and expects only the link to count.
 */
#include "platform/path_trust.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tallix {
namespace {

// The expected words below spell these users out as "user 65534" and "user 1001", so a new number
// here must be changed there too.
constexpr uint32_t kBoard = 65534;
constexpr uint32_t kBoardGroup = 65534;
constexpr uint32_t kOther = 1001;  // a third user, and a group the board is not in

// One name is the default, which keeps the hard link rule out of a case unless it asks for more.
PathStep Step(PathStep::Role role, const char* path, uint32_t owner, uint32_t group,
              uint32_t mode, uint64_t links = 1) {
  PathStep step;
  step.role = role;
  step.path = path;
  step.owner = owner;
  step.group = group;
  step.mode = mode;
  step.links = links;
  return step;
}

// Group 100 is a second group, apart from the one that shares the user's number: it shows that
// every group in the list counts, not just the first.
Account Board() { return Account{kBoard, {kBoardGroup, 100}}; }
Account Root() { return Account{0, {0}}; }

// The way to a DATA directory: /, /srv, then `last` as the directory the run
// works in, or on the way to it.
std::vector<PathStep> Way(PathStep last) {
  // Both leading directories are root's with mode 0755, which either account accepts, so a refusal
  // can only come from `last`.
  return {Step(PathStep::kWay, "/", 0, 0, 0755), Step(PathStep::kWay, "/srv", 0, 0, 0755),
          last};
}

TEST(PathTrustTest, EveryStepIsRootsOrTheAccounts) {
  // The same bits can pass in one role and fail in another. Root's /tmp with mode 01777 passes as
  // kWay through its sticky bit, but as kWorkshop it gets "go-w", since there the sticky bit does
  // not count. Root's DATA with mode 0775 and group 0 is refused in root's own run although root
  // has group 0, because a workshop of root's is for root alone.
  const struct {
    const char* what;
    Account account;
    PathStep step;
    const char* refused;  // a word of the refusal, or "" for none
  } kCases[] = {
      // What works today and keeps working.
      {"the board's own DATA, 755", Board(),
       Step(PathStep::kWorkshop, "/srv/D", kBoard, kBoardGroup, 0755), ""},
      {"the board's own DATA, 775 in its group", Board(),
       Step(PathStep::kWorkshop, "/srv/D", kBoard, kBoardGroup, 0775), ""},
      {"the board's own DATA, in a group it is not in", Board(),
       Step(PathStep::kWorkshop, "/srv/D", kBoard, kOther, 02775), ""},
      {"root's own DATA that only root writes", Root(),
       Step(PathStep::kWorkshop, "/srv/D", 0, 0, 0755), ""},
      {"a sticky directory of root's on the way", Board(),
       Step(PathStep::kWay, "/tmp", 0, 0, 01777), ""},
      {"root's directory on the way, writable by the board's group", Board(),
       Step(PathStep::kWay, "/srv/bbs", 0, 100, 0775), ""},
      {"root's link", Board(), Step(PathStep::kLink, "/srv/D", 0, 0, 0777), ""},
      {"the board's link", Board(),
       Step(PathStep::kLink, "/srv/D", kBoard, kBoardGroup, 0777), ""},
      // What lets another steer a run as root.
      {"a third user's directory on the way", Board(),
       Step(PathStep::kWay, "/srv/x", kOther, kOther, 0755),
       "/srv/x is owned by user 1001"},
      {"a third user's DATA", Root(),
       Step(PathStep::kWorkshop, "/srv/D", kOther, kOther, 0755), "owned by user 1001"},
      {"a third user's link", Board(),
       Step(PathStep::kLink, "/srv/D", kOther, kOther, 0777),
       "/srv/D is a symbolic link of user 1001"},
      {"the board's link in root's run", Root(),
       Step(PathStep::kLink, "/srv/D/USERS.DAT", kBoard, kBoardGroup, 0777),
       "symbolic link of user 65534"},
      {"root's 1777 DATA", Root(), Step(PathStep::kWorkshop, "/tmp", 0, 0, 01777),
       "chmod go-w /tmp"},
      {"root's 1777 DATA, the board's run", Board(),
       Step(PathStep::kWorkshop, "/tmp", 0, 0, 01777), "chmod go-w /tmp"},
      {"root's 775 DATA", Root(), Step(PathStep::kWorkshop, "/srv/D", 0, 0, 0775),
       "chmod g-w /srv/D"},
      {"root's 777 DATA", Root(), Step(PathStep::kWorkshop, "/srv/D", 0, 0, 0777),
       "chmod go-w /srv/D"},
      {"root's DATA, written by a group the board is not in", Board(),
       Step(PathStep::kWorkshop, "/srv/D", 0, kOther, 0775), "chmod g-w /srv/D"},
      {"root's 777 directory on the way", Board(),
       Step(PathStep::kWay, "/srv/x", 0, 0, 0777), "chmod go-w /srv/x, or chmod +t"},
      {"root's 757 directory on the way", Board(),
       Step(PathStep::kWay, "/srv/x", 0, 0, 0757), "chmod o-w /srv/x, or chmod +t"},
      {"root's directory on the way, written by another group", Board(),
       Step(PathStep::kWay, "/srv/x", 0, kOther, 0775), "chmod g-w /srv/x"},
      // Another name of a file.
      {"a hard link of a root-only file", Board(),
       Step(PathStep::kUserFile, "/srv/D/USERS.DAT", 0, 0, 0600, 2), "has 2 names"},
      {"a hard link of a file of a foreign group", Board(),
       Step(PathStep::kUserFile, "/srv/D/USERS.DAT", kOther, kOther, 0660, 2),
       "do not let user 65534 read it"},
      {"a hard link of the board's own file", Board(),
       Step(PathStep::kUserFile, "/srv/D/USERS.DAT", kBoard, kBoardGroup, 0600, 2), ""},
      {"a hard link of a file of the board's group", Board(),
       Step(PathStep::kUserFile, "/srv/D/USERS.DAT", 0, 100, 0640, 2), ""},
      {"a hard link of the board's file in root's own DATA", Root(),
       Step(PathStep::kUserFile, "/srv/D/USERS.DAT", kBoard, kBoardGroup, 0660, 2), ""},
      {"one name of a root-only file", Board(),
       Step(PathStep::kUserFile, "/srv/D/USERS.DAT", 0, 0, 0600, 1), ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    std::string words = Distrust(Way(c.step), c.account);
    // No refusal needs its own comparison: find("") succeeds at 0 in any string, so the search
    // below would pass whatever Distrust said.
    if (*c.refused == '\0') {
      EXPECT_EQ(words, "");
    } else {
      // Only a part is compared, so the rest of the message may be reworded; the full words are
      // printed when the part is absent.
      EXPECT_NE(words.find(c.refused), std::string::npos) << words;
    }
  }
}

TEST(PathTrustTest, ARunNotAsRootChecksOnlyTheLinks) {
  // Distrust would refuse the directory for its 0777 and the file for its three names, which the
  // board may not read. DistrustLinks must skip both and judge the link alone.
  std::vector<PathStep> steps = {
      Step(PathStep::kWorkshop, "/srv/D", 0, 0, 0777),
      Step(PathStep::kLink, "/srv/D/USERS.DAT", kBoard, kBoardGroup, 0777),
      Step(PathStep::kUserFile, "/srv/D/USERS.DAT", 0, 0, 0600, 3),
  };
  // The link's owner is the owner of DATA here, so it may be followed.
  EXPECT_EQ(DistrustLinks(steps, kBoard), "");
  // With root as the owner of DATA, the same link belongs to neither of the two. This is the whole
  // message, so any change of its wording must be made here as well.
  EXPECT_EQ(
      DistrustLinks(steps, 0),
      "/srv/D/USERS.DAT is a symbolic link of user 65534: tallix follows only links of "
      "root or of the owner of DATA (user 0)");
}

}  // namespace
}  // namespace tallix
