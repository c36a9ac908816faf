// The host file system (Windows), with the same guarantees as the POSIX one
// and the care a nightly job in a directory that the board writes needs:
//
//  - the DATA directory is opened once and held open without delete
//    sharing, so that nobody renames, removes or replaces it while the run
//    works in it; every later name is a bare name in it, reached through
//    the directory's final path (no link, junction or drive letter on the
//    way is resolved again), and every file the run opens is checked to
//    lie in that directory;
//  - names are found in any case by the file system itself, with no
//    listing; a file made anew or replaced keeps its entry's case, which
//    the final path of the old entry tells; the one listing, of leftovers,
//    reads the held directory as a stream;
//  - only files on a disk open: a directory of that name is missing to
//    OpenExisting and refused by Create; a device name is an ordinary name
//    in a final path, never the device;
//  - the read-only attribute makes a file read-only: opening or creating it
//    gives 5, as under DOS;
//  - the files the run writes are opened with FILE_FLAG_OPEN_REPARSE_POINT,
//    and a reparse point (a symbolic link or a junction) at their name gives
//    5; TOP.TMP is made anew each run, so no handle opened before the run
//    sees its records;
//  - USERS.DAT is opened for reading only, shared for reading, writing and
//    deleting, so that the board can go on writing it during a run; its
//    stamp holds the change time; a symbolic link there is followed hop by
//    hop, each only when the directory's owner, SYSTEM or the
//    Administrators own it, and the file at the chain's end is opened as
//    itself;
//  - the lock of the directory is a named mutex keyed by the held
//    directory's identity, so that it leaves no file;
//  - USERS.DAT is read under a shared byte-range lock of the whole file,
//    the lock that DOS file sharing maps to on Windows;
//  - Win32 error codes become error numbers through DosErrorFromWin32.
//
// Names arrive in UTF-8 and go to the system as UTF-16.  Every system call
// goes through `Win32Calls`, so that a test can fail any one.
#ifndef TALLIX_PLATFORM_WIN_FILE_SYSTEM_H_
#define TALLIX_PLATFORM_WIN_FILE_SYSTEM_H_

#include <windows.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/error.h"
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
  FileStamp stamp;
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
  // GetFileType, then GetFileInformationByHandle and the change time of
  // GetFileInformationByHandleEx(FileBasicInfo) for a file on a disk.
  virtual BOOL Stat(HANDLE file, WinFileInfo* info);
  // GetFinalPathNameByHandleW, normalized, with the drive letter (or UNC).
  virtual BOOL FinalPath(HANDLE file, std::wstring* path);
  virtual BOOL Flush(HANDLE file);  // FlushFileBuffers
  // MoveFileExW, replacing `to` and returning once the move is on the disk.
  virtual BOOL Move(const wchar_t* from, const wchar_t* to);
  // SetFileInformationByHandle(FileRenameInfo) of an open file (opened
  // with DELETE) to the full path `to`, never replacing what is there.
  virtual BOOL Rename(HANDLE file, const wchar_t* to);
  // SetFileInformationByHandle(FileDispositionInfo): the open file goes
  // when its last handle closes.
  virtual BOOL Dispose(HANDLE file);
  virtual BOOL Remove(const wchar_t* path);  // DeleteFileW
  virtual BOOL Close(HANDLE handle);
  // GetFileInformationByHandleEx(FileFullDirectoryRestartInfo, then
  // FileFullDirectoryInfo): the next entries of the open directory, as a
  // chain of FILE_FULL_DIR_INFO; FALSE with ERROR_NO_MORE_FILES at its end.
  virtual BOOL ListDirectory(HANDLE dir, bool restart, void* buffer, DWORD size);
  virtual DWORD Attributes(const wchar_t* path);  // GetFileAttributesW
  // The owner of an open file or directory (opened with READ_CONTROL), as
  // the bytes of its SID (GetSecurityInfo).
  virtual BOOL Owner(HANDLE file, std::string* sid);
  // What the symbolic link or junction open as itself names
  // (DeviceIoControl FSCTL_GET_REPARSE_POINT), and whether that is
  // relative to the link's own folder.
  virtual BOOL LinkTarget(HANDLE link, std::wstring* target, bool* relative);
  virtual HANDLE Mutex(const wchar_t* name);  // CreateMutexW, not owned
  virtual DWORD Wait(HANDLE handle, DWORD milliseconds);
  virtual BOOL Release(HANDLE mutex);      // ReleaseMutex
  virtual void Pause(DWORD milliseconds);  // Sleep
  virtual int64_t Clock();                 // GetTickCount64: milliseconds
  // LockFileEx over every byte the file may come to hold, shared, failing
  // at once (ERROR_LOCK_VIOLATION) where a writer holds a lock in it.
  virtual BOOL LockShared(HANDLE file);
  virtual BOOL Unlock(HANDLE file);  // UnlockFileEx of that range
  // 64 bits from the system's random number generator (rand_s).
  virtual uint64_t Random();

  // The host's own calls.
  static Win32Calls& System();
};

class WinFileSystem : public FileSystem {
 public:
  // `lock_wait_ms`: how long LockDirectory waits for another run.
  WinFileSystem(Win32Calls& sys, const Interrupt& interrupt, int lock_wait_ms = 60000)
      : sys_(sys), interrupt_(interrupt), lock_wait_ms_(lock_wait_ms) {}
  // Closes what the run left open and gives the lock back, as the end of
  // the process would.
  ~WinFileSystem() override;

  DosError OpenDirectory(const std::string& dir) override;
  DosError OpenExisting(const std::string& name, Links links, Handle* handle) override;
  DosError Create(const std::string& name, const FileStamp* like,
                  Handle* handle) override;
  DosError CreateReplacement(const std::string& name, Handle* handle) override;
  DosError CommitReplacement(Handle handle) override;
  void DiscardReplacement(Handle handle) override;
  // New files get the permissions their folder gives them; there are no
  // permission bits to limit.
  void LimitNewReplacement(Handle, const FileStamp&) override {}
  DosError Remove(const std::string& name) override;
  DosError Read(Handle handle, void* data, size_t size, size_t* done) override;
  DosError Write(Handle handle, const void* data, size_t size, size_t* done) override;
  // Windows has no gathered write for a file opened as the run opens its
  // files (WriteFileGather takes only whole pages of an unbuffered file):
  // one piece is written from where it lies, several are joined first, so
  // that it stays one WriteFile, with the failures of one.
  DosError WriteGathered(Handle handle, const Piece* pieces, size_t count,
                         size_t* done) override;
  DosError Seek(Handle handle, uint64_t offset) override;
  DosError Size(Handle handle, uint64_t* size) override;
  DosError Stamp(Handle handle, FileStamp* stamp) override;
  DosError Close(Handle handle) override;
  DosError LockDirectory(bool wait) override;
  // A named mutex does not tell who holds it.
  uint64_t LockHolder() override { return 0; }
  void RemoveLeftovers() override;
  DosError LockShared(Handle handle, int wait_ms) override;
  void Unlock(Handle handle) override;
  bool FreeBytes(uint64_t* bytes) override;
  int64_t Now() override { return sys_.Clock(); }
  void Pause(int milliseconds) override { sys_.Pause(static_cast<DWORD>(milliseconds)); }

  // The name of the mutex that locks the directory with this volume serial
  // number and file index: the same for every spelling of its path.
  static std::wstring LockName(const wchar_t* space, uint64_t volume, uint64_t index);

 private:
  // A replacement under way: the temporary, and the entry it will replace.
  struct Replacement {
    std::wstring temporary;
    std::wstring target;
  };

  // `name` in the held directory, by the directory's final path.
  std::wstring PathOf(const std::wstring& name) const;
  // 0 when the open `file` lies in the held directory (its final path is the
  // directory's and the directory at that path is the held one), with its
  // entry's own name in *entry (if given); 5 when it does not.
  DosError CheckInDirectory(HANDLE file, std::wstring* entry);
  // Opens `name` itself (never through a reparse point) with `access`, and
  // looks at it: 2 when nothing is at the name; *entry is its own name.
  DosError Look(const std::wstring& name, DWORD access, HANDLE* file, WinFileInfo* info,
                std::wstring* entry);
  // 0 when the link open as `link` may be followed: its owner is the held
  // directory's, SYSTEM or the Administrators; 5 when not.
  DosError CheckLinkOwner(HANDLE link);
  // Follows the link open as *file at `path` hop by hop, each link read and
  // its owner checked before it is followed: *file is then the file at the
  // chain's end, opened as itself, *info its look and *end its path.
  DosError FollowLink(const std::wstring& path, HANDLE* file, WinFileInfo* info,
                      std::wstring* end);
  // The error number for a failed open of `path` with Win32 code `code`: a
  // directory at the name is missing, not refused.
  DosError OpenError(const std::wstring& path, DWORD code);
  // Moves the existing entry at `name` out of the way, to be removed when
  // the last handle on it closes: 2 when there is none, 5 (and nothing
  // moved) for a reparse point, a directory, a device or a read-only file.
  // *entry is the entry's own name (`name` when there is none).
  DosError MoveAside(const std::wstring& name, std::wstring* entry);
  // Checks an existing entry that the run is about to replace, as MoveAside
  // does, without moving it; *entry as for MoveAside.
  DosError ReplaceableEntry(const std::wstring& name, std::wstring* entry);
  // Whether a create or rename to `path` failed with `code` because the name
  // is taken, by anything.
  bool Taken(DWORD code, const std::wstring& path);
  // Creates a new file at `path` (CREATE_NEW) in the held directory:
  // kNameTaken (host_policy.h) when the name is taken.
  DosError CreateNew(const std::wstring& path, HANDLE* file);
  // Reads the held directory as a stream, one buffer of entries at a time,
  // handing `each` every entry's name and attributes as it comes.
  void ForEachEntry(const std::function<void(const std::wstring&, DWORD)>& each);
  // A handle number for an open Win32 handle.
  Handle Add(HANDLE file);
  HANDLE Find(Handle handle) const;
  // Closes `handle` and forgets it.
  BOOL Release(Handle handle);
  // A read's or write's result as a step of Transfer (host_policy.h).
  DosError Moved(BOOL result, DWORD count, HostOp op, size_t* moved) const;
  DosError Fail(HostOp op) const;

  Win32Calls& sys_;
  const Interrupt& interrupt_;
  int lock_wait_ms_;
  HANDLE dir_ = INVALID_HANDLE_VALUE;   // the DATA directory, held to the end
  std::wstring dir_path_;               // its final path, without a separator
  FileStamp dir_stamp_;                 // its volume and index
  DosError dir_error_ = kPathNotFound;  // why there is none
  std::map<Handle, HANDLE> files_;
  std::map<Handle, Replacement> replacements_;
  std::vector<char> joined_;  // the pieces of a gathered write, joined
  Handle next_handle_ = 5;    // after the five standard handles, as DOS numbers them
  HANDLE lock_ = nullptr;     // the mutex of the directory, held to the end
  bool locked_ = false;
};

}  // namespace tallix

#endif  // TALLIX_PLATFORM_WIN_FILE_SYSTEM_H_
