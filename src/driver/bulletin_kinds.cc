#include "driver/bulletin_kinds.h"

#include "bulletin/bulletin.h"

namespace tallix {

KindBulletin::KindBulletin(FileSystem& fs, const BulletinKind& kind, ListPeriod period,
                           const Options& options)
    : kind_(kind),
      period_(period),
      name_(kind.names[static_cast<int>(period)]),
      writer_(fs, kind.files[static_cast<int>(period)]),
      companions_(fs, options.ascii, options.html, kind.files[static_cast<int>(period)]) {
}

RunError KindBulletin::Write(const FileStamp& users, const std::string& subject,
                             const std::vector<ListedUser>* lists, const Totals& totals) {
  bool companions = companions_.any();
  if (companions) writer_.KeepCopy(&bytes_);
  if (RunError error = WriteBulletin(
          writer_, name_, &users, subject, ListOf(*kind_.left, lists[kind_.left->slot]),
          ListOf(*kind_.right, lists[kind_.right->slot]), totals, kind_.heading))
    return error;
  if (!companions) return RunError{};
  writer_.KeepCopy(nullptr);
  return companions_.Write(name_, bytes_, subject, users, kind_.heading);
}

RunError KindBulletin::PutInPlace() {
  if (!writer_.is_open()) return RunError{};
  if (companions_.any()) {
    if (RunError error = companions_.Close()) return error;
  }
  return writer_.Close();
}

void KindBulletin::Discard() {
  writer_.Discard();
  companions_.Discard();
}

}  // namespace tallix
