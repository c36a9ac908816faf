// Names of files: the parts of a path, names compared as DOS compares them,
// and the names of the temporary files a run makes beside the bulletin while
// it writes the new one.  They are 8.3 names, so that the board's DOS side sees
// ordinary files, and they say what they are to a sysop who finds one:
//
//   TemporaryName(42) -> "~0000016.TLX"
//
// Seven characters of 36 make 78 billion names, more than any file system
// holds entries: a run draws them at random (host_policy.h), so no one
// can take them all, nor guess which one a run will use.  A run killed
// before it could clean up leaves one behind; the next run removes every
// regular file whose name has this form, in any case.
#ifndef TALLIX_PLATFORM_NAMES_H_
#define TALLIX_PLATFORM_NAMES_H_

#include <cstdint>
#include <string>
#include <string_view>

namespace tallix {

// How many names TemporaryName gives: 36 to the 7th.
inline constexpr uint64_t kTemporaryNames = 78364164096;

// "~", `n` modulo kTemporaryNames as seven digits of base 36 (0-9, A-Z, most
// significant first), ".TLX".
std::string TemporaryName(uint64_t n);

// Whether `name` has the form TemporaryName gives, in any case.
bool IsTemporaryName(std::string_view name);

// Whether two names are the same but for the case of ASCII letters.
bool SameIgnoringCase(std::string_view a, std::string_view b);

// The directory of a path and its last name, split at the last "/":
//
//   DirectoryOf("DATA/USERS.DAT") -> "DATA"   BaseOf(...) -> "USERS.DAT"
//   DirectoryOf("USERS.DAT") -> "."           DirectoryOf("/USERS.DAT") -> "/"
std::string DirectoryOf(const std::string& path);
std::string BaseOf(const std::string& path);

}  // namespace tallix

#endif  // TALLIX_PLATFORM_NAMES_H_
