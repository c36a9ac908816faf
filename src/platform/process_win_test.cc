// The process on Windows: what PrepareProcess does to the standard handles.
#include <gtest/gtest.h>
#include <windows.h>

#include "platform/process.h"

namespace tallix {
namespace {

TEST(ProcessWinTest, AClosedStandardHandleGetsTheNullDevice) {
  // Standard input: the test's own output goes through the other two.
  HANDLE saved = ::GetStdHandle(STD_INPUT_HANDLE);
  ASSERT_TRUE(::SetStdHandle(STD_INPUT_HANDLE, nullptr));
  PrepareProcess();
  HANDLE given = ::GetStdHandle(STD_INPUT_HANDLE);
  EXPECT_NE(given, nullptr);
  EXPECT_NE(given, INVALID_HANDLE_VALUE);
  EXPECT_EQ(::GetFileType(given), static_cast<DWORD>(FILE_TYPE_CHAR));  // NUL
  char byte;
  DWORD got = 1;
  EXPECT_TRUE(::ReadFile(given, &byte, 1, &got, nullptr));
  EXPECT_EQ(got, 0u);  // at its end at once
  ::SetStdHandle(STD_INPUT_HANDLE, saved);
  if (given != saved) ::CloseHandle(given);
}

TEST(ProcessWinTest, DosPathSeparators) {
  EXPECT_EQ(PathSeparators(), "\\/");  // the first is the one appended
}

}  // namespace
}  // namespace tallix
