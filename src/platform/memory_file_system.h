// A file system in memory, for tests and the fuzzer.  It behaves as the host
// file system does for the run (regular files only, read-only files refused,
// errno values mapped by DosErrorFromErrno) and can make any call fail:
// every call of any kind is numbered from 1, and a planned fault makes call
// n fail with a chosen errno, or move fewer bytes than asked.
#ifndef TALLIX_PLATFORM_MEMORY_FILE_SYSTEM_H_
#define TALLIX_PLATFORM_MEMORY_FILE_SYSTEM_H_

#include <cstdint>
#include <functional>
#include <map>
#include <string>

#include "platform/file_system.h"
#include "platform/host_error.h"

namespace tallix {

class MemoryFileSystem : public FileSystem {
 public:
  enum class Kind { kFile, kDirectory, kFifo };
  struct Entry {
    Kind kind = Kind::kFile;
    std::string bytes;
    bool writable = true;
    uint64_t writes = 0;  // successful Write calls that stored bytes
  };
  enum class CallKind { kOpen, kCreate, kRead, kWrite, kSeek, kSize, kClose };
  struct Call {
    CallKind kind;
    std::string path;  // of the file the call works on
  };

  // Directories: a path's directory must have been added (the root "" and
  // "." exist from the start), else an open gives 3.
  void AddDirectory(const std::string& path);
  void AddFile(const std::string& path, std::string bytes, bool writable = true);
  void AddFifo(const std::string& path);
  // The entry at `path`, or null.
  const Entry* Find(const std::string& path) const;

  // Call `call` (counted from 1) fails with `err`, moving nothing.
  void FailCall(uint64_t call, int err);
  // Call `call`, a read or a write, moves `missing` bytes fewer than it
  // would have (and never less than none).
  void ShortCall(uint64_t call, size_t missing);
  // Runs after each call, with its number.
  void OnCall(std::function<void(uint64_t)> hook) { on_call_ = std::move(hook); }

  uint64_t calls() const { return calls_; }
  const std::vector<Call>& log() const { return log_; }
  size_t open_handles() const { return handles_.size(); }

  int OpenExisting(const std::string& path, Handle* handle) override;
  int Create(const std::string& path, Handle* handle) override;
  int Read(Handle handle, void* data, size_t size, size_t* done) override;
  int Write(Handle handle, const void* data, size_t size, size_t* done) override;
  int Seek(Handle handle, uint64_t offset) override;
  int Size(Handle handle, uint64_t* size) override;
  int Close(Handle handle) override;

 private:
  struct Open {
    std::string path;
    uint64_t position = 0;
  };
  struct Plan {
    int err = 0;         // errno of a failing call, or 0
    size_t missing = 0;  // bytes a short call leaves unmoved
  };

  // One call on an open handle: numbers it, gives the planned errno if any,
  // and otherwise runs body(open, entry, bytes missing from a short call).
  template <typename Body>
  int OnHandle(CallKind kind, Handle handle, HostCall call, Body body);
  // Numbers the call and returns its planned fault, if any.
  const Plan* Begin(CallKind kind, const std::string& path);
  void End();
  int MissingError(const std::string& path) const;
  Handle NewHandle(const std::string& path);

  std::map<std::string, Entry> entries_;
  std::map<Handle, Open> handles_;
  std::map<uint64_t, Plan> plans_;
  std::vector<Call> log_;
  std::function<void(uint64_t)> on_call_;
  uint64_t calls_ = 0;
  Handle next_handle_ = 3;
};

}  // namespace tallix

#endif  // TALLIX_PLATFORM_MEMORY_FILE_SYSTEM_H_
