// A file system that stops the run once an interruption is pending: every
// call is passed on, and gives 255 after it ran while the flag is up, so
// that the run ends at its next file operation.
#ifndef TALLIX_PLATFORM_INTERRUPTIBLE_FILE_SYSTEM_H_
#define TALLIX_PLATFORM_INTERRUPTIBLE_FILE_SYSTEM_H_

#include "platform/error.h"
#include "platform/file_system.h"
#include "platform/interrupt.h"

namespace tallix {

// Wraps another file system and puts the interruption flag between it and the run. Each call goes
// straight to the inner file system with its arguments unchanged; most results that are error
// numbers then pass through Check, which looks at the flag. Committing and removing return the
// inner number as it is, and calls without an error number have nowhere to report an interruption.
// The wrapper keeps no state of its own, so handles are the inner file system's.
class InterruptibleFileSystem : public FileSystem {
 public:
  InterruptibleFileSystem(FileSystem& inner, const Interrupt& interrupt)
      : inner_(inner), interrupt_(interrupt) {}

  DosError OpenDirectory(const std::string& dir) override {
    return Check(inner_.OpenDirectory(dir));
  }
  DosError OpenExisting(const std::string& name, Links links, Handle* handle) override {
    return Check(inner_.OpenExisting(name, links, handle));
  }
  DosError Create(const std::string& name, const FileStamp* like,
                  Handle* handle) override {
    return Check(inner_.Create(name, like, handle));
  }
  DosError CreateReplacement(const std::string& name, Handle* handle) override {
    return Check(inner_.CreateReplacement(name, handle));
  }
  // Once the temporary is in place, the new bulletin stands: an interruption
  // now is seen at the next console line.
  DosError CommitReplacement(Handle handle) override {
    return inner_.CommitReplacement(handle);
  }
  void DiscardReplacement(Handle handle) override { inner_.DiscardReplacement(handle); }
  void LimitNewReplacement(Handle handle, const FileStamp& limit) override {
    inner_.LimitNewReplacement(handle, limit);
  }
  void PublishNewReplacement(Handle handle) override {
    inner_.PublishNewReplacement(handle);
  }
  DosError Remove(const std::string& name) override { return inner_.Remove(name); }
  DosError Read(Handle handle, void* data, size_t size, size_t* done) override {
    return Check(inner_.Read(handle, data, size, done));
  }
  // The inner write has already run when 255 comes back, so bytes may have moved and *done is
  // whatever the inner call left there.
  DosError Write(Handle handle, const void* data, size_t size, size_t* done) override {
    return Check(inner_.Write(handle, data, size, done));
  }
  DosError WriteGathered(Handle handle, const Piece* pieces, size_t count,
                         size_t* done) override {
    return Check(inner_.WriteGathered(handle, pieces, count, done));
  }
  DosError Seek(Handle handle, uint64_t offset) override {
    return Check(inner_.Seek(handle, offset));
  }
  DosError Size(Handle handle, uint64_t* size) override {
    return Check(inner_.Size(handle, size));
  }
  DosError Stamp(Handle handle, FileStamp* stamp) override {
    return Check(inner_.Stamp(handle, stamp));
  }
  // The handle has gone to the inner Close even when this gives 255, so 255 does not mean that it
  // is still open.
  DosError Close(Handle handle) override { return Check(inner_.Close(handle)); }
  DosError LockDirectory(bool wait) override { return Check(inner_.LockDirectory(wait)); }
  uint64_t LockHolder() override { return inner_.LockHolder(); }
  void RemoveLeftovers() override { inner_.RemoveLeftovers(); }
  std::string Refusal() const override { return inner_.Refusal(); }
  std::string CaseTwin() const override { return inner_.CaseTwin(); }
  bool FreeBytes(uint64_t* bytes) override { return inner_.FreeBytes(bytes); }
  DosError LockShared(Handle handle, int wait_ms) override {
    return Check(inner_.LockShared(handle, wait_ms));
  }
  void Unlock(Handle handle) override { inner_.Unlock(handle); }
  int64_t Now() override { return inner_.Now(); }
  void Pause(int milliseconds) override { inner_.Pause(milliseconds); }

 private:
  // The inner call is this function's argument, so it finishes before the flag is read. A pending
  // interruption replaces failures as well as success: an inner 5 comes back as 255 with the flag
  // up, as 5 with it down.
  DosError Check(DosError number) const {
    return interrupt_.Pending() ? kInterrupted : number;
  }

  // Both are borrowed, not owned: they must outlive this object.
  FileSystem& inner_;
  const Interrupt& interrupt_;
};

}  // namespace tallix

#endif  // TALLIX_PLATFORM_INTERRUPTIBLE_FILE_SYSTEM_H_
