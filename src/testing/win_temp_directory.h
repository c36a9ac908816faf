// For tests: a fresh directory under the user's temporary directory, and
// files written and read there by the system's own calls, as the Windows
// layer's tests and the contract test's Windows host use them.
#ifndef TALLIX_TESTING_WIN_TEMP_DIRECTORY_H_
#define TALLIX_TESTING_WIN_TEMP_DIRECTORY_H_

#include <gtest/gtest.h>
#include <windows.h>

#include <set>
#include <string>

#include "platform/win_file_system.h"

namespace tallix {

// A fresh directory under the user's temporary directory, removed with all
// it holds (read-only files too).
class WinTempDirectory {
 public:
  WinTempDirectory() {
    static int made = 0;
    wchar_t temp[MAX_PATH + 1];
    DWORD length = ::GetTempPathW(MAX_PATH + 1, temp);
    if (length == 0 || length > MAX_PATH) return;
    // Process numbers come back soon on some hosts: a name that is taken
    // is passed over.
    for (int attempt = 0; attempt < 100 && path_.empty(); ++attempt) {
      std::wstring path = std::wstring(temp) + L"tallix-test-" +
                          std::to_wstring(::GetCurrentProcessId()) + L"-" +
                          std::to_wstring(++made);
      if (::CreateDirectoryW(path.c_str(), nullptr)) path_ = Utf8FromWide(path);
    }
  }
  ~WinTempDirectory() {
    if (!path_.empty()) RemoveTree(WideFromUtf8(path_));
  }
  WinTempDirectory(const WinTempDirectory&) = delete;
  WinTempDirectory& operator=(const WinTempDirectory&) = delete;

  bool ok() const { return !path_.empty(); }
  const std::string& path() const { return path_; }
  std::string Path(const std::string& name) const { return path_ + "\\" + name; }

  static void RemoveTree(const std::wstring& path) {
    WIN32_FIND_DATAW found;
    HANDLE search = ::FindFirstFileW((path + L"\\*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
      do {
        std::wstring name = found.cFileName;
        if (name == L"." || name == L"..") continue;
        std::wstring child = path + L"\\" + name;
        ::SetFileAttributesW(child.c_str(), FILE_ATTRIBUTE_NORMAL);
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
          RemoveTree(child);
        else
          ::DeleteFileW(child.c_str());
      } while (::FindNextFileW(search, &found));
      ::FindClose(search);
    }
    ::RemoveDirectoryW(path.c_str());
  }

 private:
  std::string path_;
};

// Writes a new file at `path` (in place of one that was there) with `bytes`.
inline void WriteFileAt(const std::string& path, const std::string& bytes) {
  HANDLE file = ::CreateFileW(WideFromUtf8(path).c_str(), GENERIC_WRITE, 0, nullptr,
                              CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE) << path << ": error " << ::GetLastError();
  DWORD put = 0;
  EXPECT_TRUE(
      ::WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &put, nullptr));
  EXPECT_EQ(put, bytes.size());
  ::CloseHandle(file);
}

// The file's bytes, or "<none>" when it cannot be read.
inline std::string ReadFileAt(const std::string& path) {
  HANDLE file = ::CreateFileW(WideFromUtf8(path).c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return "<none>";
  std::string bytes;
  char buffer[4096];
  DWORD got = 0;
  while (::ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0)
    bytes.append(buffer, got);
  ::CloseHandle(file);
  return bytes;
}

// The names in the directory, in their own case, without "." and "..".
inline std::set<std::string> Names(const std::string& dir) {
  std::set<std::string> names;
  WIN32_FIND_DATAW found;
  HANDLE search = ::FindFirstFileW(WideFromUtf8(dir + "\\*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return names;
  do {
    std::string name = Utf8FromWide(found.cFileName);
    if (name != "." && name != "..") names.insert(name);
  } while (::FindNextFileW(search, &found));
  ::FindClose(search);
  return names;
}

}  // namespace tallix

#endif  // TALLIX_TESTING_WIN_TEMP_DIRECTORY_H_
