#include "platform/win_file_system.h"

#include <algorithm>

#include "platform/error.h"
#include "platform/names.h"
#include "platform/win_host_error.h"

namespace tallix {
namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// The files the run writes: others may read them meanwhile, nobody writes or
// removes them under the run, and a reparse point is opened as itself.
constexpr DWORD kWriteAccess = GENERIC_READ | GENERIC_WRITE;
constexpr DWORD kWriteShare = FILE_SHARE_READ;
constexpr DWORD kWriteFlags = FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT;
// Only what a look at an entry needs; a directory opens too.
constexpr DWORD kLookFlags = FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS;
constexpr DWORD kLockPollMs = 100;
constexpr DWORD kMaxChunk = 1u << 30;

// `path` up to and with its last separator; "" for a bare name.
std::wstring DirectoryWithSeparator(const std::wstring& path) {
  size_t end = path.find_last_of(L"\\/:");
  return end == std::wstring::npos ? std::wstring() : path.substr(0, end + 1);
}

bool Valid(HANDLE handle) { return handle != INVALID_HANDLE_VALUE && handle != nullptr; }

uint64_t Join(DWORD high, DWORD low) { return static_cast<uint64_t>(high) << 32 | low; }

}  // namespace

std::wstring WideFromUtf8(const std::string& text) {
  if (text.empty()) return std::wstring();
  int size = static_cast<int>(text.size());
  int length =
      ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), size, nullptr, 0);
  if (length <= 0) return std::wstring();
  std::wstring wide(static_cast<size_t>(length), L'\0');
  ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), size, &wide[0],
                        length);
  return wide;
}

std::string Utf8FromWide(const std::wstring& text) {
  if (text.empty()) return std::string();
  int size = static_cast<int>(text.size());
  int length =
      ::WideCharToMultiByte(CP_UTF8, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
  if (length <= 0) return std::string();
  std::string narrow(static_cast<size_t>(length), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text.data(), size, &narrow[0], length, nullptr,
                        nullptr);
  return narrow;
}

HANDLE Win32Calls::Open(const wchar_t* path, DWORD access, DWORD share, DWORD disposition,
                        DWORD flags) {
  return ::CreateFileW(path, access, share, nullptr, disposition, flags, nullptr);
}
BOOL Win32Calls::Read(HANDLE file, void* data, DWORD size, DWORD* done) {
  return ::ReadFile(file, data, size, done, nullptr);
}
BOOL Win32Calls::Write(HANDLE file, const void* data, DWORD size, DWORD* done) {
  return ::WriteFile(file, data, size, done, nullptr);
}
BOOL Win32Calls::Seek(HANDLE file, uint64_t offset) {
  LARGE_INTEGER to;
  to.QuadPart = static_cast<LONGLONG>(offset);
  return ::SetFilePointerEx(file, to, nullptr, FILE_BEGIN);
}
BOOL Win32Calls::Size(HANDLE file, uint64_t* size) {
  LARGE_INTEGER got;
  if (!::GetFileSizeEx(file, &got)) return FALSE;
  *size = static_cast<uint64_t>(got.QuadPart);
  return TRUE;
}
BOOL Win32Calls::Stat(HANDLE file, WinFileInfo* info) {
  *info = WinFileInfo();
  DWORD type = ::GetFileType(file);
  if (type == FILE_TYPE_UNKNOWN && ::GetLastError() != NO_ERROR) return FALSE;
  if (type != FILE_TYPE_DISK) return TRUE;  // a console, a pipe, NUL: no file
  BY_HANDLE_FILE_INFORMATION got;
  if (!::GetFileInformationByHandle(file, &got)) return FALSE;
  DWORD attributes = got.dwFileAttributes;
  info->kind = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) ? WinFileInfo::kReparsePoint
               : (attributes & FILE_ATTRIBUTE_DIRECTORY)   ? WinFileInfo::kDirectory
                                                           : WinFileInfo::kRegular;
  info->read_only = (attributes & FILE_ATTRIBUTE_READONLY) != 0;
  info->links = got.nNumberOfLinks;
  info->stamp.volume = got.dwVolumeSerialNumber;
  info->stamp.index = Join(got.nFileIndexHigh, got.nFileIndexLow);
  info->stamp.size = Join(got.nFileSizeHigh, got.nFileSizeLow);
  info->stamp.modified = static_cast<int64_t>(
      Join(got.ftLastWriteTime.dwHighDateTime, got.ftLastWriteTime.dwLowDateTime));
  return TRUE;
}
BOOL Win32Calls::Truncate(HANDLE file) {
  LARGE_INTEGER start = {};
  return ::SetFilePointerEx(file, start, nullptr, FILE_BEGIN) && ::SetEndOfFile(file);
}
BOOL Win32Calls::Flush(HANDLE file) { return ::FlushFileBuffers(file); }
BOOL Win32Calls::Move(const wchar_t* from, const wchar_t* to) {
  return ::MoveFileExW(from, to, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
}
BOOL Win32Calls::Remove(const wchar_t* path) { return ::DeleteFileW(path); }
BOOL Win32Calls::Close(HANDLE handle) { return ::CloseHandle(handle); }
BOOL Win32Calls::EntryName(const wchar_t* path, std::wstring* name) {
  WIN32_FIND_DATAW found;
  HANDLE search = ::FindFirstFileW(path, &found);
  if (search == INVALID_HANDLE_VALUE) return FALSE;
  *name = found.cFileName;
  ::FindClose(search);
  return TRUE;
}
BOOL Win32Calls::ListDirectory(const wchar_t* dir,
                               std::vector<WinDirectoryEntry>* entries) {
  std::wstring pattern = std::wstring(dir) + L"*";
  WIN32_FIND_DATAW found;
  HANDLE search = ::FindFirstFileW(pattern.c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return FALSE;
  do entries->push_back(WinDirectoryEntry{found.cFileName, found.dwFileAttributes});
  while (::FindNextFileW(search, &found));
  DWORD code = ::GetLastError();
  ::FindClose(search);
  ::SetLastError(code);
  return code == ERROR_NO_MORE_FILES;
}
DWORD Win32Calls::Attributes(const wchar_t* path) { return ::GetFileAttributesW(path); }
HANDLE Win32Calls::Mutex(const wchar_t* name) {
  return ::CreateMutexW(nullptr, FALSE, name);
}
DWORD Win32Calls::Wait(HANDLE handle, DWORD milliseconds) {
  return ::WaitForSingleObject(handle, milliseconds);
}
Win32Calls& Win32Calls::Host() {
  static Win32Calls host;
  return host;
}

WinFileSystem::~WinFileSystem() {
  for (const auto& open : files_) sys_.Close(open.second);
  if (locked_) ::ReleaseMutex(lock_);
  if (lock_ != nullptr) sys_.Close(lock_);
}

int WinFileSystem::Fail(HostOp op) const {
  return DosErrorFromWin32(::GetLastError(), op);
}

Handle WinFileSystem::Add(HANDLE file) {
  Handle handle = next_handle_++;
  files_[handle] = file;
  return handle;
}

HANDLE WinFileSystem::Find(Handle handle) const {
  auto it = files_.find(handle);
  return it == files_.end() ? INVALID_HANDLE_VALUE : it->second;
}

BOOL WinFileSystem::Release(Handle handle) {
  HANDLE file = Find(handle);
  files_.erase(handle);
  return sys_.Close(file);
}

int WinFileSystem::OpenError(const std::wstring& path, DWORD code) {
  if (code == ERROR_ACCESS_DENIED) {
    DWORD attributes = sys_.Attributes(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
      return kFileNotFound;  // only files count
  }
  return DosErrorFromWin32(code, HostOp::kOpen);
}

int WinFileSystem::OpenExisting(const std::string& path, Links links, Handle* handle) {
  *handle = kNoHandle;
  std::wstring name = WideFromUtf8(path);
  DWORD flags = links == Links::kRefuse ? FILE_FLAG_OPEN_REPARSE_POINT : 0;
  HANDLE file = sys_.Open(name.c_str(), GENERIC_READ, kShareAll, OPEN_EXISTING, flags);
  if (!Valid(file)) return OpenError(name, ::GetLastError());

  WinFileInfo info;
  int number = kOk;
  if (!sys_.Stat(file, &info)) {
    number = Fail(HostOp::kStat);
  } else if (info.kind == WinFileInfo::kReparsePoint) {
    number = kAccessDenied;
  } else if (info.kind != WinFileInfo::kRegular) {
    number = kFileNotFound;  // a device of that name
  } else if (info.read_only) {
    number = kAccessDenied;  // as under DOS
  } else {
    // Read only, but only a file that the run could write counts: a probe
    // for write access that another program's writing does not disturb.
    HANDLE probe =
        sys_.Open(name.c_str(), FILE_WRITE_DATA, kShareAll, OPEN_EXISTING, flags);
    if (Valid(probe)) {
      sys_.Close(probe);
    } else if (::GetLastError() == ERROR_ACCESS_DENIED) {
      number = kAccessDenied;
    }
  }
  if (number != kOk) {
    sys_.Close(file);
    return number;
  }
  *handle = Add(file);
  return kOk;
}

int WinFileSystem::Reuse(const std::wstring& path, HANDLE* file, bool* replace) {
  *replace = false;
  *file = sys_.Open(path.c_str(), kWriteAccess, kWriteShare, OPEN_EXISTING, kWriteFlags);
  if (!Valid(*file)) {
    DWORD code = ::GetLastError();
    return code == ERROR_FILE_NOT_FOUND ? kFileNotFound
                                        : DosErrorFromWin32(code, HostOp::kCreate);
  }
  WinFileInfo info;
  int number = kOk;
  if (!sys_.Stat(*file, &info)) {
    number = Fail(HostOp::kStat);
  } else if (info.kind != WinFileInfo::kRegular || info.read_only) {
    number = kAccessDenied;
  } else if (info.links > 1) {
    *replace = true;  // writing it would write the other names' file too
  } else if (!sys_.Truncate(*file)) {
    number = Fail(HostOp::kTruncate);
  }
  if (number != kOk || *replace) {
    sys_.Close(*file);
    *file = INVALID_HANDLE_VALUE;
  }
  return number;
}

int WinFileSystem::Create(const std::string& path, const FileStamp* like,
                          Handle* handle) {
  // `like` gives nothing here: a file of the run gets the permissions that
  // its directory gives every new file, as USERS.DAT did.
  (void)like;
  *handle = kNoHandle;
  std::wstring name = WideFromUtf8(path);
  HANDLE file;
  bool replace;
  int number = Reuse(name, &file, &replace);
  if (number == kOk && !replace) {
    *handle = Add(file);
    return kOk;
  }
  if (number != kOk && number != kFileNotFound) return number;
  // Other names share the file: a new file takes this name, they keep theirs.
  if (replace && !sys_.Remove(name.c_str())) return Fail(HostOp::kRemove);

  file = sys_.Open(name.c_str(), kWriteAccess, kWriteShare, CREATE_NEW, kWriteFlags);
  if (!Valid(file)) return Fail(HostOp::kCreate);
  *handle = Add(file);
  return kOk;
}

int WinFileSystem::ReplaceableEntry(const std::wstring& path, bool* exists) {
  *exists = false;
  HANDLE file =
      sys_.Open(path.c_str(), FILE_READ_ATTRIBUTES, kShareAll, OPEN_EXISTING, kLookFlags);
  if (!Valid(file)) {
    DWORD code = ::GetLastError();
    return code == ERROR_FILE_NOT_FOUND ? kOk : DosErrorFromWin32(code, HostOp::kOpen);
  }
  WinFileInfo info;
  int number = kOk;
  if (!sys_.Stat(file, &info)) {
    number = Fail(HostOp::kStat);
  } else if (info.kind != WinFileInfo::kRegular || info.read_only) {
    number = kAccessDenied;
  }
  sys_.Close(file);
  *exists = number == kOk;
  return number;
}

int WinFileSystem::CreateReplacement(const std::string& path, Handle* handle) {
  *handle = kNoHandle;
  Replacement replacement;
  replacement.target = WideFromUtf8(path);
  bool exists;
  if (int number = ReplaceableEntry(replacement.target, &exists)) return number;
  std::wstring dir = DirectoryWithSeparator(replacement.target);
  std::wstring entry;
  if (exists && sys_.EntryName(replacement.target.c_str(), &entry))
    replacement.target = dir + entry;  // the new bulletin keeps the old one's case

  // A name that is taken (by a file of another program) is passed over.
  uint32_t seed = static_cast<uint32_t>(::GetCurrentProcessId()) * 40503u;
  for (int attempt = 0; attempt < 256; ++attempt) {
    replacement.temporary = dir + WideFromUtf8(TemporaryName(seed + temporaries_made_++));
    HANDLE file = sys_.Open(replacement.temporary.c_str(), kWriteAccess, kWriteShare,
                            CREATE_NEW, kWriteFlags);
    if (Valid(file)) {
      *handle = Add(file);
      replacements_[*handle] = replacement;
      return kOk;
    }
    DWORD code = ::GetLastError();
    if (code != ERROR_FILE_EXISTS && code != ERROR_ALREADY_EXISTS)
      return DosErrorFromWin32(code, HostOp::kCreate);
  }
  return kAccessDenied;
}

int WinFileSystem::CommitReplacement(Handle handle) {
  auto it = replacements_.find(handle);
  if (it == replacements_.end()) return kInvalidHandle;
  Replacement replacement = it->second;
  replacements_.erase(it);

  int number = kOk;
  if (!sys_.Flush(Find(handle))) number = Fail(HostOp::kSync);
  if (!Release(handle) && number == kOk) number = Fail(HostOp::kClose);
  // One rename, through to the disk: the old bulletin or the new one, never
  // neither.
  if (number == kOk &&
      !sys_.Move(replacement.temporary.c_str(), replacement.target.c_str()))
    number = Fail(HostOp::kRename);
  if (number != kOk) sys_.Remove(replacement.temporary.c_str());
  return number;
}

void WinFileSystem::DiscardReplacement(Handle handle) {
  auto it = replacements_.find(handle);
  if (it == replacements_.end()) return;
  Release(handle);
  sys_.Remove(it->second.temporary.c_str());
  replacements_.erase(it);
}

int WinFileSystem::Remove(const std::string& path) {
  // DeleteFileW removes a link itself, and refuses a directory with 5.
  if (!sys_.Remove(WideFromUtf8(path).c_str())) return Fail(HostOp::kRemove);
  return kOk;
}

int WinFileSystem::Read(Handle handle, void* data, size_t size, size_t* done) {
  *done = 0;
  HANDLE file = Find(handle);
  if (!Valid(file)) return kInvalidHandle;
  char* bytes = static_cast<char*>(data);
  while (*done < size) {
    DWORD got = 0;
    DWORD chunk = static_cast<DWORD>(std::min<size_t>(size - *done, kMaxChunk));
    if (!sys_.Read(file, bytes + *done, chunk, &got)) return Fail(HostOp::kRead);
    if (got == 0) break;
    *done += got;
  }
  return kOk;
}

int WinFileSystem::Write(Handle handle, const void* data, size_t size, size_t* done) {
  *done = 0;
  HANDLE file = Find(handle);
  if (!Valid(file)) return kInvalidHandle;
  const char* bytes = static_cast<const char*>(data);
  while (*done < size) {
    DWORD put = 0;
    DWORD chunk = static_cast<DWORD>(std::min<size_t>(size - *done, kMaxChunk));
    if (!sys_.Write(file, bytes + *done, chunk, &put)) return Fail(HostOp::kWrite);
    if (put == 0) break;
    *done += put;
  }
  return kOk;
}

int WinFileSystem::Seek(Handle handle, uint64_t offset) {
  HANDLE file = Find(handle);
  if (!Valid(file)) return kInvalidHandle;
  if (!sys_.Seek(file, offset)) return Fail(HostOp::kSeek);
  return kOk;
}

int WinFileSystem::Size(Handle handle, uint64_t* size) {
  *size = 0;
  HANDLE file = Find(handle);
  if (!Valid(file)) return kInvalidHandle;
  if (!sys_.Size(file, size)) return Fail(HostOp::kStat);
  return kOk;
}

int WinFileSystem::Stamp(Handle handle, FileStamp* stamp) {
  HANDLE file = Find(handle);
  if (!Valid(file)) return kInvalidHandle;
  WinFileInfo info;
  if (!sys_.Stat(file, &info)) return Fail(HostOp::kStat);
  *stamp = info.stamp;
  return kOk;
}

int WinFileSystem::Close(Handle handle) {
  if (!Valid(Find(handle))) return kInvalidHandle;
  if (!Release(handle)) return Fail(HostOp::kClose);
  return kOk;
}

std::wstring WinFileSystem::LockName(const wchar_t* space, uint64_t volume,
                                     uint64_t index) {
  static constexpr wchar_t kDigits[] = L"0123456789ABCDEF";
  std::wstring name = std::wstring(space) + L"tallix-lock-";
  for (uint64_t part : {volume, index}) {
    for (int shift = 60; shift >= 0; shift -= 4) name += kDigits[(part >> shift) & 0xf];
    name += L'-';
  }
  name.pop_back();
  return name;
}

int WinFileSystem::LockDirectory(const std::string& dir, bool wait) {
  if (locked_) return kOk;
  if (lock_ == nullptr) {
    // The directory itself names the lock, whatever path reached it: the
    // same mutex for C:\SX\DATA, c:/sx/data\ and a share of it.
    std::wstring where = WideFromUtf8(dir.empty() ? "." : dir);
    HANDLE file = sys_.Open(where.c_str(), FILE_READ_ATTRIBUTES, kShareAll, OPEN_EXISTING,
                            FILE_FLAG_BACKUP_SEMANTICS);
    if (!Valid(file)) return Fail(HostOp::kOpen);
    WinFileInfo info;
    int number = sys_.Stat(file, &info) ? kOk : Fail(HostOp::kStat);
    sys_.Close(file);
    if (number != kOk) return number;
    if (info.kind != WinFileInfo::kDirectory) return kPathNotFound;
    // Global, so that a job of the Task Scheduler and a sysop's own run in
    // another session see each other; a user who may not make global
    // objects still excludes the runs of the session.
    lock_ =
        sys_.Mutex(LockName(L"Global\\", info.stamp.volume, info.stamp.index).c_str());
    if (lock_ == nullptr && ::GetLastError() == ERROR_ACCESS_DENIED)
      lock_ =
          sys_.Mutex(LockName(L"Local\\", info.stamp.volume, info.stamp.index).c_str());
    if (lock_ == nullptr) return Fail(HostOp::kLock);
  }
  for (int waited = 0;; waited += kLockPollMs) {
    DWORD result = sys_.Wait(lock_, wait ? kLockPollMs : 0);
    if (result == WAIT_OBJECT_0 || result == WAIT_ABANDONED) {
      // An abandoned lock: its run ended without its clean-up, which
      // RemoveLeftovers now does.
      locked_ = true;
      return kOk;
    }
    if (result != WAIT_TIMEOUT) return Fail(HostOp::kLock);
    if (!wait || waited + static_cast<int>(kLockPollMs) >= lock_wait_ms_)
      return kLockViolation;
    if (interrupt_.Pending()) return kInterrupted;
  }
}

void WinFileSystem::RemoveLeftovers(const std::string& dir) {
  std::wstring where = WideFromUtf8(dir.empty() ? "." : dir);
  if (where.find_last_of(L"\\/:") != where.size() - 1) where += L'\\';
  std::vector<WinDirectoryEntry> entries;
  if (!sys_.ListDirectory(where.c_str(), &entries)) return;
  for (const WinDirectoryEntry& entry : entries) {
    if (entry.attributes & FILE_ATTRIBUTE_DIRECTORY) continue;
    if (IsTemporaryName(Utf8FromWide(entry.name)))
      sys_.Remove((where + entry.name).c_str());
  }
}

}  // namespace tallix
