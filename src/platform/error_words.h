// What a failed open means, in words for the sysop: the one table from an
// error number (error.h) to the cause that the console shows when USERS.DAT
// cannot be opened.
#ifndef TALLIX_PLATFORM_ERROR_WORDS_H_
#define TALLIX_PLATFORM_ERROR_WORDS_H_

#include <string>

#include "platform/error.h"

namespace tallix {

// The cause of a failed open with error number `number`, such as "no such
// directory".  Every number that an open of the host layers gives has its
// words; any other is shown as "error N".
std::string OpenFailureWords(DosError number);

}  // namespace tallix

#endif  // TALLIX_PLATFORM_ERROR_WORDS_H_
