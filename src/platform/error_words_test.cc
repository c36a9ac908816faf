/*
 * Checks the wording of failed opens from three sides: sample numbers against their exact text,
 * the numbers that the host mappings give for an open against the bare "error N" fallback, and the
 * numbers 1 to 255 for wording used twice. The second check draws its numbers from the mappings
 * themselves, so a mapping that starts giving a number without words fails here.
 */
#include "platform/error_words.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>

#include "platform/error.h"
#include "platform/host_error.h"
#ifdef _WIN32
#include "platform/win_host_error.h"
#endif

namespace tallix {
namespace {

TEST(OpenFailureWordsTest, TheCauses) {
  const struct {
    DosError number;
    const char* words;
  } kCases[] = {
      {kFileNotFound, "no such file (or not a regular file)"},
      {kPathNotFound, "no such directory"},
      {kTooManyOpenFiles, "too many open files"},
      {kAccessDenied,
       "read-only or permission denied: tallix must be able to read and write it, as the "
       "board does"},
      {kWriteProtected, "write-protected: the file system is read-only"},
      {kDriveNotReady, "drive not ready: the device or its medium is gone"},
      {kReadFault, "read fault: an input/output error"},
      {kGeneralFailure, "general failure of the host"},
      {DosError::FromNumber(99), "error 99"},
  };
  for (const auto& c : kCases) EXPECT_EQ(OpenFailureWords(c.number), c.words) << c.number;
}

// Whatever a host's open fails with, the sysop reads a cause, not a number.
std::set<int> NumbersOfFailedOpens() {
  std::set<int> numbers;
  // Many host errors map to one number; the set keeps each once.
  for (int err = 1; err < 4096; ++err)
    numbers.insert(DosErrorFromErrno(err, HostOp::kOpen).number());
#ifdef _WIN32
  for (uint32_t code = 1; code < 20000; ++code)
    numbers.insert(DosErrorFromWin32(code, HostOp::kOpen).number());
#endif
  return numbers;
}

TEST(OpenFailureWordsTest, EveryNumberOfAFailedOpenHasWords) {
  std::set<int> numbers = NumbersOfFailedOpens();
  // Keeps the loop below from passing on an empty set.
  EXPECT_TRUE(numbers.count(kFileNotFound.number()) &&
              numbers.count(kAccessDenied.number()));
  for (int number : numbers) {
    EXPECT_NE(OpenFailureWords(DosError::FromNumber(number)),
              "error " + std::to_string(number))
        << number;
  }
}

// No two causes read the same.
TEST(OpenFailureWordsTest, CausesAreTold) {
  std::set<std::string> seen;
  for (int number = 1; number < 256; ++number) {
    std::string words = OpenFailureWords(DosError::FromNumber(number));
    // Only a prefix counts as the fallback: "read fault: an input/output error" stays in.
    if (words.rfind("error ", 0) == 0) continue;
    EXPECT_TRUE(seen.insert(words).second) << number << ": " << words;
  }
  // One per entry of kOpenFailures, so a new entry there must raise this count.
  EXPECT_EQ(seen.size(), 19u);
}

}  // namespace
}  // namespace tallix
