// Whether a POSIX terminal wants UTF-8, by the locale its user set: the
// first of LC_ALL, LC_CTYPE and LANG that is set and not empty decides, as
// it does for every program (an unset locale is the C locale: bytes as they
// are).  The names are read as given, so a terminal in UTF-8 is known even
// where the locale itself is not installed.
#ifndef TALLIX_PLATFORM_TERMINAL_LOCALE_H_
#define TALLIX_PLATFORM_TERMINAL_LOCALE_H_

namespace tallix {

// Each of the three may be null (not set).
bool LocaleTakesUtf8(const char* lc_all, const char* lc_ctype, const char* lang);

}  // namespace tallix

#endif  // TALLIX_PLATFORM_TERMINAL_LOCALE_H_
