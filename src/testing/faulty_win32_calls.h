// For tests: the Win32 calls of the Windows host layer, numbered and failed
// as a FaultPlan says, as FaultySyscalls does for the POSIX one.  A failing
// call does nothing and fails as Win32 does, with the planned code (a
// Win32 error code here) for GetLastError(); a failing close still closes
// the handle, as the system does; a short read or write moves fewer bytes;
// pauses take no time, and the clock moves on only by them.  An open that creates logs as
// a create.
//
// It can also make a look at a file report a reparse point, make a file a
// link to another, report the final path of a file as elsewhere, report
// another owner, list a few entries at a time, and give chosen random
// numbers.
#ifndef TALLIX_TESTING_FAULTY_WIN32_CALLS_H_
#define TALLIX_TESTING_FAULTY_WIN32_CALLS_H_

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/win_file_system.h"
#include "testing/fault_plan.h"

namespace tallix {

class FaultyWin32Calls : public Win32Calls {
 public:
  FaultPlan& faults() { return faults_; }
  int pauses() const { return pauses_; }

  // Plans call `n` from now (1: the next) to fail with `code`; its number.
  uint64_t FailNext(uint64_t n, DWORD code);
  // The kind of call `call` of the log.
  HostOp OpOf(uint64_t call) const { return faults_.log().at(call - 1).op; }

  std::string reparse_suffix;  // a file whose path ends so is a reparse point,
                               // looked at as itself
  std::string owned_suffix;    // ... is owned by `owner` (a SID's text)
  std::string owner;
  // A file whose path ends in a key is a link, looked at as itself, to the
  // path of its value; with `link_owners`, each of the links ends so is
  // owned by that SID's text.
  std::map<std::string, std::string> links;
  std::map<std::string, std::string> link_owners;
  std::string elsewhere_suffix;   // ... lies in another directory
  std::vector<uint64_t> randoms;  // the random numbers to give, then the host's
  DWORD listing_bytes = 0;        // 0: as asked; else a smaller listing buffer

  HANDLE Open(const wchar_t* path, DWORD access, DWORD share, DWORD disposition,
              DWORD flags) override;
  BOOL Read(HANDLE file, void* data, DWORD size, DWORD* done) override;
  BOOL Write(HANDLE file, const void* data, DWORD size, DWORD* done) override;
  BOOL Seek(HANDLE file, uint64_t offset) override;
  BOOL Size(HANDLE file, uint64_t* size) override;
  BOOL Stat(HANDLE file, WinFileInfo* info) override;
  BOOL FinalPath(HANDLE file, std::wstring* path) override;
  BOOL Flush(HANDLE file) override;
  BOOL Move(const wchar_t* from, const wchar_t* to) override;
  BOOL Rename(HANDLE file, const wchar_t* to) override;
  BOOL Dispose(HANDLE file) override;
  BOOL Remove(const wchar_t* path) override;
  BOOL Close(HANDLE handle) override;
  BOOL ListDirectory(HANDLE dir, bool restart, void* buffer, DWORD size) override;
  DWORD Attributes(const wchar_t* path) override;
  BOOL Owner(HANDLE file, std::string* sid) override;
  BOOL LinkTarget(HANDLE link, std::wstring* target, bool* relative) override;
  HANDLE Mutex(const wchar_t* name) override;
  DWORD Wait(HANDLE handle, DWORD milliseconds) override;
  BOOL Release(HANDLE mutex) override;
  void Pause(DWORD milliseconds) override;
  // A clock that only the pauses move on.
  int64_t Clock() override { return now_ms_; }
  BOOL LockShared(HANDLE file) override;
  BOOL Unlock(HANDLE file) override;
  uint64_t Random() override;

 private:
  // Numbers the call; true (with the code set) when it is to fail, and
  // `*size` cut short when it is to come up short.
  bool Fails(HostOp op, const std::string& path, DWORD* size = nullptr);
  bool Fails(HostOp op, HANDLE file, DWORD* size = nullptr);
  bool Fails(HostOp op, const wchar_t* path);
  static bool EndsWith(const std::string& text, const std::string& end);
  // The key of `links` that `path` ends in, or null.
  const std::pair<const std::string, std::string>* LinkAt(const std::string& path) const;

  FaultPlan faults_;
  int pauses_ = 0;
  int64_t now_ms_ = 0;
  std::map<HANDLE, std::string> paths_;
  std::map<HANDLE, bool> as_itself_;  // opened with FILE_FLAG_OPEN_REPARSE_POINT
  size_t next_random_ = 0;
};

}  // namespace tallix

#endif  // TALLIX_TESTING_FAULTY_WIN32_CALLS_H_
