// For tests: the host's system calls, numbered and failed as a FaultPlan
// says.  A failing call does nothing and returns -1 with the planned errno
// (a failing close still releases its descriptor, as the host does); a
// short read or write moves fewer bytes; waits take no time, and the
// clock moves on only by them.  Calls that
// name a file log its name; an open that may create logs as a create.
#ifndef TALLIX_TESTING_FAULTY_SYSCALLS_H_
#define TALLIX_TESTING_FAULTY_SYSCALLS_H_

#include <string>
#include <vector>

#include "platform/posix_file_system.h"
#include "testing/fault_plan.h"

namespace tallix {

class FaultySyscalls : public Syscalls {
 public:
  FaultPlan& faults() { return faults_; }
  int pauses() const { return pauses_; }

  int Open(const char* path, int flags, unsigned mode) override;
  int OpenAt(int dir, const char* name, int flags, unsigned mode) override;
  long Read(int fd, void* data, size_t size) override;
  long Write(int fd, const void* data, size_t size) override;
  long long Seek(int fd, uint64_t offset) override;
  int Stat(int fd, FileInfo* info) override;
  int StatAt(int dir, const char* name, bool follow, FileInfo* info) override;
  int Sync(int fd) override;
  int Chmod(int fd, unsigned mode) override;
  int Chown(int fd, uint32_t owner, uint32_t group) override;
  int RenameAt(int dir, const char* from, const char* to) override;
  int RemoveAt(int dir, const char* name) override;
  int Lock(int fd) override;
  int LockRecords(int fd, bool lock) override;
  int Close(int fd) override;
  int ListDirectory(int dir, const std::function<void(const char*)>& each) override;
  int MayWriteAt(int dir, const char* name) override;
  int ReadLink(int link, std::string* target) override;
  void Pause(int milliseconds) override;
  // A clock that only the pauses move on.
  int64_t Clock() override { return now_ms_; }
  int AccountOf(uint32_t user, std::string* name, uint32_t* group) override;
  int InitGroups(const char* name, uint32_t group) override;
  int ClearGroups() override;
  int GroupExists(uint32_t group) override;
  int Groups(std::vector<uint32_t>* groups) override;
  int SetGroup(uint32_t group) override;
  int SetUser(uint32_t user) override;
  int SetDumpable(bool dumpable) override;

 protected:
  // Numbers the call; true (with errno set) when it is to fail, and
  // `*size` cut short when it is to come up short.
  bool Fails(HostOp op, const char* path, size_t* size = nullptr);

 private:
  FaultPlan faults_;
  int pauses_ = 0;
  int64_t now_ms_ = 0;
};

}  // namespace tallix

#endif  // TALLIX_TESTING_FAULTY_SYSCALLS_H_
