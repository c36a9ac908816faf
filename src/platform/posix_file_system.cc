#include "platform/posix_file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/error.h"
#include "platform/names.h"

namespace tallix {
namespace {

// O_NONBLOCK: a FIFO at a name must not hang the run; regular files ignore it.
constexpr int kCommonFlags = O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
constexpr int kReadFlags = O_RDONLY | kCommonFlags;
constexpr int kWriteFlags = O_RDWR | O_NOFOLLOW | kCommonFlags;
constexpr int kLockPollMs = 100;

// `name` in `dir`, which may end in its separator (the root, a DATA path).
std::string Join(const std::string& dir, const std::string& name) {
  return !dir.empty() && dir.back() == '/' ? dir + name : dir + "/" + name;
}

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
  info->stamp.mode = static_cast<uint32_t>(st.st_mode & 07777);
  info->stamp.owner = static_cast<uint32_t>(st.st_uid);
  info->stamp.group = static_cast<uint32_t>(st.st_gid);
}

// The permission bits a new file gets from the process: 0666 less the umask.
unsigned OrdinaryMode() {
  mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~static_cast<unsigned>(mask);
}

}  // namespace

int Syscalls::Open(const char* path, int flags, unsigned mode) {
  return ::open(path, flags, static_cast<mode_t>(mode));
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
int Syscalls::StatName(const char* path, FileInfo* info) {
  struct stat st;
  if (::lstat(path, &st) != 0) return -1;
  FillInfo(st, info);
  return 0;
}
int Syscalls::Truncate(int fd) { return ::ftruncate(fd, 0); }
int Syscalls::Sync(int fd) { return ::fsync(fd); }
int Syscalls::Chmod(int fd, unsigned mode) {
  return ::fchmod(fd, static_cast<mode_t>(mode));
}
int Syscalls::Chown(int fd, uint32_t owner, uint32_t group) {
  return ::fchown(fd, static_cast<uid_t>(owner), static_cast<gid_t>(group));
}
int Syscalls::Rename(const char* from, const char* to) { return ::rename(from, to); }
int Syscalls::Remove(const char* path) { return ::unlink(path); }
int Syscalls::Lock(int fd) { return ::flock(fd, LOCK_EX | LOCK_NB); }
int Syscalls::Close(int fd) { return ::close(fd); }
int Syscalls::ListDirectory(const char* path, std::vector<std::string>* names) {
  DIR* dir = ::opendir(path);
  if (dir == nullptr) return -1;
  while (struct dirent* entry = ::readdir(dir)) names->push_back(entry->d_name);
  ::closedir(dir);
  return 0;
}
bool Syscalls::IsDirectory(const char* path) {
  struct stat st;
  return ::stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}
int Syscalls::MayWrite(const char* path) {
  return ::faccessat(AT_FDCWD, path, W_OK, AT_EACCESS);
}
void Syscalls::Pause(int milliseconds) {
  struct timespec pause = {milliseconds / 1000, (milliseconds % 1000) * 1000000L};
  ::nanosleep(&pause, nullptr);  // a signal may end it early: the caller looks
}
Syscalls& Syscalls::Host() {
  static Syscalls host;
  return host;
}

PosixFileSystem::~PosixFileSystem() {
  if (lock_fd_ >= 0) sys_.Close(lock_fd_);
}

bool PosixFileSystem::Retry(int err) const {
  return err == EINTR && !interrupt_.Pending();
}

int PosixFileSystem::Fail(int err, HostOp op) const {
  return err == EINTR && interrupt_.Pending() ? kInterrupted : DosErrorFromErrno(err, op);
}

int PosixFileSystem::Entry(const std::string& path, std::string* name, FileInfo* info) {
  *name = path;
  if (sys_.StatName(path.c_str(), info) == 0) return 0;
  if (errno != ENOENT) return errno;

  // Boards copied from DOS media often carry lower-case names.
  std::vector<std::string> names;
  std::string dir = DirectoryOf(path);
  std::string base = BaseOf(path);
  if (sys_.ListDirectory(dir.c_str(), &names) != 0) return ENOENT;
  std::sort(names.begin(), names.end());
  for (const std::string& other : names) {
    if (other == base || !SameIgnoringCase(other, base)) continue;
    *name = Join(dir, other);
    if (sys_.StatName(name->c_str(), info) == 0) return 0;
    *name = path;
    return errno;
  }
  return ENOENT;
}

int PosixFileSystem::OpenError(const std::string& path, int err) {
  int number = Fail(err, HostOp::kOpen);
  if (number == kFileNotFound && !sys_.IsDirectory(DirectoryOf(path).c_str()))
    return kPathNotFound;
  return number;
}

int PosixFileSystem::WritableEntry(const FileInfo& info) {
  if (info.kind != FileInfo::kRegular || !info.writable) return kAccessDenied;
  return kOk;
}

int PosixFileSystem::OpenRetrying(const std::string& path, int flags, unsigned mode) {
  int fd;
  do fd = sys_.Open(path.c_str(), flags, mode);
  while (fd < 0 && Retry(errno));
  return fd;
}

int PosixFileSystem::CreateNew(const std::string& path, unsigned mode) {
  return OpenRetrying(path, kWriteFlags | O_CREAT | O_EXCL, mode);
}

int PosixFileSystem::Adopt(int fd, const FileStamp& like) {
  // The owner only where the run may set it (as root); a run that may not
  // keeps its own, which is never more open than the user file's.
  (void)sys_.Chown(fd, like.owner, like.group);
  if (sys_.Chmod(fd, like.mode & 0777) != 0) return Fail(errno, HostOp::kChmod);
  return kOk;
}

int PosixFileSystem::OpenDirectory(const std::string& dir) {
  dir_ = dir.empty() ? "." : dir;
  lock_fd_ = OpenRetrying(dir_, O_RDONLY | O_DIRECTORY | kCommonFlags, 0);
  if (lock_fd_ < 0) return OpenError(Join(dir_, "."), errno);
  return kOk;
}

int PosixFileSystem::OpenExisting(const std::string& file, Links links, Handle* handle) {
  *handle = kNoHandle;
  const std::string path = Join(dir_, file);
  std::string name;
  FileInfo info;
  if (int err = Entry(path, &name, &info)) return OpenError(path, err);
  if (links == Links::kRefuse && info.kind == FileInfo::kLink) return kAccessDenied;

  int fd = OpenRetrying(name, kReadFlags | (links == Links::kRefuse ? O_NOFOLLOW : 0), 0);
  if (fd < 0) {
    int err = errno;
    if (err == ELOOP && links == Links::kRefuse) return kAccessDenied;  // a new link
    return OpenError(path, err == EISDIR ? ENOENT : err);
  }
  FileInfo opened;
  int number = kOk;
  if (sys_.Stat(fd, &opened) != 0) {
    number = Fail(errno, HostOp::kStat);
  } else if (opened.kind != FileInfo::kRegular) {
    number = OpenError(path, ENOENT);  // only regular files count
  } else if (!opened.writable) {
    number = kAccessDenied;  // read-only, as under DOS, even for root
  } else if (sys_.MayWrite(name.c_str()) != 0) {
    number = Fail(errno, HostOp::kOpen);
  }
  if (number != kOk) {
    sys_.Close(fd);
    return number;
  }
  *handle = fd;
  return kOk;
}

int PosixFileSystem::Reuse(const std::string& name, const FileInfo& info, int* fd) {
  *fd = OpenRetrying(name, kWriteFlags, 0);
  if (*fd < 0) return errno == ELOOP ? kAccessDenied : OpenError(name, errno);
  // The entry must still be the file that was looked at: another program
  // may have put a link or another file in its place meanwhile.
  FileInfo opened;
  int number = kOk;
  if (sys_.Stat(*fd, &opened) != 0) {
    number = Fail(errno, HostOp::kStat);
  } else if (opened.kind != FileInfo::kRegular || opened.links != 1 ||
             opened.stamp.volume != info.stamp.volume ||
             opened.stamp.index != info.stamp.index) {
    number = kAccessDenied;
  } else {
    int result;
    do result = sys_.Truncate(*fd);
    while (result != 0 && Retry(errno));
    if (result != 0) number = Fail(errno, HostOp::kTruncate);
  }
  if (number != kOk) {
    sys_.Close(*fd);
    *fd = -1;
  }
  return number;
}

int PosixFileSystem::Create(const std::string& name_in_dir, const FileStamp* like,
                            Handle* handle) {
  *handle = kNoHandle;
  const std::string path = Join(dir_, name_in_dir);
  std::string name;
  FileInfo info;
  int err = Entry(path, &name, &info);
  if (err == 0) {
    if (int number = WritableEntry(info)) return number;
    if (info.links == 1) {
      int fd;
      if (int number = Reuse(name, info, &fd)) return number;
      if (like != nullptr) {
        if (int number = Adopt(fd, *like)) {
          sys_.Close(fd);
          return number;
        }
      }
      *handle = fd;
      return kOk;
    }
    // Other names share this file: writing it would write theirs.  A new
    // file takes this name; they keep what they had.
    if (sys_.Remove(name.c_str()) != 0) return Fail(errno, HostOp::kRemove);
  } else if (err != ENOENT) {
    return OpenError(path, err);
  }

  int fd = CreateNew(name, like != nullptr ? 0600 : 0666);
  if (fd < 0) return errno == EEXIST ? kAccessDenied : OpenError(path, errno);
  if (like != nullptr) {
    if (int number = Adopt(fd, *like)) {
      sys_.Close(fd);
      return number;
    }
  }
  *handle = fd;
  return kOk;
}

int PosixFileSystem::CreateReplacement(const std::string& name, Handle* handle) {
  *handle = kNoHandle;
  const std::string path = Join(dir_, name);
  Replacement replacement;
  FileInfo info;
  int err = Entry(path, &replacement.target, &info);
  if (err == 0) {
    if (int number = WritableEntry(info)) return number;
    replacement.target_exists = true;
    replacement.target_stamp = info.stamp;
  } else if (err != ENOENT) {
    return OpenError(path, err);
  }

  // A name that is taken (by a file of another program) is passed over.
  uint32_t seed = static_cast<uint32_t>(::getpid()) * 40503u;
  for (int attempt = 0; attempt < 256; ++attempt) {
    replacement.temporary =
        Join(DirectoryOf(path), TemporaryName(seed + temporaries_made_++));
    int fd = CreateNew(replacement.temporary, 0600);
    if (fd >= 0) {
      replacements_[fd] = replacement;
      *handle = fd;
      return kOk;
    }
    if (errno != EEXIST) return OpenError(path, errno);
  }
  return kAccessDenied;
}

int PosixFileSystem::CommitReplacement(Handle handle) {
  auto it = replacements_.find(handle);
  if (it == replacements_.end()) return kInvalidHandle;
  Replacement replacement = it->second;
  replacements_.erase(it);

  int number = kOk;
  if (sys_.Sync(handle) != 0) {
    number = Fail(errno, HostOp::kSync);
  } else if (replacement.target_exists) {
    number = Adopt(handle, replacement.target_stamp);
  } else if (sys_.Chmod(handle, OrdinaryMode()) != 0) {
    number = Fail(errno, HostOp::kChmod);
  }
  if (sys_.Close(handle) != 0 && errno != EINTR && number == kOk)
    number = Fail(errno, HostOp::kClose);
  if (number == kOk &&
      sys_.Rename(replacement.temporary.c_str(), replacement.target.c_str()) != 0)
    number = Fail(errno, HostOp::kRename);
  if (number != kOk) {
    sys_.Remove(replacement.temporary.c_str());
    return number;
  }

  // The new entry reaches the disk with the directory.  Its flush cannot
  // take anything back: after a power loss callers find either bulletin,
  // each whole, so a directory that cannot be flushed fails nothing.
  int dir = OpenRetrying(DirectoryOf(replacement.target),
                         O_RDONLY | O_DIRECTORY | kCommonFlags, 0);
  if (dir >= 0) {
    sys_.Sync(dir);
    sys_.Close(dir);
  }
  return kOk;
}

void PosixFileSystem::DiscardReplacement(Handle handle) {
  auto it = replacements_.find(handle);
  if (it == replacements_.end()) return;
  sys_.Close(handle);
  sys_.Remove(it->second.temporary.c_str());
  replacements_.erase(it);
}

int PosixFileSystem::Remove(const std::string& name_in_dir) {
  const std::string path = Join(dir_, name_in_dir);
  std::string name;
  FileInfo info;
  if (int err = Entry(path, &name, &info)) return Fail(err, HostOp::kRemove);
  if (info.kind == FileInfo::kDirectory) return kAccessDenied;
  if (sys_.Remove(name.c_str()) != 0) return Fail(errno, HostOp::kRemove);
  return kOk;
}

template <typename Step>
int PosixFileSystem::Transfer(HostOp op, size_t size, size_t* done, Step step) {
  *done = 0;
  while (*done < size) {
    long moved = step(*done);
    if (moved > 0) {
      *done += static_cast<size_t>(moved);
    } else if (moved == 0) {
      break;
    } else if (!Retry(errno)) {
      return Fail(errno, op);
    }
  }
  return kOk;
}

int PosixFileSystem::Read(Handle handle, void* data, size_t size, size_t* done) {
  char* bytes = static_cast<char*>(data);
  return Transfer(HostOp::kRead, size, done,
                  [&](size_t at) { return sys_.Read(handle, bytes + at, size - at); });
}

int PosixFileSystem::Write(Handle handle, const void* data, size_t size, size_t* done) {
  const char* bytes = static_cast<const char*>(data);
  return Transfer(HostOp::kWrite, size, done,
                  [&](size_t at) { return sys_.Write(handle, bytes + at, size - at); });
}

int PosixFileSystem::Seek(Handle handle, uint64_t offset) {
  if (sys_.Seek(handle, offset) < 0) return Fail(errno, HostOp::kSeek);
  return kOk;
}

int PosixFileSystem::Size(Handle handle, uint64_t* size) {
  FileStamp stamp;
  int number = Stamp(handle, &stamp);
  *size = stamp.size;
  return number;
}

int PosixFileSystem::Stamp(Handle handle, FileStamp* stamp) {
  FileInfo info;
  if (sys_.Stat(handle, &info) != 0) return Fail(errno, HostOp::kStat);
  *stamp = info.stamp;
  return kOk;
}

int PosixFileSystem::Close(Handle handle) {
  // Not retried on EINTR: the descriptor is released either way.
  if (sys_.Close(handle) != 0 && errno != EINTR) return Fail(errno, HostOp::kClose);
  return kOk;
}

int PosixFileSystem::LockDirectory(bool wait) {
  if (lock_fd_ < 0) return kInvalidHandle;
  for (int waited = 0;; waited += kLockPollMs) {
    if (sys_.Lock(lock_fd_) == 0) return kOk;
    if (Retry(errno)) continue;
    if (errno != EWOULDBLOCK) return Fail(errno, HostOp::kLock);
    if (!wait || waited >= lock_wait_ms_) return kLockViolation;
    if (interrupt_.Pending()) return kInterrupted;
    sys_.Pause(kLockPollMs);
  }
}

void PosixFileSystem::RemoveLeftovers() {
  std::vector<std::string> names;
  std::string where = dir_;
  if (sys_.ListDirectory(where.c_str(), &names) != 0) return;
  for (const std::string& name : names) {
    if (!IsTemporaryName(name)) continue;
    std::string path = Join(where, name);
    FileInfo info;
    if (sys_.StatName(path.c_str(), &info) == 0 && info.kind != FileInfo::kDirectory)
      sys_.Remove(path.c_str());
  }
}

}  // namespace tallix
