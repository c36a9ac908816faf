/*
 * Writes one ranked bulletin with its companion forms, then puts them in place or drops them.
 * Write fills made_, and the companions are made from the bulletin bytes kept there. PutInPlace or
 * Discard follows; a failed step returns its error at once, without calling Discard.
 */
#include "driver/bulletin_kinds.h"

#include "bulletin/bulletin.h"

namespace tallix {

KindBulletin::KindBulletin(FileSystem& fs, const BulletinKind& kind, ListPeriod period,
                           const Forms& forms)
    : kind_(kind),
      period_(period),
      name_(kind.names[static_cast<int>(period)]),
      writer_(fs, kind.files[static_cast<int>(period)]),
      companions_(fs, forms, kind.files[static_cast<int>(period)], kind.kind, period) {}

RunError KindBulletin::Write(const FileStamp& users, const std::string& subject,
                             const std::vector<ListedUser>* lists, const Totals& totals,
                             int64_t since) {
  made_ = MadeList();
  made_.kind = kind_.kind;
  made_.period = period_;
  // False for all time, so the default since of 0 is not taken for a start.
  made_.has_since = period_ != ListPeriod::kAllTime;
  made_.since = since;
  made_.name = name_;
  made_.subject = subject;
  made_.left = ListOf(*kind_.left, lists[kind_.left->slot]);
  made_.right = ListOf(*kind_.right, lists[kind_.right->slot]);
  writer_.KeepCopy(&made_.bytes);
  if (RunError error =
          WriteBulletin(writer_, name_, &users, subject, made_.left, made_.right, totals,
                        kind_.heading, companions_.forms().logo))
    return error;
  // Ends the copy, so what Seal may still send through the writer stays out of made_.bytes.
  writer_.KeepCopy(nullptr);
  if (!companions_.any()) return RunError{};
  if (RunError error =
          companions_.Write(name_, made_.bytes, subject, users, kind_.heading))
    return error;
  return companions_.Seal(writer_, made_.bytes.size());
}

RunError KindBulletin::PutInPlace() {
  if (!writer_.is_open()) return RunError{};
  if (companions_.any()) {
    // A companion's failure returns before the bulletin is closed.
    if (RunError error = companions_.Close()) return error;
  }
  return writer_.Close();
}

void KindBulletin::Discard() {
  writer_.Discard();
  companions_.Discard();
}

}  // namespace tallix
