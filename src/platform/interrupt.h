// Keyboard interruption: a flag that the run looks at after each console
// line and after each file operation.
#ifndef TALLIX_PLATFORM_INTERRUPT_H_
#define TALLIX_PLATFORM_INTERRUPT_H_

#include "platform/error.h"
#include "platform/file_system.h"

namespace tallix {

class Interrupt {
 public:
  virtual ~Interrupt() = default;
  virtual bool Pending() const = 0;
};

// Never pending.
class NoInterrupt : public Interrupt {
 public:
  bool Pending() const override { return false; }
};

// Pending once set: for tests.
class ManualInterrupt : public Interrupt {
 public:
  bool Pending() const override { return pending_; }
  void Set(bool pending) { pending_ = pending; }

 private:
  bool pending_ = false;
};

// Pending once SIGINT has arrived.  The handler only sets the flag.
class SignalInterrupt : public Interrupt {
 public:
  // Installs the handler; false when the host refused it.
  bool Install();
  bool Pending() const override;
};

// Passes every call to `inner`; once an interruption is pending, each call
// gives kInterrupted after it ran, so that the run stops at the next file
// operation.
class InterruptibleFileSystem : public FileSystem {
 public:
  InterruptibleFileSystem(FileSystem& inner, const Interrupt& interrupt)
      : inner_(inner), interrupt_(interrupt) {}

  int OpenExisting(const std::string& path, Handle* handle) override {
    return Check(inner_.OpenExisting(path, handle));
  }
  int Create(const std::string& path, Handle* handle) override {
    return Check(inner_.Create(path, handle));
  }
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
  int Close(Handle handle) override { return Check(inner_.Close(handle)); }

 private:
  int Check(int number) const { return interrupt_.Pending() ? kInterrupted : number; }

  FileSystem& inner_;
  const Interrupt& interrupt_;
};

}  // namespace tallix

#endif  // TALLIX_PLATFORM_INTERRUPT_H_
