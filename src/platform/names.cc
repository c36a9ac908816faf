#include "platform/names.h"

namespace tallix {
namespace {

constexpr std::string_view kPrefix = "~TLX";
constexpr std::string_view kSuffix = ".TMP";

char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }

bool IsHexDigit(char c) {
  c = Upper(c);
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
}

}  // namespace

std::string TemporaryName(uint32_t n) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string name(kPrefix);
  for (int shift = 12; shift >= 0; shift -= 4) name += kDigits[(n >> shift) & 0xf];
  name += kSuffix;
  return name;
}

bool IsTemporaryName(std::string_view name) {
  if (name.size() != kPrefix.size() + 4 + kSuffix.size()) return false;
  if (!SameIgnoringCase(name.substr(0, kPrefix.size()), kPrefix)) return false;
  if (!SameIgnoringCase(name.substr(kPrefix.size() + 4), kSuffix)) return false;
  for (char c : name.substr(kPrefix.size(), 4))
    if (!IsHexDigit(c)) return false;
  return true;
}

std::string DirectoryOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string BaseOf(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool SameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (Upper(a[i]) != Upper(b[i])) return false;
  return true;
}

}  // namespace tallix
