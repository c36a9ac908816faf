// rand_s, which the C runtime's headers declare only when asked to before
// their first inclusion.
#define _CRT_RAND_S
#include <stdlib.h>

#include "platform/win_file_system.h"

// After windows.h, which they need.
#include <aclapi.h>
#include <winioctl.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/error.h"
#include "platform/host_policy.h"
#include "platform/names.h"
#include "platform/win_host_error.h"

namespace tallix {
namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// The DATA directory: listed and looked at, and shared with everyone but
// one who would rename or remove it.
constexpr DWORD kDirectoryAccess =
    FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | READ_CONTROL | SYNCHRONIZE;
constexpr DWORD kDirectoryShare = FILE_SHARE_READ | FILE_SHARE_WRITE;
// The files the run writes: others may read them meanwhile, nobody writes or
// removes them under the run, and a reparse point is opened as itself.  The
// run may remove them itself through the handle.
constexpr DWORD kWriteAccess = GENERIC_READ | GENERIC_WRITE | DELETE;
constexpr DWORD kWriteShare = FILE_SHARE_READ;
constexpr DWORD kWriteFlags = FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT;
// A look at an entry itself; a directory opens too.
constexpr DWORD kLookFlags = FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS;
constexpr DWORD kMaxChunk = 1u << 30;
constexpr DWORD kListingBytes = 64 * 1024;
// The links a chain may have before it counts as a loop.
constexpr int kMaxLinks = 40;

bool Valid(HANDLE handle) { return handle != INVALID_HANDLE_VALUE && handle != nullptr; }

uint64_t Join(DWORD high, DWORD low) { return static_cast<uint64_t>(high) << 32 | low; }

// What is left of a transfer, as much as one call moves.
DWORD Chunk(size_t left) { return static_cast<DWORD>(std::min<size_t>(left, kMaxChunk)); }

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
  FILE_BASIC_INFO basic;
  if (!::GetFileInformationByHandleEx(file, FileBasicInfo, &basic, sizeof basic))
    return FALSE;
  DWORD attributes = got.dwFileAttributes;
  info->kind = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) ? WinFileInfo::kReparsePoint
               : (attributes & FILE_ATTRIBUTE_DIRECTORY)   ? WinFileInfo::kDirectory
               : (attributes & FILE_ATTRIBUTE_DEVICE)      ? WinFileInfo::kOther
                                                           : WinFileInfo::kRegular;
  info->read_only = (attributes & FILE_ATTRIBUTE_READONLY) != 0;
  info->stamp.volume = got.dwVolumeSerialNumber;
  info->stamp.index = Join(got.nFileIndexHigh, got.nFileIndexLow);
  info->stamp.size = Join(got.nFileSizeHigh, got.nFileSizeLow);
  info->stamp.modified = static_cast<int64_t>(
      Join(got.ftLastWriteTime.dwHighDateTime, got.ftLastWriteTime.dwLowDateTime));
  info->stamp.changed = basic.ChangeTime.QuadPart;
  return TRUE;
}
BOOL Win32Calls::FinalPath(HANDLE file, std::wstring* path) {
  constexpr DWORD kFlags = FILE_NAME_NORMALIZED | VOLUME_NAME_DOS;
  DWORD length = ::GetFinalPathNameByHandleW(file, nullptr, 0, kFlags);
  if (length == 0) return FALSE;
  std::wstring got(length, L'\0');
  length = ::GetFinalPathNameByHandleW(file, &got[0], length, kFlags);
  if (length == 0 || length >= got.size()) return FALSE;
  got.resize(length);
  *path = got;
  return TRUE;
}
BOOL Win32Calls::Flush(HANDLE file) { return ::FlushFileBuffers(file); }
BOOL Win32Calls::Move(const wchar_t* from, const wchar_t* to) {
  return ::MoveFileExW(from, to, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
}
BOOL Win32Calls::Rename(HANDLE file, const wchar_t* to) {
  size_t bytes = wcslen(to) * sizeof(wchar_t);
  std::vector<char> buffer(sizeof(FILE_RENAME_INFO) + bytes);
  auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
  info->ReplaceIfExists = FALSE;
  info->RootDirectory = nullptr;
  info->FileNameLength = static_cast<DWORD>(bytes);
  std::copy(to, to + wcslen(to), info->FileName);
  return ::SetFileInformationByHandle(file, FileRenameInfo, info,
                                      static_cast<DWORD>(buffer.size()));
}
BOOL Win32Calls::Dispose(HANDLE file) {
  FILE_DISPOSITION_INFO info;
  info.DeleteFile = TRUE;
  return ::SetFileInformationByHandle(file, FileDispositionInfo, &info, sizeof info);
}
BOOL Win32Calls::Remove(const wchar_t* path) { return ::DeleteFileW(path); }
BOOL Win32Calls::Close(HANDLE handle) { return ::CloseHandle(handle); }
BOOL Win32Calls::ListDirectory(HANDLE dir, bool restart, void* buffer, DWORD size) {
  return ::GetFileInformationByHandleEx(
      dir, restart ? FileFullDirectoryRestartInfo : FileFullDirectoryInfo, buffer, size);
}
DWORD Win32Calls::Attributes(const wchar_t* path) { return ::GetFileAttributesW(path); }
BOOL Win32Calls::Owner(HANDLE file, std::string* sid) {
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  DWORD code = ::GetSecurityInfo(file, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner,
                                 nullptr, nullptr, nullptr, &descriptor);
  if (code != ERROR_SUCCESS) {
    ::SetLastError(code);
    return FALSE;
  }
  BOOL ok = owner != nullptr && ::IsValidSid(owner);
  if (ok) sid->assign(static_cast<const char*>(owner), ::GetLengthSid(owner));
  ::LocalFree(descriptor);
  if (!ok) ::SetLastError(ERROR_INVALID_SID);
  return ok;
}
BOOL Win32Calls::LinkTarget(HANDLE link, std::wstring* target, bool* relative) {
  // The reparse data, as the system lays it out (ntifs.h): a tag, two
  // lengths, the offsets and lengths of the two names, for a symbolic link
  // its flags, then the names.
  std::vector<LONGLONG> buffer(MAXIMUM_REPARSE_DATA_BUFFER_SIZE / sizeof(LONGLONG) + 1);
  DWORD got = 0;
  if (!::DeviceIoControl(link, FSCTL_GET_REPARSE_POINT, nullptr, 0, buffer.data(),
                         static_cast<DWORD>(buffer.size() * sizeof(LONGLONG)), &got,
                         nullptr))
    return FALSE;
  const char* bytes = reinterpret_cast<const char*>(buffer.data());
  ULONG tag = 0;
  USHORT names[4] = {0, 0, 0,
                     0};  // substitute offset and length, print offset and length
  std::memcpy(&tag, bytes, sizeof tag);
  std::memcpy(names, bytes + 8, sizeof names);
  size_t start = 16;  // the names of a junction
  *relative = false;
  if (tag == IO_REPARSE_TAG_SYMLINK) {
    ULONG flags = 0;
    std::memcpy(&flags, bytes + 16, sizeof flags);
    *relative = (flags & SYMLINK_FLAG_RELATIVE) != 0;
    start = 20;
  } else if (tag != IO_REPARSE_TAG_MOUNT_POINT) {
    ::SetLastError(ERROR_NOT_A_REPARSE_POINT);  // another kind: not a link to follow
    return FALSE;
  }
  USHORT offset = names[3] != 0 ? names[2] : names[0];
  USHORT length = names[3] != 0 ? names[3] : names[1];
  if (start + offset + length > got) {
    ::SetLastError(ERROR_INVALID_REPARSE_DATA);
    return FALSE;
  }
  target->resize(length / sizeof(wchar_t));
  std::memcpy(&(*target)[0], bytes + start + offset, length);
  // The system's own form of a path, \??\C:\x, without its prefix.
  if (target->compare(0, 4, L"\\??\\") == 0) target->erase(0, 4);
  return TRUE;
}
HANDLE Win32Calls::Mutex(const wchar_t* name) {
  return ::CreateMutexW(nullptr, FALSE, name);
}
DWORD Win32Calls::Wait(HANDLE handle, DWORD milliseconds) {
  return ::WaitForSingleObject(handle, milliseconds);
}
BOOL Win32Calls::Release(HANDLE mutex) { return ::ReleaseMutex(mutex); }
void Win32Calls::Pause(DWORD milliseconds) { ::Sleep(milliseconds); }
int64_t Win32Calls::Clock() { return static_cast<int64_t>(::GetTickCount64()); }
BOOL Win32Calls::LockShared(HANDLE file) {
  OVERLAPPED from_start = {};
  return ::LockFileEx(file, LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD,
                      &from_start);
}
BOOL Win32Calls::Unlock(HANDLE file) {
  OVERLAPPED from_start = {};
  return ::UnlockFileEx(file, 0, MAXDWORD, MAXDWORD, &from_start);
}
uint64_t Win32Calls::Random() {
  unsigned int high = 0, low = 0;
  // rand_s fails only without the system's generator, which every
  // supported Windows has; the tick count then still varies.
  if (rand_s(&high) != 0 || rand_s(&low) != 0) return ::GetTickCount64();
  return static_cast<uint64_t>(high) << 32 | low;
}
Win32Calls& Win32Calls::System() {
  static Win32Calls host;
  return host;
}

WinFileSystem::~WinFileSystem() {
  for (const auto& open : files_) sys_.Close(open.second);
  if (locked_) sys_.Release(lock_);
  if (lock_ != nullptr) sys_.Close(lock_);
  if (Valid(dir_)) sys_.Close(dir_);
}

DosError WinFileSystem::Fail(HostOp op) const {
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

DosError WinFileSystem::OpenDirectory(const std::string& dir) {
  if (Valid(dir_)) return kOk;  // once per run
  std::wstring where = WideFromUtf8(dir.empty() ? "." : dir);
  HANDLE held = sys_.Open(where.c_str(), kDirectoryAccess, kDirectoryShare, OPEN_EXISTING,
                          FILE_FLAG_BACKUP_SEMANTICS);
  if (!Valid(held)) {
    DWORD code = ::GetLastError();
    return dir_error_ = code == ERROR_FILE_NOT_FOUND
                            ? kPathNotFound
                            : DosErrorFromWin32(code, HostOp::kOpen);
  }
  WinFileInfo info;
  DosError number = kOk;
  if (!sys_.Stat(held, &info)) {
    number = Fail(HostOp::kStat);
  } else if (info.kind != WinFileInfo::kDirectory) {
    number = kPathNotFound;  // a file where the directory should be
  } else if (!sys_.FinalPath(held, &dir_path_)) {
    number = Fail(HostOp::kStat);
  }
  if (number != kOk) {
    sys_.Close(held);
    dir_path_.clear();
    return dir_error_ = number;
  }
  // The root of a drive ends in its separator; every other final path not.
  if (!dir_path_.empty() && dir_path_.back() == L'\\') dir_path_.pop_back();
  dir_ = held;
  dir_stamp_ = info.stamp;
  return kOk;
}

std::wstring WinFileSystem::PathOf(const std::wstring& name) const {
  return dir_path_ + L'\\' + name;
}

DosError WinFileSystem::CheckInDirectory(HANDLE file, std::wstring* entry) {
  std::wstring path;
  if (!sys_.FinalPath(file, &path)) return Fail(HostOp::kStat);
  // The held directory's path, a separator, and a name with none.
  size_t length = dir_path_.size();
  bool inside = path.size() > length + 1 && path.compare(0, length, dir_path_) == 0 &&
                path[length] == L'\\' &&
                path.find(L'\\', length + 1) == std::wstring::npos;
  if (!inside) return kAccessDenied;
  // Where the system keeps the name a handle was opened by, and does not
  // follow a later rename of a directory above it, the path may name
  // another directory by now: the one at the path must be the held one.
  // (A drive's root keeps its separator: without, the path names the drive.)
  std::wstring where = dir_path_.back() == L':' ? dir_path_ + L'\\' : dir_path_;
  HANDLE there = sys_.Open(where.c_str(), FILE_READ_ATTRIBUTES, kShareAll, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS);
  if (!Valid(there)) {
    DWORD code = ::GetLastError();
    bool gone = code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND;
    return gone ? kAccessDenied : DosErrorFromWin32(code, HostOp::kOpen);
  }
  WinFileInfo info;
  DosError number = sys_.Stat(there, &info) ? kOk : Fail(HostOp::kStat);
  sys_.Close(there);
  if (number != kOk) return number;
  if (info.stamp.volume != dir_stamp_.volume || info.stamp.index != dir_stamp_.index)
    return kAccessDenied;
  if (entry != nullptr) *entry = path.substr(length + 1);
  return kOk;
}

DosError WinFileSystem::Look(const std::wstring& name, DWORD access, HANDLE* file,
                             WinFileInfo* info, std::wstring* entry) {
  *file = sys_.Open(PathOf(name).c_str(), access, kShareAll, OPEN_EXISTING, kLookFlags);
  if (!Valid(*file)) {
    DWORD code = ::GetLastError();
    return code == ERROR_FILE_NOT_FOUND ? kFileNotFound
                                        : DosErrorFromWin32(code, HostOp::kOpen);
  }
  DosError number = CheckInDirectory(*file, entry);
  if (number == kOk && !sys_.Stat(*file, info)) number = Fail(HostOp::kStat);
  if (number != kOk) {
    sys_.Close(*file);
    *file = INVALID_HANDLE_VALUE;
  }
  return number;
}

DosError WinFileSystem::CheckLinkOwner(HANDLE link) {
  std::string owner, dir_owner;
  if (!sys_.Owner(link, &owner) || !sys_.Owner(dir_, &dir_owner))
    return Fail(HostOp::kStat);
  if (owner == dir_owner) return kOk;
  PSID sid = reinterpret_cast<PSID>(&owner[0]);
  bool trusted = ::IsWellKnownSid(sid, WinLocalSystemSid) ||
                 ::IsWellKnownSid(sid, WinBuiltinAdministratorsSid);
  return trusted ? kOk : kAccessDenied;
}

DosError WinFileSystem::FollowLink(const std::wstring& path, HANDLE* file,
                                   WinFileInfo* info, std::wstring* end) {
  // USERS.DAT may be a link that the sysop made: read through it, one link
  // at a time, each read from the link that was looked at and checked.
  std::wstring at = path;
  for (int hops = 0; hops < kMaxLinks; ++hops) {
    if (DosError number = CheckLinkOwner(*file)) return number;
    std::wstring target;
    bool relative = false;
    if (!sys_.LinkTarget(*file, &target, &relative)) return Fail(HostOp::kStat);
    std::wstring next = relative ? at.substr(0, at.rfind(L'\\') + 1) + target : target;
    HANDLE opened = sys_.Open(next.c_str(), GENERIC_READ, kShareAll, OPEN_EXISTING,
                              FILE_FLAG_OPEN_REPARSE_POINT);
    if (!Valid(opened)) return OpenError(next, ::GetLastError());
    sys_.Close(*file);
    *file = opened;
    at = next;
    if (!sys_.Stat(*file, info)) return Fail(HostOp::kStat);
    if (info->kind != WinFileInfo::kReparsePoint) {
      *end = at;
      return kOk;
    }
  }
  return kPathNotFound;  // too many links, as the system says of a loop
}

DosError WinFileSystem::OpenError(const std::wstring& path, DWORD code) {
  if (code == ERROR_ACCESS_DENIED) {
    DWORD attributes = sys_.Attributes(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
      return kFileNotFound;  // only files count
  }
  return DosErrorFromWin32(code, HostOp::kOpen);
}

DosError WinFileSystem::OpenExisting(const std::string& name, Links links,
                                     Handle* handle) {
  *handle = kNoHandle;
  if (!Valid(dir_)) return dir_error_;
  std::wstring path = PathOf(WideFromUtf8(name));
  // The entry itself first: a reparse point there is looked at, not
  // followed, until it is known to lie in the held directory.
  HANDLE file = sys_.Open(path.c_str(), GENERIC_READ, kShareAll, OPEN_EXISTING,
                          FILE_FLAG_OPEN_REPARSE_POINT);
  if (!Valid(file)) return OpenError(path, ::GetLastError());
  WinFileInfo info;
  DosError number = CheckInDirectory(file, nullptr);
  if (number == kOk && !sys_.Stat(file, &info)) number = Fail(HostOp::kStat);
  std::wstring end = path;  // the file at a chain's end
  if (number == kOk && info.kind == WinFileInfo::kReparsePoint) {
    number =
        links == Links::kRefuse ? kAccessDenied : FollowLink(path, &file, &info, &end);
  }
  if (number == kOk) {
    if (info.kind != WinFileInfo::kRegular) {
      number = kFileNotFound;  // a device, or what a link pointed to
    } else if (info.read_only) {
      number = kAccessDenied;  // as under DOS
    } else {
      // Read only, but only a file that the run could write counts: a probe
      // for write access that another program's writing does not disturb.
      HANDLE probe = sys_.Open(end.c_str(), FILE_WRITE_DATA, kShareAll, OPEN_EXISTING,
                               FILE_FLAG_OPEN_REPARSE_POINT);
      if (Valid(probe)) {
        sys_.Close(probe);
      } else if (::GetLastError() == ERROR_ACCESS_DENIED) {
        number = kAccessDenied;
      }
    }
  }
  if (number != kOk) {
    if (Valid(file)) sys_.Close(file);
    return number;
  }
  *handle = Add(file);
  return kOk;
}

DosError WinFileSystem::ReplaceableEntry(const std::wstring& name, std::wstring* entry) {
  *entry = name;
  HANDLE file;
  WinFileInfo info;
  DosError number = Look(name, FILE_READ_ATTRIBUTES, &file, &info, entry);
  if (number == kFileNotFound) return kOk;
  if (number != kOk) return number;
  if (info.kind != WinFileInfo::kRegular || info.read_only) number = kAccessDenied;
  sys_.Close(file);
  return number;
}

bool WinFileSystem::Taken(DWORD code, const std::wstring& path) {
  if (code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS) return true;
  return code == ERROR_ACCESS_DENIED &&
         sys_.Attributes(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

DosError WinFileSystem::MoveAside(const std::wstring& name, std::wstring* entry) {
  *entry = name;
  HANDLE file;
  WinFileInfo info;
  DosError number = Look(name, DELETE | FILE_READ_ATTRIBUTES, &file, &info, entry);
  if (number != kOk) return number;
  if (info.kind != WinFileInfo::kRegular || info.read_only) {
    sys_.Close(file);
    return kAccessDenied;
  }
  // Removed through its handle, it would keep its name while another
  // program holds it open: renamed first, it frees the name at once, and a
  // run killed now leaves a temporary that the next run removes.
  number = MakeUnderTemporaryName(
      [&] { return sys_.Random(); },
      [&](const std::string& name) -> DosError {
        std::wstring aside = PathOf(WideFromUtf8(name));
        if (sys_.Rename(file, aside.c_str())) return kOk;
        DWORD code = ::GetLastError();
        return Taken(code, aside) ? kNameTaken : DosErrorFromWin32(code, HostOp::kRename);
      });
  if (number == kOk) sys_.Dispose(file);  // else the next run's leftover
  sys_.Close(file);
  return number;
}

DosError WinFileSystem::CreateNew(const std::wstring& path, HANDLE* file) {
  *file = sys_.Open(path.c_str(), kWriteAccess, kWriteShare, CREATE_NEW, kWriteFlags);
  if (!Valid(*file)) {
    DWORD code = ::GetLastError();
    return Taken(code, path) ? kNameTaken : DosErrorFromWin32(code, HostOp::kCreate);
  }
  DosError number = CheckInDirectory(*file, nullptr);
  if (number != kOk) {
    sys_.Dispose(*file);  // made where the run was never given
    sys_.Close(*file);
    *file = INVALID_HANDLE_VALUE;
  }
  return number;
}

DosError WinFileSystem::Create(const std::string& name, const FileStamp* like,
                               Handle* handle) {
  // `like` gives nothing here: a file of the run gets the permissions that
  // its directory gives every new file, as USERS.DAT did.
  (void)like;
  *handle = kNoHandle;
  if (!Valid(dir_)) return dir_error_;
  // Made anew, never emptied: a handle that someone opened on the old one
  // keeps the old one.  The new one takes the old one's name, in its case.
  std::wstring entry;
  DosError number = MoveAside(WideFromUtf8(name), &entry);
  if (number != kOk && number != kFileNotFound) return number;
  HANDLE file;
  if (DosError created = CreateNew(PathOf(entry), &file))
    return created == kNameTaken ? kAccessDenied : created;  // taken meanwhile
  *handle = Add(file);
  return kOk;
}

DosError WinFileSystem::CreateReplacement(const std::string& name, Handle* handle) {
  *handle = kNoHandle;
  if (!Valid(dir_)) return dir_error_;
  std::wstring entry;
  if (DosError number = ReplaceableEntry(WideFromUtf8(name), &entry)) return number;
  Replacement replacement;
  replacement.target = PathOf(entry);  // the new bulletin keeps the old one's case
  HANDLE file;
  DosError number =
      MakeUnderTemporaryName([&] { return sys_.Random(); },
                             [&](const std::string& name) {
                               replacement.temporary = PathOf(WideFromUtf8(name));
                               return CreateNew(replacement.temporary, &file);
                             });
  if (number != kOk) return number;
  *handle = Add(file);
  replacements_[*handle] = replacement;
  return kOk;
}

DosError WinFileSystem::CommitReplacement(Handle handle) {
  Replacement replacement;
  if (!TakeReplacement(replacements_, handle, &replacement)) return kInvalidHandle;
  const wchar_t* temporary = replacement.temporary.c_str();
  CommitSteps steps;
  steps.flush = [&] { return sys_.Flush(Find(handle)) ? kOk : Fail(HostOp::kSync); };
  // A new file in the directory has the permissions that the directory
  // gives every file: nothing to give it.
  steps.permit = [] { return kOk; };
  steps.close = [&] { return Release(handle) ? kOk : Fail(HostOp::kClose); };
  // One rename, through to the disk (MOVEFILE_WRITE_THROUGH): the old
  // bulletin or the new one, never neither, and no entry left to flush.
  steps.rename = [&] {
    return sys_.Move(temporary, replacement.target.c_str()) ? kOk : Fail(HostOp::kRename);
  };
  steps.discard = [&] { sys_.Remove(temporary); };
  steps.flush_entry = [] {};
  return CommitInOrder(steps);
}

void WinFileSystem::DiscardReplacement(Handle handle) {
  Replacement replacement;
  if (!TakeReplacement(replacements_, handle, &replacement)) return;
  Release(handle);
  sys_.Remove(replacement.temporary.c_str());
}

DosError WinFileSystem::Remove(const std::string& name) {
  if (!Valid(dir_)) return dir_error_;
  // DeleteFileW removes a link itself, and refuses a directory with 5.
  if (!sys_.Remove(PathOf(WideFromUtf8(name)).c_str())) return Fail(HostOp::kRemove);
  return kOk;
}

void WinFileSystem::ForEachEntry(
    const std::function<void(const std::wstring&, DWORD)>& each) {
  // The same buffer for every part, whatever the size of the directory; a
  // listing that fails ends it, at its end or not.
  std::vector<LONGLONG> buffer(kListingBytes / sizeof(LONGLONG));
  for (bool restart = true;; restart = false) {
    if (!sys_.ListDirectory(dir_, restart, buffer.data(), kListingBytes)) return;
    const char* at = reinterpret_cast<const char*>(buffer.data());
    for (;;) {
      const auto* entry = reinterpret_cast<const FILE_FULL_DIR_INFO*>(at);
      each(std::wstring(entry->FileName, entry->FileNameLength / sizeof(wchar_t)),
           entry->FileAttributes);
      if (entry->NextEntryOffset == 0) break;
      at += entry->NextEntryOffset;
    }
  }
}

DosError WinFileSystem::Moved(BOOL result, DWORD count, HostOp op, size_t* moved) const {
  if (!result) return Fail(op);
  *moved = count;
  return kOk;
}

DosError WinFileSystem::Read(Handle handle, void* data, size_t size, size_t* done) {
  *done = 0;
  HANDLE file = Find(handle);
  if (!Valid(file)) return kInvalidHandle;
  char* bytes = static_cast<char*>(data);
  return Transfer(size, done, [&](size_t at, size_t* moved) {
    DWORD got = 0;
    BOOL result = sys_.Read(file, bytes + at, Chunk(size - at), &got);
    return Moved(result, got, HostOp::kRead, moved);
  });
}

DosError WinFileSystem::Write(Handle handle, const void* data, size_t size,
                              size_t* done) {
  *done = 0;
  HANDLE file = Find(handle);
  if (!Valid(file)) return kInvalidHandle;
  const char* bytes = static_cast<const char*>(data);
  return Transfer(size, done, [&](size_t at, size_t* moved) {
    DWORD put = 0;
    BOOL result = sys_.Write(file, bytes + at, Chunk(size - at), &put);
    return Moved(result, put, HostOp::kWrite, moved);
  });
}

DosError WinFileSystem::WriteGathered(Handle handle, const Piece* pieces, size_t count,
                                      size_t* done) {
  if (count == 1) return Write(handle, pieces[0].data, pieces[0].size, done);
  joined_.clear();
  for (size_t i = 0; i < count; ++i) {
    const char* bytes = static_cast<const char*>(pieces[i].data);
    joined_.insert(joined_.end(), bytes, bytes + pieces[i].size);
  }
  return Write(handle, joined_.data(), joined_.size(), done);
}

DosError WinFileSystem::Seek(Handle handle, uint64_t offset) {
  HANDLE file = Find(handle);
  if (!Valid(file)) return kInvalidHandle;
  if (!sys_.Seek(file, offset)) return Fail(HostOp::kSeek);
  return kOk;
}

DosError WinFileSystem::Size(Handle handle, uint64_t* size) {
  *size = 0;
  HANDLE file = Find(handle);
  if (!Valid(file)) return kInvalidHandle;
  if (!sys_.Size(file, size)) return Fail(HostOp::kStat);
  return kOk;
}

DosError WinFileSystem::Stamp(Handle handle, FileStamp* stamp) {
  HANDLE file = Find(handle);
  if (!Valid(file)) return kInvalidHandle;
  WinFileInfo info;
  if (!sys_.Stat(file, &info)) return Fail(HostOp::kStat);
  *stamp = info.stamp;
  return kOk;
}

DosError WinFileSystem::Close(Handle handle) {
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

DosError WinFileSystem::LockDirectory(bool wait) {
  if (locked_) return kOk;
  if (!Valid(dir_)) return dir_error_;
  if (lock_ == nullptr) {
    // The held directory itself names the lock, whatever path reached it:
    // the same mutex for C:\SX\DATA, c:/sx/data\ and a share of it.
    // Global, so that a job of the Task Scheduler and a sysop's own run in
    // another session see each other; a user who may not make global
    // objects still excludes the runs of the session.
    lock_ =
        sys_.Mutex(LockName(L"Global\\", dir_stamp_.volume, dir_stamp_.index).c_str());
    if (lock_ == nullptr && ::GetLastError() == ERROR_ACCESS_DENIED)
      lock_ =
          sys_.Mutex(LockName(L"Local\\", dir_stamp_.volume, dir_stamp_.index).c_str());
    if (lock_ == nullptr) return Fail(HostOp::kLock);
  }
  auto try_once = [&]() -> DosError {
    DWORD result = sys_.Wait(lock_, 0);
    // An abandoned lock: its run ended without its clean-up, which
    // RemoveLeftovers now does.
    locked_ = result == WAIT_OBJECT_0 || result == WAIT_ABANDONED;
    if (locked_) return kOk;
    return result == WAIT_TIMEOUT ? kLockViolation : Fail(HostOp::kLock);
  };
  return WaitForLock(
      wait, lock_wait_ms_, interrupt_, try_once,
      [&](int milliseconds) { sys_.Pause(static_cast<DWORD>(milliseconds)); },
      [&] { return sys_.Clock(); });
}

DosError WinFileSystem::LockShared(Handle handle, int wait_ms) {
  HANDLE file = Find(handle);
  if (!Valid(file)) return kInvalidHandle;
  auto try_once = [&]() -> DosError {
    if (sys_.LockShared(file)) return kOk;
    return ::GetLastError() == ERROR_LOCK_VIOLATION ? kLockViolation
                                                    : Fail(HostOp::kLock);
  };
  return WaitForLock(
      true, wait_ms, interrupt_, try_once,
      [&](int milliseconds) { sys_.Pause(static_cast<DWORD>(milliseconds)); },
      [&] { return sys_.Clock(); });
}

void WinFileSystem::Unlock(Handle handle) {
  HANDLE file = Find(handle);
  if (Valid(file)) sys_.Unlock(file);
}

void WinFileSystem::RemoveLeftovers() {
  if (!Valid(dir_)) return;
  // Each as the listing comes to it; only files: a directory, a link or a
  // device of such a name is somebody else's and stays.
  constexpr DWORD kNotAFile =
      FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE;
  // The listing gives each entry's attributes with its name.
  DWORD attributes = 0;
  SweepLeftovers(
      [&](const std::function<void(std::string_view)>& each) {
        ForEachEntry([&](const std::wstring& entry, DWORD entry_attributes) {
          attributes = entry_attributes;
          each(Utf8FromWide(entry));
        });
      },
      [&](const std::string&) { return !(attributes & kNotAFile); },
      [&](const std::string& name) { sys_.Remove(PathOf(WideFromUtf8(name)).c_str()); });
}

bool WinFileSystem::FreeBytes(uint64_t* bytes) {
  if (dir_path_.empty()) return false;
  ULARGE_INTEGER available;
  if (!GetDiskFreeSpaceExW((dir_path_ + L'\\').c_str(), &available, nullptr, nullptr))
    return false;
  *bytes = available.QuadPart;
  return true;
}
}  // namespace tallix
