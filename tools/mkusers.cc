// tallix-mkusers: writes a synthetic USERS.DAT, the same for the same seed
// and count, for demos, tests and benchmarks.
//
//   tallix-mkusers [--seed N] [--users N] [--set R:FIELD=VALUE]... [--extra-bytes N]
//                  [--force] FILE
//
// Record 1 is the sysop and about one user in twenty is deleted; both carry a
// non-zero ExcludeFlag.  --set overrides one field of record R (from 1) after
// generation; FIELD is name, calls, ulfiles, dlfiles, ulbytes, dlbytes, msgs
// or exclude.  Byte values may be nan, snan, inf, -inf or -0; names take
// \xNN escapes.  --extra-bytes appends a partial record.  An existing FILE
// is left alone unless --force is given: FILE may well be a real board's
// user file.
#include <fcntl.h>
#include <sys/stat.h>
#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "userdata/user_record.h"

namespace {

using tallix::UserRecord;

constexpr const char kUsage[] =
    "usage: tallix-mkusers [--seed N] [--users N] [--set R:FIELD=VALUE]...\n"
    "                      [--extra-bytes N] [--force] FILE\n"
    "       tallix-mkusers --help | --version\n"
    "\n"
    "Writes a synthetic SystemX v1.5 user file (1000-byte records) to FILE,\n"
    "the same for the same seed and user count.  Record 1 is the sysop and\n"
    "about one user in twenty is deleted: both are kept out of the ranking.\n"
    "An existing FILE is left as it was unless --force is given.\n"
    "\n"
    "  --seed N             the seed of the generator (default 1)\n"
    "  --users N            the number of users (default 40)\n"
    "  --set R:FIELD=VALUE  set a field of record R (from 1) after generation;\n"
    "                       FIELD: name calls ulfiles dlfiles ulbytes dlbytes\n"
    "                       msgs exclude; byte values may be nan, snan, inf,\n"
    "                       -inf or -0; names take \\xNN escapes\n"
    "  --extra-bytes N      append N bytes (0 to 999) of a partial record\n"
    "  --force              overwrite FILE if it exists\n"
    "  -h, --help           show this text and exit\n"
    "  --version            show the version and exit\n"
    "\n"
    "Exit status: 0 written, 2 a bad option or value, an existing FILE without\n"
    "--force, or a file that cannot be written.  See tallix-mkusers(1).\n";

// The exit statuses.
constexpr int kExitOk = 0;
constexpr int kExitFailure = 2;

// splitmix64: small, fast and the same on every host.
class Random {
 public:
  explicit Random(uint64_t seed) : state_(seed) {}
  uint64_t Next() {
    uint64_t z = (state_ += 0x9e3779b97f4a7c15ull);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
  }
  uint64_t Below(uint64_t n) { return Next() % n; }

 private:
  uint64_t state_;
};

const char* const kFirst[] = {"Dark",    "Neon",   "Cyber",   "Acid",  "Night", "Razor",
                              "Phantom", "Silent", "Crimson", "Zero",  "Blue",  "Iron",
                              "Lone",    "Wild",   "Toxic",   "Lunar", "Rogue", "Static"};
const char* const kSecond[] = {"Rider",  "Byte",   "Wolf",    "Ghost", "Blade",
                               "Hacker", "Knight", "Viper",   "Storm", "Raven",
                               "Wizard", "Pilot",  "Spectre", "Cobra", "Surfer",
                               "Dragon", "Echo",   "Falcon"};

// Handles are unique: the first 324 users get every pairing of the two
// word lists once, in an order that depends on the seed; later ones add
// their number.
std::string CallerHandle(uint64_t index, uint64_t offset) {
  constexpr uint64_t kPairs = std::size(kFirst) * std::size(kSecond);
  uint64_t pair = (index * 97 + offset) % kPairs;  // 97 is prime to 324: a bijection
  std::string name = kFirst[pair / std::size(kSecond)];
  name += ' ';
  name += kSecond[pair % std::size(kSecond)];
  if (index > kPairs) name += ' ' + std::to_string(index);
  return name;
}

// Byte counts spread over many sizes: most users moved megabytes, a few
// hundreds of them, some nothing at all; always under 10^9, so that a count
// fits its column.  Whole-number arithmetic, the same on every host.
double ByteCount(Random& random) {
  if (random.Below(10) == 0) return 0;
  uint64_t shift = random.Below(17);
  uint64_t bytes = (1000 + random.Below(9000)) << shift | random.Below(1ull << shift);
  return static_cast<double>(bytes);
}

UserRecord MakeUser(Random& random, uint64_t index, uint64_t name_offset) {
  UserRecord record;
  for (size_t i = UserRecord::kMessagesPosted + 4; i < tallix::kRecordSize; ++i)
    record.bytes[i] = static_cast<unsigned char>(random.Next());  // settings, notes...
  bool sysop = index == 1;
  bool deleted = !sysop && random.Below(20) == 0;
  record.SetName(sysop ? "Sysop" : CallerHandle(index, name_offset));
  record.SetInt32At(UserRecord::kCalls,
                    static_cast<int32_t>(1 + random.Below(sysop ? 9000 : 900)));
  record.SetInt32At(UserRecord::kUploadedFiles, static_cast<int32_t>(random.Below(400)));
  record.SetInt32At(UserRecord::kDownloadedFiles,
                    static_cast<int32_t>(random.Below(1200)));
  record.SetDoubleAt(UserRecord::kUploadedBytes, ByteCount(random));
  record.SetDoubleAt(UserRecord::kDownloadedBytes, ByteCount(random));
  record.SetInt32At(UserRecord::kMessagesPosted, static_cast<int32_t>(random.Below(700)));
  record.bytes[UserRecord::kExcludeFlag] = sysop ? 1 : deleted ? 255 : 0;
  return record;
}

bool ParseWhole(const char* text, long long* value) {
  char* end;
  errno = 0;
  *value = std::strtoll(text, &end, 0);
  return errno == 0 && end != text && *end == '\0';
}

bool ParseBytes(const std::string& text, double* value) {
  if (text == "nan") {
    *value = std::numeric_limits<double>::quiet_NaN();
  } else if (text == "snan") {
    *value = std::numeric_limits<double>::signaling_NaN();
  } else {
    char* end;
    *value = std::strtod(text.c_str(), &end);  // takes inf, -inf and -0 as well
    return end != text.c_str() && *end == '\0';
  }
  return true;
}

std::string Unescape(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 3 < text.size() && text[i + 1] == 'x') {
      out += static_cast<char>(std::strtol(text.substr(i + 2, 2).c_str(), nullptr, 16));
      i += 3;
    } else {
      out += text[i];
    }
  }
  return out;
}

struct Set {
  long long index;  // record, from 1
  std::string field;
  std::string value;
};

bool ParseSet(const std::string& spec, Set* set) {
  size_t colon = spec.find(':'), equals = spec.find('=');
  if (colon == std::string::npos || equals == std::string::npos || equals < colon)
    return false;
  set->field = spec.substr(colon + 1, equals - colon - 1);
  set->value = spec.substr(equals + 1);
  return ParseWhole(spec.substr(0, colon).c_str(), &set->index) && set->index >= 1;
}

// Applies one --set to its record; false when the value does not parse.
bool Apply(const Set& set, UserRecord* record) {
  if (set.field == "name") {
    record->SetName(Unescape(set.value));
    return true;
  }
  if (set.field == "ulbytes" || set.field == "dlbytes") {
    double bytes;
    if (!ParseBytes(set.value, &bytes)) return false;
    record->SetDoubleAt(set.field == "ulbytes" ? UserRecord::kUploadedBytes
                                               : UserRecord::kDownloadedBytes,
                        bytes);
    return true;
  }
  long long whole;
  if (!ParseWhole(set.value.c_str(), &whole)) return false;
  if (set.field == "exclude") {
    record->bytes[UserRecord::kExcludeFlag] = static_cast<unsigned char>(whole);
    return true;
  }
  static const struct {
    const char* name;
    size_t offset;
  } kWholeFields[] = {{"calls", UserRecord::kCalls},
                      {"ulfiles", UserRecord::kUploadedFiles},
                      {"dlfiles", UserRecord::kDownloadedFiles},
                      {"msgs", UserRecord::kMessagesPosted}};
  for (const auto& f : kWholeFields) {
    if (set.field == f.name) {
      record->SetInt32At(f.offset, static_cast<int32_t>(whole));
      return true;
    }
  }
  return false;
}

int Fail(const std::string& message) {
  std::fprintf(stderr, "tallix-mkusers: %s\n", message.c_str());
  return kExitFailure;
}

struct Options {
  long long seed = 1, users = 40, extra = 0;
  std::vector<Set> sets;
  const char* path = nullptr;
  bool force = false;
};

// Reads the command line into `options`: -1 to go on, else the exit status.
int ParseOptions(int argc, char** argv, Options* options) {
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    bool has_value = i + 1 < argc;
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      return kExitOk;
    } else if (arg == "--version") {
      std::fputs("tallix-mkusers " TALLIX_VERSION "\n", stdout);
      return kExitOk;
    } else if (arg == "--force") {
      options->force = true;
    } else if (arg == "--seed" && has_value) {
      if (!ParseWhole(argv[++i], &options->seed)) return Fail("bad seed");
    } else if (arg == "--users" && has_value) {
      if (!ParseWhole(argv[++i], &options->users) || options->users < 0)
        return Fail("bad user count");
    } else if (arg == "--extra-bytes" && has_value) {
      if (!ParseWhole(argv[++i], &options->extra) || options->extra < 0 ||
          options->extra >= 1000)
        return Fail("extra bytes must be 0 to 999");
    } else if (arg == "--set" && has_value) {
      Set set;
      if (!ParseSet(argv[++i], &set)) return Fail(std::string("bad --set ") + argv[i]);
      options->sets.push_back(set);
    } else if (arg.size() > 1 && arg[0] == '-') {
      std::fprintf(stderr, "tallix-mkusers: unknown option %s\n", arg.c_str());
      std::fputs(kUsage, stderr);
      return kExitFailure;
    } else if (options->path == nullptr) {
      options->path = argv[i];
    } else {
      return Fail("more than one FILE");
    }
  }
  if (options->path == nullptr) {
    std::fputs(kUsage, stderr);
    return kExitFailure;
  }
  for (const Set& set : options->sets) {
    if (set.index > options->users)
      return Fail("--set names record " + std::to_string(set.index) + " of " +
                  std::to_string(options->users));
  }
  return -1;
}

// Opens FILE to be written from its start: a new file, or with `force` an
// existing one emptied.  nullptr with errno set when it cannot be, EEXIST for
// a file that is there without `force`.  No window between the test and the
// create: another program cannot slip a file in.
std::FILE* OpenBoardFile(const char* path, bool force) {
#ifdef _WIN32
  int flags = _O_WRONLY | _O_CREAT | _O_BINARY | (force ? _O_TRUNC : _O_EXCL);
  int fd = ::_open(path, flags, _S_IREAD | _S_IWRITE);
  std::FILE* file = fd < 0 ? nullptr : ::_fdopen(fd, "wb");
  if (fd >= 0 && file == nullptr) ::_close(fd);
#else
  int flags = O_WRONLY | O_CREAT | (force ? O_TRUNC : O_EXCL);
  int fd = ::open(path, flags, 0666);
  std::FILE* file = fd < 0 ? nullptr : ::fdopen(fd, "wb");
  if (fd >= 0 && file == nullptr) ::close(fd);
#endif
  return file;
}

// Writes the board, one record at a time, so that a board of a million
// users costs no memory.
int WriteBoard(const Options& options) {
  Random random(static_cast<uint64_t>(options.seed));
  uint64_t name_offset = random.Next();
  std::FILE* file = OpenBoardFile(options.path, options.force);
  if (file == nullptr && errno == EEXIST)
    return Fail(std::string(options.path) +
                " exists and is left as it was; give --force to overwrite it");
  if (file == nullptr)
    return Fail(std::string(options.path) + ": " + std::strerror(errno));
  bool ok = true;
  for (long long i = 1; i <= options.users && ok; ++i) {
    UserRecord record = MakeUser(random, static_cast<uint64_t>(i), name_offset);
    for (const Set& set : options.sets) {
      if (set.index == i && !Apply(set, &record)) {
        std::fclose(file);
        return Fail("bad value in --set " + std::to_string(i) + ":" + set.field);
      }
    }
    ok = std::fwrite(record.bytes.data(), 1, record.bytes.size(), file) ==
         record.bytes.size();
  }
  if (options.extra > 0) {
    UserRecord partial =
        MakeUser(random, static_cast<uint64_t>(options.users) + 1, name_offset);
    size_t extra = static_cast<size_t>(options.extra);
    ok = ok && std::fwrite(partial.bytes.data(), 1, extra, file) == extra;
  }
  if (std::fclose(file) != 0) ok = false;
  if (!ok) return Fail(std::string(options.path) + ": write failed");
  return kExitOk;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  int status = ParseOptions(argc, argv, &options);
  return status >= 0 ? status : WriteBoard(options);
}
