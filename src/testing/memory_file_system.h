// For tests and the fuzzer: a file system in memory.  It behaves as the
// host file system does for the run (names found in any case, regular files
// only, read-only files refused, links never written through, the bulletin
// replaced whole, a handle that keeps its file when the name goes, errno
// values mapped by DosErrorFromErrno) and fails calls as its FaultPlan says;
// file_system_contract_test.cc holds it to the hosts.  Every FileSystem call
// but the clock's is one call of the plan.
#ifndef TALLIX_TESTING_MEMORY_FILE_SYSTEM_H_
#define TALLIX_TESTING_MEMORY_FILE_SYSTEM_H_

#include <cstdint>
#include <functional>
#include <map>
#include <string>

#include "platform/error.h"
#include "platform/file_system.h"
#include "testing/fault_plan.h"

namespace tallix {

class MemoryFileSystem : public FileSystem {
 public:
  enum class Kind { kFile, kDirectory, kFifo, kLink };
  struct Entry {
    Kind kind = Kind::kFile;
    std::string bytes;  // a link's target
    bool writable = true;
    uint64_t writes = 0;   // successful Write calls that stored bytes
    uint64_t index = 0;    // which file it is
    int64_t modified = 0;  // when its bytes last changed, on the clock below
    int64_t changed = 0;   // when anything of it last changed: bytes, a name
    uint32_t mode = 0644;
    bool writer_lock = false;  // a writer of the board holds a lock in it
    int shared_locks = 0;      // handles that hold a shared lock of it
  };

  // Directories: a path's directory must have been added (the root "" and
  // "." exist from the start), else an open gives 3.  Until OpenDirectory,
  // names are paths from the root; after it, names in that directory.  The
  // calls below, the test's own, take exact paths.
  void AddDirectory(const std::string& path);
  // A new file at `path`, in place of whatever was there.
  void AddFile(const std::string& path, std::string bytes, bool writable = true);
  void AddFifo(const std::string& path);
  void AddLink(const std::string& path, const std::string& target);
  // A second name for the file at `existing`, in place of whatever was at
  // `path`: a hard link.
  void AddHardLink(const std::string& path, const std::string& existing);
  // New bytes for the file at `path`, which stays the same file.
  void Rewrite(const std::string& path, std::string bytes);
  // Takes the entry at `path` away, whatever it is; a file stays while a
  // handle holds it.
  void Delete(const std::string& path) { Unlink(path); }
  // The entry at `path` exactly, or null.
  const Entry* Find(const std::string& path) const;
  // The paths of all entries, in order.
  std::vector<std::string> Paths() const;

  // LockDirectory finds the lock taken by another run; with `until_wait`
  // the other run lets go while this one waits.
  void HoldLock(bool until_wait, uint64_t holder = 0) {
    lock_ = until_wait ? kHeldUntilWait : kHeld;
    lock_holder_ = holder;
  }
  // Another run asks for the lock: 0, or 33 while this one holds it.
  DosError LockFromAnotherRun();
  // The other run ends, and its lock with it.
  void EndOtherRun();

  // A writer of the board takes a lock in the file at `path`, or lets go.
  void HoldWriterLock(const std::string& path, bool held) {
    Mutable(path)->writer_lock = held;
  }
  // Runs `hook` with the length of every pause, once the clock has moved on.
  void OnPause(std::function<void(int)> hook) { on_pause_ = std::move(hook); }
  int pauses() const { return pauses_; }

  FaultPlan& faults() { return faults_; }
  const FaultPlan& faults() const { return faults_; }
  size_t open_handles() const { return handles_.size(); }

  DosError OpenDirectory(const std::string& dir) override;
  DosError OpenExisting(const std::string& name, Links links, Handle* handle) override;
  DosError Create(const std::string& name, const FileStamp* like,
                  Handle* handle) override;
  DosError CreateReplacement(const std::string& name, Handle* handle) override;
  DosError CommitReplacement(Handle handle) override;
  void DiscardReplacement(Handle handle) override;
  void LimitNewReplacement(Handle handle, const FileStamp& limit) override;
  DosError Remove(const std::string& name) override;
  DosError Read(Handle handle, void* data, size_t size, size_t* done) override;
  DosError Write(Handle handle, const void* data, size_t size, size_t* done) override;
  // One call of the plan, like a Write of the pieces joined.
  DosError WriteGathered(Handle handle, const Piece* pieces, size_t count,
                         size_t* done) override;
  DosError Seek(Handle handle, uint64_t offset) override;
  DosError Size(Handle handle, uint64_t* size) override;
  DosError Stamp(Handle handle, FileStamp* stamp) override;
  DosError Close(Handle handle) override;
  DosError LockDirectory(bool wait) override;
  uint64_t LockHolder() override { return lock_ == kOurs ? 0 : lock_holder_; }
  void RemoveLeftovers() override;
  DosError LockShared(Handle handle, int wait_ms) override;
  void Unlock(Handle handle) override;
  // A clock that only the pauses move on; neither is a call of the plan.
  int64_t Now() override { return now_ms_; }
  void Pause(int milliseconds) override;

 private:
  struct Open {
    std::string path;   // the name it was opened by, for the plan's log
    uint64_t file = 0;  // the index of its file, which it keeps when the name goes
    uint64_t position = 0;
    std::string replaces;  // for a replacement: the path it will take
    bool locked = false;   // holds a shared lock of its file
  };
  enum LockState { kFree, kHeld, kHeldUntilWait, kOurs };

  // One call on an open handle: numbers it, gives the planned errno if any,
  // and otherwise runs body(open, entry, bytes missing from a short call).
  // `size`: the bytes a read or write is asked to move, for the log.
  template <typename Body>
  DosError OnHandle(HostOp op, Handle handle, Body body, size_t size = 0);
  // The number for an entry at `path` that a write may not replace, or 0.
  DosError Unwritable(const std::string& path) const;
  DosError MissingError(const std::string& path) const;
  // The path of the run's `name`: in the directory the run opened, the
  // exact name if it is there, else the smallest name of another case, else
  // the name itself, as the host layers find it.
  std::string At(const std::string& name) const;
  Entry* Mutable(const std::string& path);
  Entry& NewEntry(const std::string& path, Kind kind);
  // Takes the name `path` from its file, if any; the file itself stays while
  // a handle holds it.
  void Unlink(const std::string& path);
  void Changed(Entry& entry, bool bytes);
  void Forget(uint64_t file);
  Handle NewHandle(const std::string& path);

  std::string dir_;                        // the opened directory, without its separator
  std::map<std::string, uint64_t> names_;  // each path, and its file
  std::map<uint64_t, Entry> files_;        // each file by its index
  int64_t clock_ = 0;  // moves on at every change, as a host's time does
  std::map<Handle, Open> handles_;
  FaultPlan faults_;
  Handle next_handle_ = 3;
  uint64_t next_index_ = 1;
  uint32_t temporaries_ = 0;
  LockState lock_ = kFree;
  uint64_t lock_holder_ = 0;  // the other run's process, as HoldLock names it
  int64_t now_ms_ = 0;
  int pauses_ = 0;
  std::function<void(int)> on_pause_;
};

}  // namespace tallix

#endif  // TALLIX_TESTING_MEMORY_FILE_SYSTEM_H_
