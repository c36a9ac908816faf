// Names of files: the parts of a path, names compared as DOS compares them,
// and the names of the temporary files a run makes beside the bulletin while
// it writes the new one.  They are 8.3 names, so that the board's DOS side sees
// ordinary files, and they say what they are to a sysop who finds one:
//
//   TemporaryName(0x2a) -> "~TLX002A.TMP"
//
// A run killed before it could clean up leaves one behind; the next run
// removes every entry whose name has this form, in any case.
#ifndef TALLIX_PLATFORM_NAMES_H_
#define TALLIX_PLATFORM_NAMES_H_

#include <cstdint>
#include <string>
#include <string_view>

namespace tallix {

// "~TLX", the low 16 bits of `n` as four upper-case hexadecimal digits, ".TMP".
std::string TemporaryName(uint32_t n);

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
