#include "platform/posix_file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <sstream>
#include <vector>

#include "platform/error.h"
#include "platform/host_policy.h"
#include "platform/names.h"

namespace tallix {
namespace {

// O_NONBLOCK and O_NOCTTY: whatever stands at a name, opening it neither
// waits nor makes it the run's terminal; regular files ignore both.
constexpr int kCommonFlags = O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
constexpr int kReadFlags = O_RDONLY | kCommonFlags;
constexpr int kWriteFlags = O_RDWR | O_NOFOLLOW | kCommonFlags;

void FillInfo(const struct stat& st, FileInfo* info) {
  info->kind = S_ISREG(st.st_mode)   ? FileInfo::kRegular
               : S_ISDIR(st.st_mode) ? FileInfo::kDirectory
               : S_ISLNK(st.st_mode) ? FileInfo::kLink
                                     : FileInfo::kOther;
  info->writable = (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0;
  info->links = static_cast<uint64_t>(st.st_nlink);
  info->stamp.volume = static_cast<uint64_t>(st.st_dev);
  info->stamp.index = static_cast<uint64_t>(st.st_ino);
  info->stamp.size = static_cast<uint64_t>(st.st_size);
  info->stamp.modified =
      static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  info->stamp.changed =
      static_cast<int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
  info->stamp.mode = static_cast<uint32_t>(st.st_mode & 07777);
  info->stamp.owner = static_cast<uint32_t>(st.st_uid);
  info->stamp.group = static_cast<uint32_t>(st.st_gid);
}

bool SameFile(const FileInfo& a, const FileInfo& b) {
  return a.stamp.volume == b.stamp.volume && a.stamp.index == b.stamp.index;
}

}  // namespace

int Syscalls::Open(const char* path, int flags, unsigned mode) {
  return ::open(path, flags, static_cast<mode_t>(mode));
}
int Syscalls::OpenAt(int dir, const char* name, int flags, unsigned mode) {
  return ::openat(dir, name, flags, static_cast<mode_t>(mode));
}
long Syscalls::Read(int fd, void* data, size_t size) { return ::read(fd, data, size); }
long Syscalls::Write(int fd, const void* data, size_t size) {
  return ::write(fd, data, size);
}
long long Syscalls::Seek(int fd, uint64_t offset) {
  return ::lseek(fd, static_cast<off_t>(offset), SEEK_SET);
}
int Syscalls::Stat(int fd, FileInfo* info) {
  struct stat st;
  if (::fstat(fd, &st) != 0) return -1;
  FillInfo(st, info);
  return 0;
}
int Syscalls::StatAt(int dir, const char* name, bool follow, FileInfo* info) {
  struct stat st;
  if (::fstatat(dir, name, &st, follow ? 0 : AT_SYMLINK_NOFOLLOW) != 0) return -1;
  FillInfo(st, info);
  return 0;
}
int Syscalls::Sync(int fd) { return ::fsync(fd); }
int Syscalls::Chmod(int fd, unsigned mode) {
  return ::fchmod(fd, static_cast<mode_t>(mode));
}
int Syscalls::Chown(int fd, uint32_t owner, uint32_t group) {
  return ::fchown(fd, static_cast<uid_t>(owner), static_cast<gid_t>(group));
}
int Syscalls::RenameAt(int dir, const char* from, const char* to) {
  return ::renameat(dir, from, dir, to);
}
int Syscalls::RemoveAt(int dir, const char* name) { return ::unlinkat(dir, name, 0); }
int Syscalls::Lock(int fd) { return ::flock(fd, LOCK_EX | LOCK_NB); }
int Syscalls::Close(int fd) { return ::close(fd); }
int Syscalls::ListDirectory(int dir, const std::function<void(const char*)>& each) {
  // A description of its own, so that the listing starts at the beginning.
  int fd = ::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return -1;
  DIR* listing = ::fdopendir(fd);
  if (listing == nullptr) {
    int err = errno;
    ::close(fd);
    errno = err;
    return -1;
  }
  int err = 0;
  for (;;) {
    errno = 0;
    struct dirent* entry = ::readdir(listing);
    if (entry == nullptr) {
      err = errno;
      break;
    }
    each(entry->d_name);
  }
  ::closedir(listing);
  errno = err;
  return err == 0 ? 0 : -1;
}
unsigned Syscalls::CreationMask() {
  mode_t mask = ::umask(0);
  ::umask(mask);
  return static_cast<unsigned>(mask);
}
int Syscalls::MayWriteAt(int dir, const char* name) {
  return ::faccessat(dir, name, W_OK, AT_EACCESS);
}
void Syscalls::Pause(int milliseconds) {
  struct timespec pause = {milliseconds / 1000, (milliseconds % 1000) * 1000000L};
  ::nanosleep(&pause, nullptr);  // a signal may end it early: the caller looks
}
uint64_t Syscalls::Random() {
  try {
    std::random_device device;
    return static_cast<uint64_t>(device()) << 32 ^ device();
  } catch (...) {
    // No source of the host's: the clock and the process, which at least
    // differ from run to run.
    struct timespec now = {0, 0};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<uint64_t>(now.tv_nsec) * 0x9E3779B97F4A7C15u ^
           static_cast<uint64_t>(now.tv_sec) << 20 ^ static_cast<uint64_t>(::getpid());
  }
}
uint32_t Syscalls::EffectiveUser() { return static_cast<uint32_t>(::geteuid()); }
int Syscalls::AccountOf(uint32_t user, std::string* name, uint32_t* group) {
  std::vector<char> buffer(1024);
  for (;;) {
    struct passwd entry;
    struct passwd* found = nullptr;
    int err = ::getpwuid_r(static_cast<uid_t>(user), &entry, buffer.data(), buffer.size(),
                           &found);
    if (err == ERANGE && buffer.size() < (1u << 20)) {
      buffer.resize(buffer.size() * 2);
      continue;
    }
    // No entry, in any of the ways the lookup may say so.
    if (err == 0 && found == nullptr) return ENOENT;
    if (err == ENOENT || err == ESRCH || err == EBADF || err == EPERM) return ENOENT;
    if (err != 0) return err;
    *name = found->pw_name;
    *group = static_cast<uint32_t>(found->pw_gid);
    return 0;
  }
}
int Syscalls::InitGroups(const char* name, uint32_t group) {
  return ::initgroups(name, static_cast<gid_t>(group));
}
int Syscalls::ClearGroups() { return ::setgroups(0, nullptr); }
int Syscalls::SetGroup(uint32_t group) {
  gid_t id = static_cast<gid_t>(group);
  return ::setresgid(id, id, id);
}
int Syscalls::SetUser(uint32_t user) {
  uid_t id = static_cast<uid_t>(user);
  return ::setresuid(id, id, id);
}
Syscalls& Syscalls::Host() {
  static Syscalls host;
  return host;
}

PosixFileSystem::~PosixFileSystem() {
  if (dir_fd_ >= 0) sys_.Close(dir_fd_);
}

bool PosixFileSystem::Retry(int err) const {
  return err == EINTR && !interrupt_.Pending();
}

DosError PosixFileSystem::Fail(int err, HostOp op) const {
  return err == EINTR && interrupt_.Pending() ? kInterrupted : DosErrorFromErrno(err, op);
}

DosError PosixFileSystem::OpenDirectory(const std::string& dir) {
  if (dir_fd_ >= 0) sys_.Close(dir_fd_);
  dir_fd_ = -1;
  std::string path = dir.empty() ? "." : dir;
  int fd;
  do fd = sys_.Open(path.c_str(), O_RDONLY | O_DIRECTORY | kCommonFlags, 0);
  while (fd < 0 && Retry(errno));
  if (fd < 0) {
    DosError number = Fail(errno, HostOp::kOpen);
    return number == kFileNotFound ? kPathNotFound : number;
  }
  FileInfo info;
  DosError number = sys_.Stat(fd, &info) != 0 ? Fail(errno, HostOp::kStat) : kOk;
  if (number == kOk) number = TakeOwnersRights(info);
  if (number != kOk) {
    sys_.Close(fd);  // the run ends here: it never works in the directory
    return number;
  }
  dir_fd_ = fd;
  dir_owner_ = info.stamp.owner;
  return kOk;
}

DosError PosixFileSystem::TakeOwnersRights(const FileInfo& dir) {
  // The board's own rights, so that the kernel refuses the run whatever it
  // would refuse the board: a link to a file only root may read, a
  // directory that only root may write.  Root's own directory keeps root.
  if (sys_.EffectiveUser() != 0 || dir.stamp.owner == 0) return kOk;
  std::string name;
  uint32_t primary = 0;
  int err = sys_.AccountOf(dir.stamp.owner, &name, &primary);
  if (err != 0 && err != ENOENT) return Fail(err, HostOp::kSwitch);
  // Groups first, while the run may still set them; the user last, for good.
  int result = err == 0 ? sys_.InitGroups(name.c_str(), primary) : sys_.ClearGroups();
  if (result != 0 || sys_.SetGroup(dir.stamp.group) != 0 ||
      sys_.SetUser(dir.stamp.owner) != 0)
    return Fail(errno, HostOp::kSwitch);
  return kOk;
}

int PosixFileSystem::Entry(const std::string& name, std::string* found, FileInfo* info) {
  *found = name;
  if (sys_.StatAt(dir_fd_, name.c_str(), false, info) == 0) return 0;
  if (errno != ENOENT) return errno;

  // Boards copied from DOS media often carry lower-case names.  The listing
  // is read as a stream: only the best name so far is kept, whatever the
  // size of the directory.
  std::string best;
  auto consider = [&](const char* other) {
    if (SameIgnoringCase(other, name) && name != other && (best.empty() || best > other))
      best = other;
  };
  if (sys_.ListDirectory(dir_fd_, consider) != 0 || best.empty()) return ENOENT;
  if (sys_.StatAt(dir_fd_, best.c_str(), false, info) != 0) return errno;
  *found = best;
  return 0;
}

DosError PosixFileSystem::WritableEntry(const FileInfo& info) {
  if (info.kind != FileInfo::kRegular || !info.writable) return kAccessDenied;
  return kOk;
}

int PosixFileSystem::OpenRetrying(const std::string& name, int flags, unsigned mode) {
  int fd;
  do fd = sys_.OpenAt(dir_fd_, name.c_str(), flags, mode);
  while (fd < 0 && Retry(errno));
  return fd;
}

int PosixFileSystem::CreateNew(const std::string& name, unsigned mode) {
  return OpenRetrying(name, kWriteFlags | O_CREAT | O_EXCL, mode);
}

DosError PosixFileSystem::Adopt(int fd, const FileStamp& like) {
  // The owner only where the run may set it (as root); a run that may not
  // keeps its own, which is never more open than the user file's.
  (void)sys_.Chown(fd, like.owner, like.group);
  if (sys_.Chmod(fd, like.mode & 0777) != 0) return Fail(errno, HostOp::kChmod);
  return kOk;
}

DosError PosixFileSystem::OpenThroughLink(const std::string& found, const FileInfo& link,
                                          int* fd) {
  *fd = -1;
  if (!TrustedLinkOwner(link.stamp.owner)) return kAccessDenied;
  FileInfo target;
  if (sys_.StatAt(dir_fd_, found.c_str(), true, &target) != 0)
    return Fail(errno, HostOp::kOpen);
  if (target.kind != FileInfo::kRegular) return kFileNotFound;  // never opened
  *fd = OpenRetrying(found, kReadFlags, 0);
  if (*fd < 0) return Fail(errno == EISDIR ? ENOENT : errno, HostOp::kOpen);
  // The name may have changed since it was looked at: what was opened must
  // be what a trusted link there names still.  No one else can make such a
  // link, so no one can put one back after a swap.
  FileInfo now, opened;
  DosError number = kOk;
  if (sys_.StatAt(dir_fd_, found.c_str(), false, &now) != 0 ||
      sys_.Stat(*fd, &opened) != 0) {
    number = Fail(errno, HostOp::kStat);
  } else if (now.kind != FileInfo::kLink || !TrustedLinkOwner(now.stamp.owner) ||
             !SameFile(opened, target)) {
    number = kAccessDenied;
  }
  if (number != kOk) {
    sys_.Close(*fd);
    *fd = -1;
  }
  return number;
}

DosError PosixFileSystem::OpenExisting(const std::string& name, Links links,
                                       Handle* handle) {
  *handle = kNoHandle;
  std::string found;
  FileInfo info;
  if (int err = Entry(name, &found, &info)) return Fail(err, HostOp::kOpen);
  int fd = -1;
  if (info.kind == FileInfo::kLink) {
    if (links == Links::kRefuse) return kAccessDenied;
    if (DosError number = OpenThroughLink(found, info, &fd)) return number;
  } else {
    // Only regular files count; nothing else is opened at all, so that a
    // device at the name is never touched.
    if (info.kind != FileInfo::kRegular) return kFileNotFound;
    fd = OpenRetrying(found, kReadFlags | O_NOFOLLOW, 0);
    if (fd < 0) {
      if (errno == ELOOP) return kAccessDenied;  // a link put there meanwhile
      return Fail(errno == EISDIR ? ENOENT : errno, HostOp::kOpen);
    }
  }
  FileInfo opened;
  DosError number = kOk;
  if (sys_.Stat(fd, &opened) != 0) {
    number = Fail(errno, HostOp::kStat);
  } else if (opened.kind != FileInfo::kRegular) {
    number = kFileNotFound;
  } else if (!opened.writable) {
    number = kAccessDenied;  // read-only, as under DOS, even for root
  } else if (sys_.MayWriteAt(dir_fd_, found.c_str()) != 0) {
    number = Fail(errno, HostOp::kOpen);
  }
  if (number != kOk) {
    sys_.Close(fd);
    return number;
  }
  *handle = fd;
  return kOk;
}

DosError PosixFileSystem::Create(const std::string& name, const FileStamp* like,
                                 Handle* handle) {
  *handle = kNoHandle;
  std::string found;
  FileInfo info;
  int err = Entry(name, &found, &info);
  if (err == 0) {
    if (DosError number = WritableEntry(info)) return number;
    // Made anew, never emptied: a descriptor that another program opened on
    // the old file, or another name of it, sees nothing the run writes.
    if (sys_.RemoveAt(dir_fd_, found.c_str()) != 0 && errno != ENOENT)
      return Fail(errno, HostOp::kRemove);
  } else if (err != ENOENT) {
    return Fail(err, HostOp::kStat);
  }

  int fd = CreateNew(found, like != nullptr ? 0600 : 0666);
  if (fd < 0) return errno == EEXIST ? kAccessDenied : Fail(errno, HostOp::kCreate);
  if (like != nullptr) {
    if (DosError number = Adopt(fd, *like)) {
      sys_.Close(fd);
      return number;
    }
  }
  *handle = fd;
  return kOk;
}

DosError PosixFileSystem::CreateReplacement(const std::string& name, Handle* handle) {
  *handle = kNoHandle;
  Replacement replacement;
  FileInfo info;
  int err = Entry(name, &replacement.target, &info);
  if (err == 0) {
    if (DosError number = WritableEntry(info)) return number;
    replacement.target_exists = true;
    replacement.target_stamp = info.stamp;
  } else if (err != ENOENT) {
    return Fail(err, HostOp::kStat);
  }

  int fd = -1;
  DosError number = MakeUnderTemporaryName(
      [&] { return sys_.Random(); },
      [&](const std::string& temporary) -> DosError {
        fd = CreateNew(temporary, 0600);
        if (fd < 0) return errno == EEXIST ? kNameTaken : Fail(errno, HostOp::kCreate);
        replacement.temporary = temporary;
        return kOk;
      });
  if (number == kOk) {
    replacements_[fd] = replacement;
    *handle = fd;
  }
  return number;
}

DosError PosixFileSystem::CommitReplacement(Handle handle) {
  Replacement replacement;
  if (!TakeReplacement(replacements_, handle, &replacement)) return kInvalidHandle;
  CommitSteps steps;
  steps.flush = [&]() -> DosError {
    return sys_.Sync(handle) != 0 ? Fail(errno, HostOp::kSync) : kOk;
  };
  steps.permit = [&]() -> DosError {
    if (replacement.target_exists) return Adopt(handle, replacement.target_stamp);
    // A new bulletin gets what any new file of the process gets.
    unsigned mode = 0666 & ~sys_.CreationMask();
    return sys_.Chmod(handle, mode) != 0 ? Fail(errno, HostOp::kChmod) : kOk;
  };
  steps.close = [&] { return Close(handle); };
  steps.rename = [&]() -> DosError {
    return sys_.RenameAt(dir_fd_, replacement.temporary.c_str(),
                         replacement.target.c_str()) != 0
               ? Fail(errno, HostOp::kRename)
               : kOk;
  };
  steps.discard = [&] { sys_.RemoveAt(dir_fd_, replacement.temporary.c_str()); };
  // The new entry reaches the disk with the directory.
  steps.flush_entry = [&] { sys_.Sync(dir_fd_); };
  return CommitInOrder(steps);
}

void PosixFileSystem::DiscardReplacement(Handle handle) {
  Replacement replacement;
  if (!TakeReplacement(replacements_, handle, &replacement)) return;
  sys_.Close(handle);
  sys_.RemoveAt(dir_fd_, replacement.temporary.c_str());
}

DosError PosixFileSystem::Remove(const std::string& name) {
  std::string found;
  FileInfo info;
  if (int err = Entry(name, &found, &info)) return Fail(err, HostOp::kRemove);
  if (info.kind == FileInfo::kDirectory) return kAccessDenied;
  if (sys_.RemoveAt(dir_fd_, found.c_str()) != 0) return Fail(errno, HostOp::kRemove);
  return kOk;
}

DosError PosixFileSystem::Moved(long result, HostOp op, size_t* moved) const {
  if (result >= 0) {
    *moved = static_cast<size_t>(result);
    return kOk;
  }
  return Retry(errno) ? kMoveAgain : Fail(errno, op);
}

DosError PosixFileSystem::Read(Handle handle, void* data, size_t size, size_t* done) {
  char* bytes = static_cast<char*>(data);
  return Transfer(size, done, [&](size_t at, size_t* moved) {
    return Moved(sys_.Read(handle, bytes + at, size - at), HostOp::kRead, moved);
  });
}

DosError PosixFileSystem::Write(Handle handle, const void* data, size_t size,
                                size_t* done) {
  const char* bytes = static_cast<const char*>(data);
  return Transfer(size, done, [&](size_t at, size_t* moved) {
    return Moved(sys_.Write(handle, bytes + at, size - at), HostOp::kWrite, moved);
  });
}

DosError PosixFileSystem::Seek(Handle handle, uint64_t offset) {
  if (sys_.Seek(handle, offset) < 0) return Fail(errno, HostOp::kSeek);
  return kOk;
}

DosError PosixFileSystem::Size(Handle handle, uint64_t* size) {
  FileStamp stamp;
  DosError number = Stamp(handle, &stamp);
  *size = stamp.size;
  return number;
}

DosError PosixFileSystem::Stamp(Handle handle, FileStamp* stamp) {
  FileInfo info;
  if (sys_.Stat(handle, &info) != 0) return Fail(errno, HostOp::kStat);
  *stamp = info.stamp;
  return kOk;
}

DosError PosixFileSystem::Close(Handle handle) {
  // Not retried on EINTR: the descriptor is released either way.
  if (sys_.Close(handle) != 0 && errno != EINTR) return Fail(errno, HostOp::kClose);
  return kOk;
}

uint64_t PosixFileSystem::LockHolder() {
  // Linux lists every lock in /proc/locks, one a line, with the holder's
  // process id and the device (major:minor, in hexadecimal) and inode:
  //   1: FLOCK  ADVISORY  WRITE 1234 08:01:5678 0 EOF
  // A waiter's line has "->" after the number.  Other hosts have no list.
  FileInfo info;
  if (dir_fd_ < 0 || sys_.Stat(dir_fd_, &info) != 0) return 0;
  char key[64];
  std::snprintf(key, sizeof key, "%02x:%02x:%llu", major(info.stamp.volume),
                minor(info.stamp.volume),
                static_cast<unsigned long long>(info.stamp.index));
  int fd = sys_.Open("/proc/locks", O_RDONLY | O_CLOEXEC, 0);
  if (fd < 0) return 0;
  std::string text;
  char block[4096];
  for (long got;
       text.size() < (1u << 20) && (got = sys_.Read(fd, block, sizeof block)) > 0;)
    text.append(block, static_cast<size_t>(got));
  sys_.Close(fd);
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    std::string number, kind, advisory, mode, pid, file;
    words >> number >> kind >> advisory >> mode >> pid >> file;
    if (kind == "FLOCK" && file == key) return std::strtoull(pid.c_str(), nullptr, 10);
  }
  return 0;
}

DosError PosixFileSystem::LockDirectory(bool wait) {
  if (dir_fd_ < 0) return kInvalidHandle;
  auto try_once = [&]() -> DosError {
    int result;
    do result = sys_.Lock(dir_fd_);
    while (result != 0 && Retry(errno));
    if (result == 0) return kOk;
    return errno == EWOULDBLOCK ? kLockViolation : Fail(errno, HostOp::kLock);
  };
  return WaitForLock(wait, lock_wait_ms_, interrupt_, try_once,
                     [&](int milliseconds) { sys_.Pause(milliseconds); });
}

void PosixFileSystem::RemoveLeftovers() {
  if (dir_fd_ < 0) return;
  SweepLeftovers(
      [&](const std::function<void(std::string_view)>& each) {
        sys_.ListDirectory(dir_fd_, [&](const char* name) { each(name); });
      },
      [&](const std::string& name) {
        FileInfo info;
        return sys_.StatAt(dir_fd_, name.c_str(), false, &info) == 0 &&
               info.kind == FileInfo::kRegular;
      },
      [&](const std::string& name) { sys_.RemoveAt(dir_fd_, name.c_str()); });
}

}  // namespace tallix
