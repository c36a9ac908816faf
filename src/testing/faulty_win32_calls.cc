/*
 * Puts planned faults in front of the Win32 calls and can pretend that some files are links, lie
 * elsewhere or have another owner. Open remembers the path of each handle it gives out and whether
 * it was opened as a link itself. The calls on handles use that memory to log a name and to choose
 * the files to pretend about, until Close forgets it. Apart from Close, no method reaches
 * Win32Calls once a failure is planned for it.
 */
#include "testing/faulty_win32_calls.h"

// After windows.h, which it needs.
#include <sddl.h>

#include <algorithm>

namespace tallix {

uint64_t FaultyWin32Calls::FailNext(uint64_t n, DWORD code) {
  // With 5 calls made, n = 1 picks call 6, the very next.
  uint64_t call = faults_.calls() + n;
  faults_.Fail(call, static_cast<int>(code));
  return call;
}

bool FaultyWin32Calls::Fails(HostOp op, const std::string& path, DWORD* size) {
  const Fault* fault = faults_.Begin(op, path);
  // A hook run by End may make Win32 calls of its own, so the error code is set only after it.
  faults_.End();
  if (fault == nullptr) return false;
  if (fault->err != 0) {
    ::SetLastError(static_cast<DWORD>(fault->err));
    return true;
  }
  if (size != nullptr)
    *size -= std::min<DWORD>(*size, static_cast<DWORD>(fault->missing));
  return false;
}
bool FaultyWin32Calls::Fails(HostOp op, HANDLE file, DWORD* size) {
  // find adds no entry for a handle that Open did not give out, such as a mutex; that one logs
  // with an empty path.
  auto it = paths_.find(file);
  return Fails(op, it == paths_.end() ? std::string() : it->second, size);
}
bool FaultyWin32Calls::Fails(HostOp op, const wchar_t* path) {
  return Fails(op, Utf8FromWide(path));
}

bool FaultyWin32Calls::EndsWith(const std::string& text, const std::string& end) {
  // An empty suffix would match every path; here it matches none, which leaves the setting off.
  return !end.empty() && text.size() >= end.size() &&
         text.compare(text.size() - end.size(), end.size(), end) == 0;
}

HANDLE FaultyWin32Calls::Open(const wchar_t* path, DWORD access, DWORD share,
                              DWORD disposition, DWORD flags) {
  HostOp op = disposition == OPEN_EXISTING ? HostOp::kOpen : HostOp::kCreate;
  if (Fails(op, path)) return INVALID_HANDLE_VALUE;
  HANDLE file = Win32Calls::Open(path, access, share, disposition, flags);
  if (file != INVALID_HANDLE_VALUE) {
    paths_[file] = Utf8FromWide(path);
    as_itself_[file] = (flags & FILE_FLAG_OPEN_REPARSE_POINT) != 0;
  }
  return file;
}
BOOL FaultyWin32Calls::Read(HANDLE file, void* data, DWORD size, DWORD* done) {
  return !Fails(HostOp::kRead, file, &size) && Win32Calls::Read(file, data, size, done);
}
BOOL FaultyWin32Calls::Write(HANDLE file, const void* data, DWORD size, DWORD* done) {
  return !Fails(HostOp::kWrite, file, &size) && Win32Calls::Write(file, data, size, done);
}
BOOL FaultyWin32Calls::Seek(HANDLE file, uint64_t offset) {
  return !Fails(HostOp::kSeek, file) && Win32Calls::Seek(file, offset);
}
BOOL FaultyWin32Calls::Size(HANDLE file, uint64_t* size) {
  return !Fails(HostOp::kStat, file) && Win32Calls::Size(file, size);
}
BOOL FaultyWin32Calls::Stat(HANDLE file, WinFileInfo* info) {
  if (Fails(HostOp::kStat, file) || !Win32Calls::Stat(file, info)) return FALSE;
  const std::string& path = paths_[file];
  // A handle opened without FILE_FLAG_OPEN_REPARSE_POINT stands for the link's target, so it keeps
  // its real kind.
  if ((EndsWith(path, reparse_suffix) || LinkAt(path) != nullptr) && as_itself_[file])
    info->kind = WinFileInfo::kReparsePoint;
  return TRUE;
}
BOOL FaultyWin32Calls::FinalPath(HANDLE file, std::wstring* path) {
  if (Fails(HostOp::kStat, file) || !Win32Calls::FinalPath(file, path)) return FALSE;
  // Inserted before the last backslash: C:\BOARD\A.DAT becomes C:\BOARD\ELSEWHERE\A.DAT.
  if (EndsWith(paths_[file], elsewhere_suffix))
    path->insert(path->rfind(L'\\'), L"\\ELSEWHERE");
  return TRUE;
}
BOOL FaultyWin32Calls::Flush(HANDLE file) {
  return !Fails(HostOp::kSync, file) && Win32Calls::Flush(file);
}
BOOL FaultyWin32Calls::Move(const wchar_t* from, const wchar_t* to) {
  return !Fails(HostOp::kRename, to) && Win32Calls::Move(from, to);
}
BOOL FaultyWin32Calls::Rename(HANDLE file, const wchar_t* to) {
  return !Fails(HostOp::kRename, to) && Win32Calls::Rename(file, to);
}
BOOL FaultyWin32Calls::Dispose(HANDLE file) {
  return !Fails(HostOp::kRemove, file) && Win32Calls::Dispose(file);
}
BOOL FaultyWin32Calls::Remove(const wchar_t* path) {
  return !Fails(HostOp::kRemove, path) && Win32Calls::Remove(path);
}
BOOL FaultyWin32Calls::Close(HANDLE handle) {
  bool fails = Fails(HostOp::kClose, handle);
  // Comes after Fails, which needs the path for the log, and before the real close, since the host
  // may give the same handle value to a later open.
  paths_.erase(handle);
  as_itself_.erase(handle);
  if (fails) {
    DWORD code = ::GetLastError();
    Win32Calls::Close(handle);  // gone even when the close fails
    ::SetLastError(code);
    return FALSE;
  }
  return Win32Calls::Close(handle);
}
BOOL FaultyWin32Calls::ListDirectory(HANDLE dir, bool restart, void* buffer, DWORD size) {
  // A smaller buffer can spread one listing over several calls.
  if (listing_bytes != 0) size = std::min(size, listing_bytes);
  return !Fails(HostOp::kList, dir) &&
         Win32Calls::ListDirectory(dir, restart, buffer, size);
}
DWORD FaultyWin32Calls::Attributes(const wchar_t* path) {
  return Fails(HostOp::kStat, path) ? INVALID_FILE_ATTRIBUTES
                                    : Win32Calls::Attributes(path);
}
const std::pair<const std::string, std::string>* FaultyWin32Calls::LinkAt(
    const std::string& path) const {
  // The first entry whose key ends the path is taken; the pointer refers into links, which still
  // owns it.
  for (const auto& link : links)
    if (EndsWith(path, link.first)) return &link;
  return nullptr;
}
BOOL FaultyWin32Calls::LinkTarget(HANDLE link, std::wstring* target, bool* relative) {
  if (Fails(HostOp::kStat, link)) return FALSE;
  const auto* at = LinkAt(paths_[link]);
  // For a pretended link, a target with a colon, as in C:\X, counts as absolute and one without,
  // as in ..\X, as relative.
  if (at == nullptr) return Win32Calls::LinkTarget(link, target, relative);
  *target = WideFromUtf8(at->second);
  *relative = at->second.find(':') == std::string::npos;
  return TRUE;
}
BOOL FaultyWin32Calls::Owner(HANDLE file, std::string* sid) {
  if (Fails(HostOp::kStat, file)) return FALSE;
  std::string text = owner;
  const auto* at = LinkAt(paths_[file]);
  // An owner set for the link comes before owned_suffix; a file that neither covers has its real
  // owner.
  if (at != nullptr && link_owners.count(at->first) != 0) {
    text = link_owners.at(at->first);
  } else if (!EndsWith(paths_[file], owned_suffix)) {
    return Win32Calls::Owner(file, sid);
  }
  PSID made = nullptr;
  if (!::ConvertStringSidToSidA(text.c_str(), &made)) return FALSE;
  // The SID's bytes are copied out before LocalFree releases the block that the conversion
  // allocated.
  sid->assign(static_cast<const char*>(made), ::GetLengthSid(made));
  ::LocalFree(made);
  return TRUE;
}
HANDLE FaultyWin32Calls::Mutex(const wchar_t* name) {
  return Fails(HostOp::kLock, name) ? nullptr : Win32Calls::Mutex(name);
}
DWORD FaultyWin32Calls::Wait(HANDLE handle, DWORD milliseconds) {
  return Fails(HostOp::kLock, handle) ? WAIT_FAILED
                                      : Win32Calls::Wait(handle, milliseconds);
}
BOOL FaultyWin32Calls::Release(HANDLE mutex) {
  return !Fails(HostOp::kLock, mutex) && Win32Calls::Release(mutex);
}
void FaultyWin32Calls::Pause(DWORD milliseconds) {
  Fails(HostOp::kPause, std::string());
  ++pauses_;
  now_ms_ += milliseconds;
}
BOOL FaultyWin32Calls::LockShared(HANDLE file) {
  return !Fails(HostOp::kLock, file) && Win32Calls::LockShared(file);
}
BOOL FaultyWin32Calls::Unlock(HANDLE file) {
  return !Fails(HostOp::kLock, file) && Win32Calls::Unlock(file);
}
uint64_t FaultyWin32Calls::Random() {
  // Takes the listed values in order, then the host's. The call isn't numbered, so it shifts no
  // later fault.
  if (next_random_ < randoms.size()) return randoms[next_random_++];
  return Win32Calls::Random();
}

}  // namespace tallix
