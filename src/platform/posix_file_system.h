// The host file system (POSIX), with DOS behaviour where a board expects it
// and the care a job run as root in a directory that others write needs:
//
//  - the DATA directory is opened once; every file is then reached through
//    that descriptor (openat, fstatat, unlinkat, renameat, a listing of it),
//    so that no path a board user may change is resolved again;
//  - a run as root walks the DATA path itself, one name at a time, and
//    goes on only where root and the directory's owner control every step
//    (path_trust.h); it then takes the rights of the owner's account before
//    it touches a file in it, so that the kernel checks every open, create
//    and rename against the board's own rights, and makes itself
//    non-dumpable, so that the board cannot trace it;
//  - names are found case-insensitively when the exact name is absent, by a
//    listing read as a stream that keeps only the best match;
//  - only regular files open, and nothing else is ever opened: a directory,
//    device, FIFO or socket of that name is missing to OpenExisting and
//    refused by Create;
//  - a file without any write permission bit is read-only: opening or
//    creating it gives 5, even for root;
//  - the files the run writes are made anew, exclusively, never through a
//    symbolic link; the user file follows links hop by hop, each read and
//    checked before it is followed, and is opened only where the walk
//    ended, never through a link that the walk did not see;
//  - errno values become error numbers through DosErrorFromErrno.
//
// Every system call goes through `Syscalls`, so that a test can fail any one.
#ifndef TALLIX_PLATFORM_POSIX_FILE_SYSTEM_H_
#define TALLIX_PLATFORM_POSIX_FILE_SYSTEM_H_

#include <sys/uio.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/error.h"
#include "platform/file_system.h"
#include "platform/host_error.h"
#include "platform/interrupt.h"
#include "platform/path_trust.h"

namespace tallix {

struct FileInfo {
  enum Kind { kRegular, kDirectory, kLink, kOther };
  Kind kind = kOther;
  bool writable = false;  // any write permission bit set
  uint64_t links = 0;     // hard links
  FileStamp stamp;
};

// The system calls, each returning -1 (or an errno, where said) with errno
// set on failure.  `dir` is a directory descriptor, names are bare names in it.
class Syscalls {
 public:
  virtual ~Syscalls() = default;
  virtual int Open(const char* path, int flags, unsigned mode);
  virtual int OpenAt(int dir, const char* name, int flags, unsigned mode);
  virtual long Read(int fd, void* data, size_t size);
  virtual long Write(int fd, const void* data, size_t size);
  // writev: the pieces one after another, in one call.
  virtual long WriteGathered(int fd, const struct iovec* pieces, int count);
  virtual long long Seek(int fd, uint64_t offset);
  virtual int Stat(int fd, FileInfo* info);
  // Of the name itself (a symbolic link is reported as one), or with
  // `follow` of what a link at it names.
  virtual int StatAt(int dir, const char* name, bool follow, FileInfo* info);
  virtual int Sync(int fd);
  virtual int Chmod(int fd, unsigned mode);
  virtual int Chown(int fd, uint32_t owner, uint32_t group);
  virtual int RenameAt(int dir, const char* from, const char* to);
  virtual int RemoveAt(int dir, const char* name);
  virtual int Lock(int fd);  // exclusive, never blocks
  // A record lock over the whole file, however it grows (fcntl F_SETLK,
  // never blocks): shared with `lock`, else let go.
  virtual int LockRecords(int fd, bool lock);
  virtual int Close(int fd);
  // Calls `each` with every name in the directory, as the listing is read.
  virtual int ListDirectory(int dir, const std::function<void(const char*)>& each);
  // The process's mask of permission bits for new files (umask).
  virtual unsigned CreationMask();
  // Whether the run's effective user may write the file (never through a
  // link at the name).
  virtual int MayWriteAt(int dir, const char* name);
  // The target of the symbolic link open (O_PATH) as `link`.
  virtual int ReadLink(int link, std::string* target);
  virtual void Pause(int milliseconds);
  // A monotonic clock, in milliseconds.
  virtual int64_t Clock();
  // A number no other process can foresee (for the names of temporaries).
  virtual uint64_t Random();

  // The rights of the process.
  virtual uint32_t EffectiveUser();
  // The account of `user`, its name and primary group: 0, ENOENT where it
  // has none, or the errno of a lookup that failed.
  virtual int AccountOf(uint32_t user, std::string* name, uint32_t* group);
  // The groups of account `name`, its primary `group` among them, become the
  // supplementary groups (initgroups); ClearGroups leaves none.
  virtual int InitGroups(const char* name, uint32_t group);
  virtual int ClearGroups();
  // Whether `group` has an entry: 0, ENOENT where it has none, or the errno
  // of a lookup that failed.
  virtual int GroupExists(uint32_t group);
  // Every group of the process: the supplementary ones and the effective.
  virtual int Groups(std::vector<uint32_t>* groups);
  // Real, effective and saved group, then user, for good.
  virtual int SetGroup(uint32_t group);
  virtual int SetUser(uint32_t user);
  // Whether another process of the same user may trace the process or read
  // its memory, and whether it may leave a core (prctl PR_SET_DUMPABLE).
  virtual int SetDumpable(bool dumpable);

  // The host's own calls.
  static Syscalls& System();
};

class PosixFileSystem : public FileSystem {
 public:
  // `lock_wait_ms`: how long LockDirectory waits for another run.
  PosixFileSystem(Syscalls& sys, const Interrupt& interrupt, int lock_wait_ms = 60000)
      : sys_(sys), interrupt_(interrupt), lock_wait_ms_(lock_wait_ms) {}
  // Lets go of the directory and its lock (the end of the process does too).
  ~PosixFileSystem() override;
  PosixFileSystem(const PosixFileSystem&) = delete;
  PosixFileSystem& operator=(const PosixFileSystem&) = delete;

  DosError OpenDirectory(const std::string& dir) override;
  DosError OpenExisting(const std::string& name, Links links, Handle* handle) override;
  DosError Create(const std::string& name, const FileStamp* like,
                  Handle* handle) override;
  DosError CreateReplacement(const std::string& name, Handle* handle) override;
  DosError CommitReplacement(Handle handle) override;
  void DiscardReplacement(Handle handle) override;
  void LimitNewReplacement(Handle handle, const FileStamp& limit) override;
  void PublishNewReplacement(Handle handle) override;
  DosError Remove(const std::string& name) override;
  DosError Read(Handle handle, void* data, size_t size, size_t* done) override;
  DosError Write(Handle handle, const void* data, size_t size, size_t* done) override;
  DosError WriteGathered(Handle handle, const Piece* pieces, size_t count,
                         size_t* done) override;
  DosError Seek(Handle handle, uint64_t offset) override;
  DosError Size(Handle handle, uint64_t* size) override;
  DosError Stamp(Handle handle, FileStamp* stamp) override;
  DosError Close(Handle handle) override;
  DosError LockDirectory(bool wait) override;
  // From the kernel's list of locks, /proc/locks, where there is one, and
  // only while that process holds the lock itself (its fdinfo says so).
  uint64_t LockHolder() override;
  void RemoveLeftovers() override;
  DosError LockShared(Handle handle, int wait_ms) override;
  void Unlock(Handle handle) override;
  int64_t Now() override { return sys_.Clock(); }
  void Pause(int milliseconds) override { sys_.Pause(milliseconds); }

  std::string Refusal() const override { return refusal_; }
  std::string CaseTwin() const override { return case_twin_; }
  bool FreeBytes(uint64_t* bytes) override;

 private:
  // Where a walk of a path ended: the directory it ended in, or that holds
  // the file it ended at, and every step on the way.
  struct Reached {
    int dir = -1;      // O_PATH
    int end = -1;      // O_PATH of the file, or -1 when the walk ended in `dir`
    std::string name;  // the file's name in `dir`
    FileInfo info;     // the file's
    std::vector<PathStep> steps;
  };
  // A replacement under way: the temporary, and the entry it will replace.
  struct Replacement {
    std::string temporary;
    std::string target;
    bool target_exists = false;
    FileStamp target_stamp;
    bool limited = false;  // a new file is no more readable than `limit`
    FileStamp limit;
    bool published = false;  // a new file is 0644
  };

  // Opens the directory at `path` for a run as root: walked name by name,
  // with the steps on the way in *steps.
  DosError WalkToDirectory(const std::string& path, int* fd,
                           std::vector<PathStep>* steps);
  // Adds the directories above `start` (the current directory), as steps.
  int AddAncestors(int start, std::vector<PathStep>* steps);
  // Follows `path` from the directory `start` (an O_PATH descriptor it
  // takes over), one name at a time, never letting the kernel follow a
  // link: a link's target is read and walked in turn.  0, or the errno of
  // the failure (with nothing left open): ENAMETOOLONG with refusal_ set
  // for a way longer than the host takes in one path.
  int Walk(int start, std::string where, const std::string& path, Reached* reached);
  // Takes the account of the directory's owner where the run is root and
  // the owner is not, and sets account_.
  DosError TakeOwnersRights(const FileInfo& dir);
  // The entry for `name` in the directory: the exact name if it exists,
  // else the smallest name of another case (so that the choice does not
  // depend on the order of the directory), else `name` itself.  Returns 0,
  // or the errno that says why there is none (ENOENT in any case).
  int Entry(const std::string& name, std::string* found, FileInfo* info);
  // The text of a file of the kernel's (1 MiB at most), "" where it
  // cannot be read.
  std::string ReadSmallFile(int dir, const char* name);
  // The words of a refusal of `steps`, or "" (path_trust.h).
  std::string Distrusted(const std::vector<PathStep>& steps) const;
  // Opens the user file at `found`, a symbolic link, by walking the links
  // one by one; *fd is the file at the walk's end, `*may_write` whether the
  // run may write it there.
  DosError OpenThroughLinks(const std::string& found, int* fd, int* may_write);
  // Checks an existing entry that the run is about to write: 5 for a link,
  // a non-regular entry or a read-only file.
  static DosError WritableEntry(const FileInfo& info);
  // Opens `name` in `dir`, trying again when a signal cut it short.
  int OpenRetrying(int dir, const std::string& name, int flags, unsigned mode);
  // A new file `name` (exclusive, never through a link): the descriptor, or
  // -1 with errno set.
  int CreateNew(const std::string& name, unsigned mode);
  // Gives `fd` the permissions of `like` within `bits`, and its owner where
  // the run may, else its group where the run may, else no group bits: the
  // one rule for a file no more readable than another.
  DosError Adopt(int fd, const FileStamp& like, unsigned bits);
  // A read's or write's `result` as a step of Transfer (host_policy.h): a
  // call cut short by a signal is made again, unless the run is stopping.
  DosError Moved(long result, HostOp op, size_t* moved) const;
  // The number for an errno after a failed `op`; 255 when interrupted.
  DosError Fail(int err, HostOp op) const;
  bool Retry(int err) const;

  Syscalls& sys_;
  const Interrupt& interrupt_;
  int lock_wait_ms_;
  std::map<Handle, Replacement> replacements_;
  std::vector<struct iovec>
      gathered_;     // the pieces of a gathered write, as the call takes them
  int dir_fd_ = -1;  // the DATA directory, and its lock
  uint32_t dir_owner_ = 0;
  std::string where_;      // the DATA path, as a message names it
  bool as_root_ = false;   // the run was started as root
  std::string case_twin_;  // of the DATA path that OpenDirectory did not find
  Account account_;        // whom the run acts as
  std::string refusal_;    // why the last open was refused, when known
};

}  // namespace tallix

#endif  // TALLIX_PLATFORM_POSIX_FILE_SYSTEM_H_
