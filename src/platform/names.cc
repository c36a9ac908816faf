/*
 * Splits paths at the last "/", compares names with only ASCII letters folded, and makes and
 * recognizes temporary names. TemporaryName and IsTemporaryName must keep to one form: change the
 * prefix, the digit count or the suffix in one alone, and names made here are no longer
 * recognized.
 */
#include "platform/names.h"

namespace tallix {
namespace {

constexpr char kDigits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
constexpr int kTemporaryDigits = 7;

char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }

bool IsDigitOf(char c, int base) {
  c = Upper(c);
  // A character that is neither digit nor letter gets the value `base`, so it fails the test
  // below.
  int value = c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'Z' ? c - 'A' + 10 : base;
  return value < base;
}

// Whether `name` is `prefix`, `count` digits of `base` and `suffix`, in any case.
bool HasForm(std::string_view name, std::string_view prefix, int count, int base,
             std::string_view suffix) {
  size_t digits = static_cast<size_t>(count);
  // The exact length comes first: with it, no substr below can start past the end and throw.
  if (name.size() != prefix.size() + digits + suffix.size()) return false;
  if (!SameIgnoringCase(name.substr(0, prefix.size()), prefix)) return false;
  if (!SameIgnoringCase(name.substr(prefix.size() + digits), suffix)) return false;
  for (char c : name.substr(prefix.size(), digits))
    if (!IsDigitOf(c, base)) return false;
  return true;
}

}  // namespace

std::string TemporaryName(uint64_t n) {
  std::string name = "~0000000.TLX";
  n %= kTemporaryNames;
  // Fills places 7 down to 1, lowest digit first, leaving "~" and ".TLX" alone.
  for (int i = kTemporaryDigits; i >= 1; --i, n /= 36) name[i] = kDigits[n % 36];
  return name;
}

bool IsTemporaryName(std::string_view name) {
  return HasForm(name, "~", kTemporaryDigits, 36, ".TLX");
}

std::string DirectoryOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  // Without this case a file in the root would give an empty directory.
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
