#include "driver/status_words.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>

#include "platform/error.h"
#include "platform/host_error.h"
#ifdef _WIN32
#include "platform/win_host_error.h"
#endif

namespace tallix {
namespace {

// Every number that a host's open, or any other operation of a run, can
// give: the open check's and the report's.
std::set<int> NumbersOfTheHost(HostOp op) {
  std::set<int> numbers;
  for (int err = 1; err < 4096; ++err)
    numbers.insert(DosErrorFromErrno(err, op).number());
#ifdef _WIN32
  for (uint32_t code = 1; code < 20000; ++code)
    numbers.insert(DosErrorFromWin32(code, op).number());
#endif
  return numbers;
}

TEST(StatusWordsTest, EveryNumberOfAFailedOpenSaysWhatToDo) {
  std::set<int> numbers = NumbersOfTheHost(HostOp::kOpen);
  ASSERT_TRUE(numbers.count(kFileNotFound.number()) &&
              numbers.count(kAccessDenied.number()));
  for (int number : numbers) {
    const StatusWords* words = FindStatus(number, /*reported=*/false);
    ASSERT_NE(words, nullptr) << number;
    EXPECT_NE(std::string(words->advice), "") << number;
  }
}

TEST(StatusWordsTest, EveryNumberOfAReportSaysWhatToDo) {
  std::set<int> numbers;
  for (int op = 0; op <= static_cast<int>(HostOp::kSwitch); ++op)
    for (int number : NumbersOfTheHost(static_cast<HostOp>(op))) numbers.insert(number);
  for (DosError number : {kReadShort, kWriteShort, kFloatOverflow, kFloatInvalid})
    numbers.insert(number.number());
  for (int number : numbers) {
    const StatusWords* words = FindStatus(number, /*reported=*/true);
    ASSERT_NE(words, nullptr) << number;
    EXPECT_NE(std::string(words->advice), "") << number;
  }
}

TEST(StatusWordsTest, TheLineFillsInTheFigures) {
  const StatusWords* full = FindStatus(kWriteShort.number(), true);
  ASSERT_NE(full, nullptr);
  EXPECT_EQ(
      FailureLine(*full, "D/TOP.TMP", "D/", "33 kB more",
                  "464 kB are free there, and a run needs about 497 kB in all"),
      "tallix: status 101, the disk is full (D/TOP.TMP). Free 33 kB more in D/ and run "
      "it again: 464 kB are free there, and a run needs about 497 kB in all.");
  // The open check and a report read differently for the same number.
  EXPECT_NE(std::string(FindStatus(2, false)->meaning), FindStatus(2, true)->meaning);
  // Success and an interruption have nothing to do.
  EXPECT_EQ(FailureLine(*FindStatus(0, false), "", "D/", ""), "");
  EXPECT_EQ(FailureLine(*FindStatus(kInterrupted.number(), true), "", "D/", ""), "");
  EXPECT_EQ(FindStatus(99, true), nullptr);
}

}  // namespace
}  // namespace tallix
