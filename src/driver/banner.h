// The first line of every transcript, and of `tallix --version`, byte for
// byte, with the space at its end.
#ifndef TALLIX_DRIVER_BANNER_H_
#define TALLIX_DRIVER_BANNER_H_

#include <string_view>

namespace tallix {

inline constexpr std::string_view kBanner =
    "Tallix Top Ul/Dl v1.0 for SX v1.5  Coded By Morvain/Nimbrel ";

}  // namespace tallix

#endif  // TALLIX_DRIVER_BANNER_H_
