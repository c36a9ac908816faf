// Who a run's lists keep out: every record whose ExcludeFlag is not 0, and
// every handle the sysop names (--exclude), equal but for ASCII case and
// spaces before and after.  They still count in every totals box.
//
//   --exclude " sysop "  keeps out "SysOp" and "sysop  ", not "Sys Op"
#ifndef TALLIX_RANKING_KEPT_OUT_H_
#define TALLIX_RANKING_KEPT_OUT_H_

#include <string>
#include <string_view>
#include <vector>

#include "userdata/user_record.h"

namespace tallix {

class KeptOut {
 public:
  explicit KeptOut(const std::vector<std::string>& names = {});

  // Whether `record` is kept out of every list.
  bool operator()(const UserRecord& record) const {
    return record.ExcludeFlag() != 0 || (!names_.empty() && Named(record.Name()));
  }
  // Whether `handle` is one of the names.
  bool Named(std::string_view handle) const;

 private:
  std::vector<std::string> names_;  // without the spaces, in lower case
};

}  // namespace tallix

#endif  // TALLIX_RANKING_KEPT_OUT_H_
