// The host file system (POSIX), with DOS behaviour where a board expects it
// and the care a job run as root in a directory that others write needs:
//
//  - names are found case-insensitively when the exact name is absent, and
//    `Create` reuses an existing entry of any case;
//  - only regular files open; a directory or device of that name is missing
//    to OpenExisting and refused by Create;
//  - a file without any write permission bit is read-only: opening or
//    creating it gives 5, even for root;
//  - the files the run writes are never opened through a symbolic link, and
//    one with other hard links is replaced, not written through;
//  - errno values become error numbers through DosErrorFromErrno.
//
// Every system call goes through `Syscalls`, so that a test can fail any one.
#ifndef TALLIX_PLATFORM_POSIX_FILE_SYSTEM_H_
#define TALLIX_PLATFORM_POSIX_FILE_SYSTEM_H_

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/file_system.h"
#include "platform/host_error.h"
#include "platform/interrupt.h"

namespace tallix {

struct FileInfo {
  enum Kind { kRegular, kDirectory, kLink, kOther };
  Kind kind = kOther;
  bool writable = false;  // any write permission bit set
  uint64_t links = 0;     // hard links
  FileStamp stamp;
};

// The system calls, each returning -1 (or false) with errno set on failure.
class Syscalls {
 public:
  virtual ~Syscalls() = default;
  virtual int Open(const char* path, int flags, unsigned mode);
  virtual long Read(int fd, void* data, size_t size);
  virtual long Write(int fd, const void* data, size_t size);
  virtual long long Seek(int fd, uint64_t offset);
  virtual int Stat(int fd, FileInfo* info);
  // Of the name itself: a symbolic link is reported as one.
  virtual int StatName(const char* path, FileInfo* info);
  virtual int Truncate(int fd);
  virtual int Sync(int fd);
  virtual int Chmod(int fd, unsigned mode);
  virtual int Chown(int fd, uint32_t owner, uint32_t group);
  virtual int Rename(const char* from, const char* to);
  virtual int Remove(const char* path);
  virtual int Lock(int fd);  // exclusive, never blocks
  virtual int Close(int fd);
  virtual int ListDirectory(const char* path, std::vector<std::string>* names);
  virtual bool IsDirectory(const char* path);  // following links
  // Whether the run's effective user may write the file.
  virtual int MayWrite(const char* path);
  virtual void Pause(int milliseconds);

  // The host's own calls.
  static Syscalls& Host();
};

class PosixFileSystem : public FileSystem {
 public:
  // `lock_wait_ms`: how long LockDirectory waits for another run.
  PosixFileSystem(Syscalls& sys, const Interrupt& interrupt, int lock_wait_ms = 60000)
      : sys_(sys), interrupt_(interrupt), lock_wait_ms_(lock_wait_ms) {}
  // Lets go of the directory's lock (the end of the process does too).
  ~PosixFileSystem() override;
  PosixFileSystem(const PosixFileSystem&) = delete;
  PosixFileSystem& operator=(const PosixFileSystem&) = delete;

  int OpenDirectory(const std::string& dir) override;
  int OpenExisting(const std::string& name, Links links, Handle* handle) override;
  int Create(const std::string& name, const FileStamp* like, Handle* handle) override;
  int CreateReplacement(const std::string& name, Handle* handle) override;
  int CommitReplacement(Handle handle) override;
  void DiscardReplacement(Handle handle) override;
  int Remove(const std::string& name) override;
  int Read(Handle handle, void* data, size_t size, size_t* done) override;
  int Write(Handle handle, const void* data, size_t size, size_t* done) override;
  int Seek(Handle handle, uint64_t offset) override;
  int Size(Handle handle, uint64_t* size) override;
  int Stamp(Handle handle, FileStamp* stamp) override;
  int Close(Handle handle) override;
  int LockDirectory(bool wait) override;
  void RemoveLeftovers() override;

 private:
  // A replacement under way: the temporary, and the entry it will replace.
  struct Replacement {
    std::string temporary;
    std::string target;
    bool target_exists = false;
    FileStamp target_stamp;
  };

  // The entry for `path`: the exact name if it exists, else an entry of
  // another case (the smallest name, so that the choice does not depend on
  // the order of the directory), else `path` itself.  *exists tells which.
  // Returns 0, or the errno that says why there is none (ENOENT in any case).
  int Entry(const std::string& path, std::string* name, FileInfo* info);
  // The error number for a failed open of `path`: a missing directory is 3.
  int OpenError(const std::string& path, int err);
  // Checks an existing entry that the run is about to write: 5 for a link,
  // a non-regular entry or a read-only file.
  static int WritableEntry(const FileInfo& info);
  // Opens `path` with `flags`, trying again when a signal cut the call short.
  int OpenRetrying(const std::string& path, int flags, unsigned mode);
  // A new file at `path` (exclusive, never through a link): the descriptor,
  // or -1 with errno set.
  int CreateNew(const std::string& path, unsigned mode);
  // Opens an existing entry found by Entry for writing and empties it.
  int Reuse(const std::string& name, const FileInfo& info, int* fd);
  // Gives `fd` the permissions, and owner where the run may, of `like`.
  int Adopt(int fd, const FileStamp& like);
  // Moves `size` bytes, `step(at)` moving some of the rest from byte `at`:
  // short pieces are joined and a call cut short by a signal is made again;
  // an end (0 bytes) stops it.  *done tells how many moved.
  template <typename Step>
  int Transfer(HostOp op, size_t size, size_t* done, Step step);
  // The number for an errno after a failed `op`; 255 when interrupted.
  int Fail(int err, HostOp op) const;
  bool Retry(int err) const;

  Syscalls& sys_;
  const Interrupt& interrupt_;
  int lock_wait_ms_;
  std::map<Handle, Replacement> replacements_;
  int lock_fd_ = -1;  // the directory whose lock the run holds
  std::string dir_;
  uint32_t temporaries_made_ = 0;
};

}  // namespace tallix

#endif  // TALLIX_PLATFORM_POSIX_FILE_SYSTEM_H_
