// The host file system (POSIX), with DOS behaviour where a board expects it:
//
//  - names are found case-insensitively when the exact name is absent, and
//    `Create` reuses an existing entry of any case;
//  - only regular files open; a directory or device of that name is missing;
//  - a file without any write permission bit is read-only: opening or
//    creating it gives 5, even for root;
//  - errno values become error numbers through DosErrorFromErrno.
//
// Every system call goes through `Syscalls`, so that a test can fail any one.
#ifndef TALLIX_PLATFORM_POSIX_FILE_SYSTEM_H_
#define TALLIX_PLATFORM_POSIX_FILE_SYSTEM_H_

#include <cstdint>
#include <string>
#include <vector>

#include "platform/file_system.h"
#include "platform/interrupt.h"

namespace tallix {

struct FileInfo {
  bool regular = false;
  bool writable = false;  // any write permission bit set
  uint64_t size = 0;
};

// The system calls, each returning -1 with errno set on failure.
class Syscalls {
 public:
  virtual ~Syscalls() = default;
  virtual int Open(const char* path, int flags, unsigned mode);
  virtual long Read(int fd, void* data, size_t size);
  virtual long Write(int fd, const void* data, size_t size);
  virtual long long Seek(int fd, uint64_t offset);
  virtual int Stat(int fd, FileInfo* info);
  virtual int Truncate(int fd);
  virtual int Close(int fd);
  virtual int ListDirectory(const char* path, std::vector<std::string>* names);
  virtual bool IsDirectory(const char* path);

  static Syscalls& Host();
};

class PosixFileSystem : public FileSystem {
 public:
  PosixFileSystem(Syscalls& sys, const Interrupt& interrupt)
      : sys_(sys), interrupt_(interrupt) {}

  int OpenExisting(const std::string& path, Handle* handle) override;
  int Create(const std::string& path, Handle* handle) override;
  int Read(Handle handle, void* data, size_t size, size_t* done) override;
  int Write(Handle handle, const void* data, size_t size, size_t* done) override;
  int Seek(Handle handle, uint64_t offset) override;
  int Size(Handle handle, uint64_t* size) override;
  int Close(Handle handle) override;

 private:
  // Opens `path` (no creation); on ENOENT tries an entry of another case.
  // Returns the fd, or -1 with errno set.
  int OpenAnyCase(const std::string& path, int flags);
  // The error number for a failed open of `path`.
  int OpenError(const std::string& path, int err);
  // True when a failed call should be tried again.
  bool Retry(int err) const;

  Syscalls& sys_;
  const Interrupt& interrupt_;
};

}  // namespace tallix

#endif  // TALLIX_PLATFORM_POSIX_FILE_SYSTEM_H_
