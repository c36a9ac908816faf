#include "testing/faulty_syscalls.h"

#include <cerrno>

namespace tallix {

bool FaultySyscalls::Fails(HostOp op, const char* path, size_t* size) {
  const Fault* fault = faults_.Begin(op, path != nullptr ? path : "");
  faults_.End();
  if (fault == nullptr) return false;
  if (fault->err != 0) {
    errno = fault->err;
    return true;
  }
  if (size != nullptr) *size -= *size < fault->missing ? *size : fault->missing;
  return false;
}

int FaultySyscalls::Open(const char* path, int flags, unsigned mode) {
  return Fails(HostOp::kOpen, path) ? -1 : Syscalls::Open(path, flags, mode);
}
long FaultySyscalls::Read(int fd, void* data, size_t size) {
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
int FaultySyscalls::StatName(const char* path, FileInfo* info) {
  return Fails(HostOp::kStat, path) ? -1 : Syscalls::StatName(path, info);
}
int FaultySyscalls::Truncate(int fd) {
  return Fails(HostOp::kTruncate, nullptr) ? -1 : Syscalls::Truncate(fd);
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
int FaultySyscalls::Rename(const char* from, const char* to) {
  return Fails(HostOp::kRename, to) ? -1 : Syscalls::Rename(from, to);
}
int FaultySyscalls::Remove(const char* path) {
  return Fails(HostOp::kRemove, path) ? -1 : Syscalls::Remove(path);
}
int FaultySyscalls::Lock(int fd) {
  return Fails(HostOp::kLock, nullptr) ? -1 : Syscalls::Lock(fd);
}
int FaultySyscalls::Close(int fd) {
  if (Fails(HostOp::kClose, nullptr)) {
    int err = errno;
    Syscalls::Close(fd);  // the descriptor is gone even when close reports a failure
    errno = err;
    return -1;
  }
  return Syscalls::Close(fd);
}
int FaultySyscalls::ListDirectory(const char* path, std::vector<std::string>* names) {
  return Fails(HostOp::kList, path) ? -1 : Syscalls::ListDirectory(path, names);
}
bool FaultySyscalls::IsDirectory(const char* path) {
  return Fails(HostOp::kStat, path) ? false : Syscalls::IsDirectory(path);
}
int FaultySyscalls::MayWrite(const char* path) {
  return Fails(HostOp::kStat, path) ? -1 : Syscalls::MayWrite(path);
}
void FaultySyscalls::Pause(int) {
  Fails(HostOp::kPause, nullptr);
  ++pauses_;
}

}  // namespace tallix
