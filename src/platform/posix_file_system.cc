#include "platform/posix_file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/error.h"
#include "platform/host_error.h"

namespace tallix {
namespace {

constexpr int kOpenFlags = O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

std::string DirectoryOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string BaseOf(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool SameIgnoringCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    unsigned char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x -= 32;
    if (y >= 'a' && y <= 'z') y -= 32;
    if (x != y) return false;
  }
  return true;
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
  info->regular = S_ISREG(st.st_mode);
  info->writable = (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0;
  info->size = static_cast<uint64_t>(st.st_size);
  return 0;
}
int Syscalls::Truncate(int fd) { return ::ftruncate(fd, 0); }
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
Syscalls& Syscalls::Host() {
  static Syscalls host;
  return host;
}

bool PosixFileSystem::Retry(int err) const {
  return err == EINTR && !interrupt_.Pending();
}

int PosixFileSystem::OpenAnyCase(const std::string& path, int flags) {
  int fd;
  do fd = sys_.Open(path.c_str(), flags, 0666);
  while (fd < 0 && Retry(errno));
  if (fd >= 0 || errno != ENOENT) return fd;

  // Boards copied from DOS media often carry lower-case names.  Of several
  // matches the smallest name wins, so that the choice does not depend on
  // the order of the directory.
  std::vector<std::string> names;
  std::string dir = DirectoryOf(path);
  std::string base = BaseOf(path);
  if (sys_.ListDirectory(dir.c_str(), &names) != 0) {
    errno = ENOENT;
    return -1;
  }
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    if (name == base || !SameIgnoringCase(name, base)) continue;
    std::string other = dir == "/" ? "/" + name : dir + "/" + name;
    do fd = sys_.Open(other.c_str(), flags, 0666);
    while (fd < 0 && Retry(errno));
    return fd;
  }
  errno = ENOENT;
  return -1;
}

int PosixFileSystem::OpenError(const std::string& path, int err) {
  if (err == EINTR) return kInterrupted;
  int number = DosErrorFromErrno(err, HostCall::kOpen);
  if (number == kFileNotFound && !sys_.IsDirectory(DirectoryOf(path).c_str()))
    return kPathNotFound;
  return number;
}

int PosixFileSystem::OpenExisting(const std::string& path, Handle* handle) {
  *handle = kNoHandle;
  int fd = OpenAnyCase(path, kOpenFlags);
  if (fd < 0) {
    int err = errno;
    // Only regular files count: a directory of that name is a missing file.
    return OpenError(path, err == EISDIR ? ENOENT : err);
  }
  FileInfo info;
  if (sys_.Stat(fd, &info) != 0) {
    int err = errno;
    sys_.Close(fd);
    return DosErrorFromErrno(err, HostCall::kOther);
  }
  if (!info.regular || !info.writable) {
    sys_.Close(fd);
    return info.regular ? kAccessDenied : OpenError(path, ENOENT);
  }
  *handle = fd;
  return kOk;
}

int PosixFileSystem::Create(const std::string& path, Handle* handle) {
  *handle = kNoHandle;
  for (int attempt = 1;; ++attempt) {
    int fd = OpenAnyCase(path, kOpenFlags);
    if (fd < 0 && errno == ENOENT) {
      fd = sys_.Open(path.c_str(), kOpenFlags | O_CREAT | O_EXCL, 0666);
      if (fd < 0 && Retry(errno)) continue;
      // EEXIST: another program made it meanwhile, so open that one; twice
      // in a row, it is an entry that cannot be opened (a dangling link).
      if (fd < 0 && errno == EEXIST) {
        if (attempt < 2) continue;
        return kAccessDenied;
      }
      if (fd < 0) return OpenError(path, errno);
      *handle = fd;
      return kOk;
    }
    if (fd < 0) return OpenError(path, errno);

    // An existing entry is emptied and reused, unless it is read-only or not
    // a regular file: then nothing of it is touched.
    FileInfo info;
    int number = kOk;
    if (sys_.Stat(fd, &info) != 0) {
      number = DosErrorFromErrno(errno, HostCall::kOther);
    } else if (!info.regular || !info.writable) {
      number = kAccessDenied;
    } else {
      int result;
      do result = sys_.Truncate(fd);
      while (result != 0 && Retry(errno));
      if (result != 0)
        number =
            errno == EINTR ? kInterrupted : DosErrorFromErrno(errno, HostCall::kWrite);
    }
    if (number != kOk) {
      sys_.Close(fd);
      return number;
    }
    *handle = fd;
    return kOk;
  }
}

int PosixFileSystem::Read(Handle handle, void* data, size_t size, size_t* done) {
  *done = 0;
  char* bytes = static_cast<char*>(data);
  while (*done < size) {
    long got = sys_.Read(handle, bytes + *done, size - *done);
    if (got > 0) {
      *done += static_cast<size_t>(got);
    } else if (got == 0) {
      break;
    } else if (!Retry(errno)) {
      return errno == EINTR ? kInterrupted : DosErrorFromErrno(errno, HostCall::kRead);
    }
  }
  return kOk;
}

int PosixFileSystem::Write(Handle handle, const void* data, size_t size, size_t* done) {
  *done = 0;
  const char* bytes = static_cast<const char*>(data);
  while (*done < size) {
    long put = sys_.Write(handle, bytes + *done, size - *done);
    if (put > 0) {
      *done += static_cast<size_t>(put);
    } else if (put == 0) {
      break;
    } else if (!Retry(errno)) {
      return errno == EINTR ? kInterrupted : DosErrorFromErrno(errno, HostCall::kWrite);
    }
  }
  return kOk;
}

int PosixFileSystem::Seek(Handle handle, uint64_t offset) {
  if (sys_.Seek(handle, offset) < 0) return DosErrorFromErrno(errno, HostCall::kOther);
  return kOk;
}

int PosixFileSystem::Size(Handle handle, uint64_t* size) {
  FileInfo info;
  if (sys_.Stat(handle, &info) != 0) return DosErrorFromErrno(errno, HostCall::kOther);
  *size = info.size;
  return kOk;
}

int PosixFileSystem::Close(Handle handle) {
  // Not retried on EINTR: the descriptor is released either way.
  if (sys_.Close(handle) != 0 && errno != EINTR)
    return DosErrorFromErrno(errno, HostCall::kOther);
  return kOk;
}

}  // namespace tallix
