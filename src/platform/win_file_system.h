// The host file system (Windows), with the same guarantees as the POSIX one
// and the care a nightly job in a directory that the board writes needs:
//
//  - names are found in any case by the file system itself; a replaced
//    bulletin keeps its entry's case;
//  - only files on a disk open: a directory or a device of that name is
//    missing to OpenExisting and refused by Create;
//  - the read-only attribute makes a file read-only: opening or creating it
//    gives 5, as under DOS;
//  - the files the run writes are opened with FILE_FLAG_OPEN_REPARSE_POINT,
//    and a reparse point (a symbolic link or a junction) at their name gives
//    5; one with other hard links is replaced, not written through;
//  - USERS.DAT is opened for reading only, shared for reading, writing and
//    deleting, so that the board can go on writing it during a run;
//  - the lock of a directory is a named mutex, so that it leaves no file;
//  - Win32 error codes become error numbers through DosErrorFromWin32.
//
// Paths arrive in UTF-8 and go to the system as UTF-16.  Every system call
// goes through `Win32Calls`, so that a test can fail any one.
#ifndef TALLIX_PLATFORM_WIN_FILE_SYSTEM_H_
#define TALLIX_PLATFORM_WIN_FILE_SYSTEM_H_

#include <windows.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/file_system.h"
#include "platform/host_error.h"
#include "platform/interrupt.h"

namespace tallix {

// UTF-8 and UTF-16, both ways; text that does not convert gives "".
std::wstring WideFromUtf8(const std::string& text);
std::string Utf8FromWide(const std::wstring& text);

struct WinFileInfo {
  enum Kind { kRegular, kDirectory, kReparsePoint, kOther };
  Kind kind = kOther;
  bool read_only = false;  // FILE_ATTRIBUTE_READONLY
  uint64_t links = 0;      // hard links
  FileStamp stamp;
};

struct WinDirectoryEntry {
  std::wstring name;
  DWORD attributes = 0;
};

// The system calls, each failing as Win32 does: INVALID_HANDLE_VALUE (or
// NULL, FALSE, WAIT_FAILED) with the code for GetLastError() set.
class Win32Calls {
 public:
  virtual ~Win32Calls() = default;
  virtual HANDLE Open(const wchar_t* path, DWORD access, DWORD share, DWORD disposition,
                      DWORD flags);  // CreateFileW
  virtual BOOL Read(HANDLE file, void* data, DWORD size, DWORD* done);
  virtual BOOL Write(HANDLE file, const void* data, DWORD size, DWORD* done);
  virtual BOOL Seek(HANDLE file, uint64_t offset);  // SetFilePointerEx
  virtual BOOL Size(HANDLE file, uint64_t* size);   // GetFileSizeEx
  // GetFileType, then GetFileInformationByHandle for a file on a disk.
  virtual BOOL Stat(HANDLE file, WinFileInfo* info);
  virtual BOOL Truncate(HANDLE file);  // SetEndOfFile at position 0
  virtual BOOL Flush(HANDLE file);     // FlushFileBuffers
  // MoveFileExW, replacing `to` and returning once the move is on the disk.
  virtual BOOL Move(const wchar_t* from, const wchar_t* to);
  virtual BOOL Remove(const wchar_t* path);  // DeleteFileW
  virtual BOOL Close(HANDLE handle);
  // The entry's own name, in its own case (FindFirstFileW).
  virtual BOOL EntryName(const wchar_t* path, std::wstring* name);
  // The entries of the directory `dir`, which ends in a separator.
  virtual BOOL ListDirectory(const wchar_t* dir, std::vector<WinDirectoryEntry>* entries);
  virtual DWORD Attributes(const wchar_t* path);  // GetFileAttributesW
  virtual HANDLE Mutex(const wchar_t* name);      // CreateMutexW, not owned
  virtual DWORD Wait(HANDLE handle, DWORD milliseconds);

  // The host's own calls.
  static Win32Calls& Host();
};

class WinFileSystem : public FileSystem {
 public:
  // `lock_wait_ms`: how long LockDirectory waits for another run.
  WinFileSystem(Win32Calls& sys, const Interrupt& interrupt, int lock_wait_ms = 60000)
      : sys_(sys), interrupt_(interrupt), lock_wait_ms_(lock_wait_ms) {}
  // Closes what the run left open and gives the lock back, as the end of
  // the process would.
  ~WinFileSystem() override;

  int OpenExisting(const std::string& path, Links links, Handle* handle) override;
  int Create(const std::string& path, const FileStamp* like, Handle* handle) override;
  int CreateReplacement(const std::string& path, Handle* handle) override;
  int CommitReplacement(Handle handle) override;
  void DiscardReplacement(Handle handle) override;
  int Remove(const std::string& path) override;
  int Read(Handle handle, void* data, size_t size, size_t* done) override;
  int Write(Handle handle, const void* data, size_t size, size_t* done) override;
  int Seek(Handle handle, uint64_t offset) override;
  int Size(Handle handle, uint64_t* size) override;
  int Stamp(Handle handle, FileStamp* stamp) override;
  int Close(Handle handle) override;
  int LockDirectory(const std::string& dir, bool wait) override;
  void RemoveLeftovers(const std::string& dir) override;

  // The name of the mutex that locks the directory with this volume serial
  // number and file index: the same for every spelling of its path.
  static std::wstring LockName(const wchar_t* space, uint64_t volume, uint64_t index);

 private:
  // A replacement under way: the temporary, and the entry it will replace.
  struct Replacement {
    std::wstring temporary;
    std::wstring target;
  };

  // The error number for a failed open of `path` with Win32 code `code`: a
  // directory at the name is missing, not refused.
  int OpenError(const std::wstring& path, DWORD code);
  // Opens `path` for writing (never through a reparse point) and empties
  // it; ERROR_FILE_NOT_FOUND when there is nothing at the name, 0 when
  // there is something that must be replaced instead (*file stays invalid).
  int Reuse(const std::wstring& path, HANDLE* file, bool* replace);
  // Checks an existing entry that the run is about to replace: 5 for a
  // reparse point, a directory, a device or a read-only file.
  int ReplaceableEntry(const std::wstring& path, bool* exists);
  // A handle number for an open Win32 handle.
  Handle Add(HANDLE file);
  HANDLE Find(Handle handle) const;
  // Closes `handle` and forgets it.
  BOOL Release(Handle handle);
  int Fail(HostOp op) const;

  Win32Calls& sys_;
  const Interrupt& interrupt_;
  int lock_wait_ms_;
  std::map<Handle, HANDLE> files_;
  std::map<Handle, Replacement> replacements_;
  Handle next_handle_ = 5;  // after the five standard handles, as DOS numbers them
  HANDLE lock_ = nullptr;   // the mutex of the directory, held to the end
  bool locked_ = false;
  uint32_t temporaries_made_ = 0;
};

}  // namespace tallix

#endif  // TALLIX_PLATFORM_WIN_FILE_SYSTEM_H_
