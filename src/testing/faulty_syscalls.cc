/*
 * Puts planned faults in front of the host's system calls. A method first asks Fails, which
 * numbers and logs the call; unless a failure is due, the method then hands its arguments to the
 * same call of Syscalls. Pause is the exception: it makes no host call and moves on the time that
 * Clock reports. Calls on an open descriptor are logged with an empty path, so tests can tell them
 * apart only by kind and order.
 */
#include "testing/faulty_syscalls.h"

#include <fcntl.h>

#include <cerrno>

namespace tallix {

bool FaultySyscalls::Fails(HostOp op, const char* path, size_t* size) {
  const Fault* fault = faults_.Begin(op, path != nullptr ? path : "");
  // End runs before the host call is made, and errno is set after it, so that a hook can't
  // overwrite the planned value.
  faults_.End();
  if (fault == nullptr) return false;
  if (fault->err != 0) {
    errno = fault->err;
    return true;
  }
  // Cuts to nothing at most: 10 bytes with 4 missing leave 6, and with 25 missing leave 0, where a
  // plain subtraction would wrap around. Calls without a size ignore a short fault.
  if (size != nullptr) *size -= *size < fault->missing ? *size : fault->missing;
  return false;
}

int FaultySyscalls::Open(const char* path, int flags, unsigned mode) {
  return Fails(HostOp::kOpen, path) ? -1 : Syscalls::Open(path, flags, mode);
}
int FaultySyscalls::OpenAt(int dir, const char* name, int flags, unsigned mode) {
  HostOp op = (flags & O_CREAT) != 0 ? HostOp::kCreate : HostOp::kOpen;
  return Fails(op, name) ? -1 : Syscalls::OpenAt(dir, name, flags, mode);
}
long FaultySyscalls::Read(int fd, void* data, size_t size) {
  // Fails shortens this method's own copy of size before the host sees it, so the bytes moved and
  // the count returned are the host's own.
  return Fails(HostOp::kRead, nullptr, &size) ? -1 : Syscalls::Read(fd, data, size);
}
long FaultySyscalls::Write(int fd, const void* data, size_t size) {
  return Fails(HostOp::kWrite, nullptr, &size) ? -1 : Syscalls::Write(fd, data, size);
}
long long FaultySyscalls::Seek(int fd, uint64_t offset) {
  return Fails(HostOp::kSeek, nullptr) ? -1 : Syscalls::Seek(fd, offset);
}
int FaultySyscalls::Stat(int fd, FileInfo* info) {
  return Fails(HostOp::kStat, nullptr) ? -1 : Syscalls::Stat(fd, info);
}
int FaultySyscalls::StatAt(int dir, const char* name, bool follow, FileInfo* info) {
  return Fails(HostOp::kStat, name) ? -1 : Syscalls::StatAt(dir, name, follow, info);
}
int FaultySyscalls::Sync(int fd) {
  return Fails(HostOp::kSync, nullptr) ? -1 : Syscalls::Sync(fd);
}
int FaultySyscalls::Chmod(int fd, unsigned mode) {
  return Fails(HostOp::kChmod, nullptr) ? -1 : Syscalls::Chmod(fd, mode);
}
int FaultySyscalls::Chown(int fd, uint32_t owner, uint32_t group) {
  return Fails(HostOp::kChown, nullptr) ? -1 : Syscalls::Chown(fd, owner, group);
}
int FaultySyscalls::RenameAt(int dir, const char* from, const char* to) {
  // Logged under the new name, not the old.
  return Fails(HostOp::kRename, to) ? -1 : Syscalls::RenameAt(dir, from, to);
}
int FaultySyscalls::RemoveAt(int dir, const char* name) {
  return Fails(HostOp::kRemove, name) ? -1 : Syscalls::RemoveAt(dir, name);
}
int FaultySyscalls::Lock(int fd) {
  return Fails(HostOp::kLock, nullptr) ? -1 : Syscalls::Lock(fd);
}
int FaultySyscalls::LockRecords(int fd, bool lock) {
  return Fails(HostOp::kLock, nullptr) ? -1 : Syscalls::LockRecords(fd, lock);
}
int FaultySyscalls::Close(int fd) {
  if (Fails(HostOp::kClose, nullptr)) {
    // The real close may change errno, so the planned value is put back after it.
    int err = errno;
    Syscalls::Close(fd);  // the descriptor is gone even when close reports a failure
    errno = err;
    return -1;
  }
  return Syscalls::Close(fd);
}
int FaultySyscalls::ListDirectory(int dir, const std::function<void(const char*)>& each) {
  return Fails(HostOp::kList, nullptr) ? -1 : Syscalls::ListDirectory(dir, each);
}
int FaultySyscalls::MayWriteAt(int dir, const char* name) {
  return Fails(HostOp::kStat, name) ? -1 : Syscalls::MayWriteAt(dir, name);
}
int FaultySyscalls::ReadLink(int link, std::string* target) {
  return Fails(HostOp::kStat, nullptr) ? -1 : Syscalls::ReadLink(link, target);
}
void FaultySyscalls::Pause(int milliseconds) {
  // The result is dropped: a fault planned for a pause changes nothing, and the wait still counts.
  Fails(HostOp::kPause, nullptr);
  ++pauses_;
  now_ms_ += milliseconds;
}
int FaultySyscalls::AccountOf(uint32_t user, std::string* name, uint32_t* group) {
  // A failure here returns the error number itself rather than -1; GroupExists does the same.
  return Fails(HostOp::kSwitch, nullptr) ? errno : Syscalls::AccountOf(user, name, group);
}
int FaultySyscalls::InitGroups(const char* name, uint32_t group) {
  return Fails(HostOp::kSwitch, nullptr) ? -1 : Syscalls::InitGroups(name, group);
}
int FaultySyscalls::ClearGroups() {
  return Fails(HostOp::kSwitch, nullptr) ? -1 : Syscalls::ClearGroups();
}
int FaultySyscalls::GroupExists(uint32_t group) {
  return Fails(HostOp::kSwitch, nullptr) ? errno : Syscalls::GroupExists(group);
}
int FaultySyscalls::Groups(std::vector<uint32_t>* groups) {
  return Fails(HostOp::kSwitch, nullptr) ? -1 : Syscalls::Groups(groups);
}
int FaultySyscalls::SetGroup(uint32_t group) {
  return Fails(HostOp::kSwitch, nullptr) ? -1 : Syscalls::SetGroup(group);
}
int FaultySyscalls::SetUser(uint32_t user) {
  return Fails(HostOp::kSwitch, nullptr) ? -1 : Syscalls::SetUser(user);
}
int FaultySyscalls::SetDumpable(bool dumpable) {
  return Fails(HostOp::kSwitch, nullptr) ? -1 : Syscalls::SetDumpable(dumpable);
}

}  // namespace tallix
