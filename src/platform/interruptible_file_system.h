// A file system that stops the run once an interruption is pending: every
// call is passed on, and gives 255 after it ran while the flag is up, so
// that the run ends at its next file operation.
#ifndef TALLIX_PLATFORM_INTERRUPTIBLE_FILE_SYSTEM_H_
#define TALLIX_PLATFORM_INTERRUPTIBLE_FILE_SYSTEM_H_

#include "platform/error.h"
#include "platform/file_system.h"
#include "platform/interrupt.h"

namespace tallix {

class InterruptibleFileSystem : public FileSystem {
 public:
  InterruptibleFileSystem(FileSystem& inner, const Interrupt& interrupt)
      : inner_(inner), interrupt_(interrupt) {}

  int OpenDirectory(const std::string& dir) override {
    return Check(inner_.OpenDirectory(dir));
  }
  int OpenExisting(const std::string& name, Links links, Handle* handle) override {
    return Check(inner_.OpenExisting(name, links, handle));
  }
  int Create(const std::string& name, const FileStamp* like, Handle* handle) override {
    return Check(inner_.Create(name, like, handle));
  }
  int CreateReplacement(const std::string& name, Handle* handle) override {
    return Check(inner_.CreateReplacement(name, handle));
  }
  // Once the temporary is in place, the new bulletin stands: an interruption
  // now is seen at the next console line.
  int CommitReplacement(Handle handle) override {
    return inner_.CommitReplacement(handle);
  }
  void DiscardReplacement(Handle handle) override { inner_.DiscardReplacement(handle); }
  int Remove(const std::string& name) override { return inner_.Remove(name); }
  int Read(Handle handle, void* data, size_t size, size_t* done) override {
    return Check(inner_.Read(handle, data, size, done));
  }
  int Write(Handle handle, const void* data, size_t size, size_t* done) override {
    return Check(inner_.Write(handle, data, size, done));
  }
  int Seek(Handle handle, uint64_t offset) override {
    return Check(inner_.Seek(handle, offset));
  }
  int Size(Handle handle, uint64_t* size) override {
    return Check(inner_.Size(handle, size));
  }
  int Stamp(Handle handle, FileStamp* stamp) override {
    return Check(inner_.Stamp(handle, stamp));
  }
  int Close(Handle handle) override { return Check(inner_.Close(handle)); }
  int LockDirectory(bool wait) override { return Check(inner_.LockDirectory(wait)); }
  void RemoveLeftovers() override { inner_.RemoveLeftovers(); }

 private:
  int Check(int number) const { return interrupt_.Pending() ? kInterrupted : number; }

  FileSystem& inner_;
  const Interrupt& interrupt_;
};

}  // namespace tallix

#endif  // TALLIX_PLATFORM_INTERRUPTIBLE_FILE_SYSTEM_H_
