// What the run relies on of a file system, held alike against every host
// layer and against the memory file system that most run tests use, so that
// what those tests show of the run holds on the hosts too.
#include <gtest/gtest.h>

#include <string>
#include <type_traits>
#include <vector>

#include "platform/error.h"
#include "platform/file_system.h"
#include "platform/names.h"
#include "testing/file_system_hosts.h"

namespace tallix {
namespace {

template <typename Layer>
class FileSystemContract : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(host_.Open(), kOk); }

  FileSystem& fs() { return host_.fs(); }

  // Reads up to 64 bytes from the position of an open handle.
  std::string ReadFrom(Handle handle) {
    char buffer[64];
    size_t done = 0;
    EXPECT_EQ(fs().Read(handle, buffer, sizeof buffer, &done), kOk);
    return std::string(buffer, done);
  }
  // Opens, reads, closes; the number of the open, and what was read.
  DosError OpenAndRead(const std::string& name, Links links, std::string* bytes) {
    Handle handle;
    DosError number = fs().OpenExisting(name, links, &handle);
    if (number != kOk) return number;
    *bytes = ReadFrom(handle);
    EXPECT_EQ(fs().Close(handle), kOk);
    return kOk;
  }
  std::string Contents(const std::string& name) {
    std::string bytes = "<refused>";
    (void)OpenAndRead(name, Links::kRefuse, &bytes);
    return bytes;
  }
  void WriteAll(Handle handle, const std::string& bytes) {
    size_t done = 0;
    EXPECT_EQ(fs().Write(handle, bytes.data(), bytes.size(), &done), kOk);
    EXPECT_EQ(done, bytes.size());
  }
  DosError CreateWith(const std::string& name, const std::string& bytes) {
    Handle handle;
    DosError number = fs().Create(name, nullptr, &handle);
    if (number != kOk) return number;
    WriteAll(handle, bytes);
    return fs().Close(handle);
  }
  DosError Replace(const std::string& name, const std::string& bytes) {
    Handle handle;
    DosError number = fs().CreateReplacement(name, &handle);
    if (number != kOk) return number;
    WriteAll(handle, bytes);
    return fs().CommitReplacement(handle);
  }
  FileStamp StampOf(Handle handle) {
    FileStamp stamp;
    EXPECT_EQ(fs().Stamp(handle, &stamp), kOk);
    return stamp;
  }
  // The names of the directory that are temporaries of a replacement.
  std::vector<std::string> Temporaries() const {
    std::vector<std::string> found;
    for (const std::string& name : host_.Names())
      if (IsTemporaryName(name)) found.push_back(name);
    return found;
  }

  Layer host_;
};

// One type per host that a build runs on; a host layer joins by its type.
#ifdef _WIN32
using Hosts = ::testing::Types<MemoryHost, WinHost>;
#else
using Hosts = ::testing::Types<MemoryHost, PosixHost>;
#endif

class HostNames {
 public:
  template <typename T>
  static std::string GetName(int) {
    if (std::is_same_v<T, MemoryHost>) return "Memory";
#ifdef _WIN32
    if (std::is_same_v<T, WinHost>) return "Win";
#else
    if (std::is_same_v<T, PosixHost>) return "Posix";
#endif
    return "Other";
  }
};

TYPED_TEST_SUITE(FileSystemContract, Hosts, HostNames);

// Boards copied from DOS media carry names in lower case: the run finds
// them, and what it writes keeps the name's case.
TYPED_TEST(FileSystemContract, NamesAreFoundInAnyCase) {
  auto& host = this->host_;
  host.Put("users.dat", "lower");
  EXPECT_EQ(this->Contents("USERS.DAT"), "lower");

  host.Put("top.tmp", "yesterday's scratch");
  Handle old;
  ASSERT_EQ(this->fs().OpenExisting("TOP.TMP", Links::kRefuse, &old), kOk);
  ASSERT_EQ(this->CreateWith("TOP.TMP", "scratch"), kOk);
  EXPECT_EQ(host.Bytes("top.tmp"), "scratch");
  EXPECT_EQ(this->ReadFrom(old), "yesterday's scratch");  // made anew
  EXPECT_EQ(this->fs().Close(old), kOk);

  host.Put("nmb-tlix.ans", "yesterday");
  ASSERT_EQ(this->Replace("NMB-TLIX.ANS", "today"), kOk);
  EXPECT_EQ(host.Bytes("nmb-tlix.ans"), "today");

  ASSERT_EQ(this->CreateWith("NEW.ANS", "new"), kOk);  // a new name: upper case

  EXPECT_EQ(this->fs().Remove("TOP.TMP"), kOk);
  EXPECT_EQ(host.Names(),
            (std::vector<std::string>{"NEW.ANS", "nmb-tlix.ans", "users.dat"}));
  Handle none;
  EXPECT_EQ(this->fs().OpenExisting("TOP.TMP", Links::kRefuse, &none), kFileNotFound);
  EXPECT_EQ(this->fs().Remove("TOP.TMP"), kFileNotFound);
}

// Where a directory holds a name in more than one case, the exact one wins,
// else the smallest, whatever the order of the directory.
TYPED_TEST(FileSystemContract, OfSeveralCasesTheExactThenTheSmallestWins) {
  auto& host = this->host_;
  if (!TypeParam::kTwoCasesOfAName) GTEST_SKIP() << "one case of a name only";
  host.Put("users.dat", "lower");
  host.Put("USERS.DAT", "exact");
  EXPECT_EQ(this->Contents("USERS.DAT"), "exact");
  host.Put("top.tmp", "lower");
  host.Put("Top.tmp", "capital");
  EXPECT_EQ(this->Contents("TOP.TMP"), "capital");
  ASSERT_EQ(this->CreateWith("TOP.TMP", "scratch"), kOk);
  EXPECT_EQ(host.Bytes("Top.tmp"), "scratch");
  EXPECT_EQ(host.Bytes("top.tmp"), "lower");
  EXPECT_EQ(host.What("TOP.TMP"), "nothing");
}

// A board user who may write the directory puts links at the names the run
// writes: nothing is written through one, and each is left as it is.  The
// user file is the board's own: a link to it is followed where asked.
TYPED_TEST(FileSystemContract, LinksAreRefusedWhereTheRunWrites) {
  auto& host = this->host_;
  host.Put("OUTSIDE", "not the board's");
  for (const std::string name : {"TOP.TMP", "top.tmp", "NMB-TLIX.ANS", "nmb-tlix.ans"}) {
    SCOPED_TRACE(name);
    if (!host.PutLink(name, "OUTSIDE")) GTEST_SKIP() << "no symbolic links";
    const std::string upper = name[0] == 't'   ? "TOP.TMP"
                              : name[0] == 'n' ? "NMB-TLIX.ANS"
                                               : name;
    Handle handle;
    EXPECT_EQ(this->fs().Create(upper, nullptr, &handle), kAccessDenied);
    EXPECT_EQ(this->fs().CreateReplacement(upper, &handle), kAccessDenied);
    EXPECT_EQ(this->fs().OpenExisting(upper, Links::kRefuse, &handle), kAccessDenied);
    EXPECT_EQ(host.What(name), "link");
    EXPECT_EQ(host.Bytes("OUTSIDE"), "not the board's");
    EXPECT_EQ(this->Temporaries(), std::vector<std::string>{});
    EXPECT_EQ(this->fs().Remove(upper), kOk);  // the link, never its target
    EXPECT_EQ(host.What(name), "nothing");
    EXPECT_EQ(host.Bytes("OUTSIDE"), "not the board's");
  }
  ASSERT_TRUE(host.PutLink("USERS.DAT", "OUTSIDE"));
  std::string bytes;
  EXPECT_EQ(this->OpenAndRead("USERS.DAT", Links::kFollow, &bytes), kOk);
  EXPECT_EQ(bytes, "not the board's");
  EXPECT_EQ(this->OpenAndRead("USERS.DAT", Links::kRefuse, &bytes), kAccessDenied);
}

// A board user may give a file of the board a second name where the run
// writes (a hard link): the run makes its files anew or replaces them,
// never writes through one, and the other name keeps its bytes.
TYPED_TEST(FileSystemContract, AFileWithAnotherNameIsNeverWrittenThrough) {
  auto& host = this->host_;
  host.Put("USERS.DAT", "the board's users");
  if (!host.PutHardLink("TOP.TMP", "USERS.DAT")) GTEST_SKIP() << "no hard links";
  ASSERT_TRUE(host.PutHardLink("NMB-TLIX.ANS", "USERS.DAT"));
  ASSERT_EQ(this->CreateWith("TOP.TMP", "scratch"), kOk);
  ASSERT_EQ(this->Replace("NMB-TLIX.ANS", "bulletin"), kOk);
  EXPECT_EQ(host.Bytes("TOP.TMP"), "scratch");
  EXPECT_EQ(host.Bytes("NMB-TLIX.ANS"), "bulletin");
  EXPECT_EQ(host.Bytes("USERS.DAT"), "the board's users");
}

// A read-only file is refused with 5, as DOS refuses to open it for
// writing; what is not a regular file is missing to an open and refused by
// the writes.  Each is left as it is.
TYPED_TEST(FileSystemContract, ReadOnlyFilesAndOtherEntriesAreRefusedAndKept) {
  auto& host = this->host_;
  host.PutReadOnly("READONLY.DAT", "keep me");
  const struct {
    const char* name;
    const char* what;
    bool there;
    DosError open;
  } kCases[] = {
      {"READONLY.DAT", "file", true, kAccessDenied},
      {"DIR.DAT", "directory", host.PutDirectory("DIR.DAT"), kFileNotFound},
      {"FIFO.DAT", "fifo", host.PutFifo("FIFO.DAT"), kFileNotFound},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    if (!c.there) continue;  // no such thing on this host
    Handle handle;
    EXPECT_EQ(this->fs().OpenExisting(c.name, Links::kFollow, &handle), c.open);
    EXPECT_EQ(this->fs().Create(c.name, nullptr, &handle), kAccessDenied);
    EXPECT_EQ(this->fs().CreateReplacement(c.name, &handle), kAccessDenied);
    EXPECT_EQ(host.What(c.name), c.what);
  }
  EXPECT_EQ(host.Bytes("READONLY.DAT"), "keep me");
  EXPECT_EQ(this->Temporaries(), std::vector<std::string>{});
}

// The run tells that USERS.DAT changed under it by its stamp: the board
// saves it in place, often at the same size, or writes a new file over it.
TYPED_TEST(FileSystemContract, StampsChangeWhenAFileIsRewrittenOrReplaced) {
  auto& host = this->host_;
  host.Put("USERS.DAT", "one");
  Handle handle;
  ASSERT_EQ(this->fs().OpenExisting("USERS.DAT", Links::kFollow, &handle), kOk);
  const FileStamp first = this->StampOf(handle);
  EXPECT_TRUE(this->StampOf(handle).SameVersion(first));  // nothing happened

  host.Rewrite("USERS.DAT", "two");  // the same size
  const FileStamp rewritten = this->StampOf(handle);
  EXPECT_FALSE(rewritten.SameVersion(first));
  EXPECT_EQ(rewritten.index, first.index);  // still the same file
  host.Rewrite("USERS.DAT", "three");
  const FileStamp longer = this->StampOf(handle);
  EXPECT_FALSE(longer.SameVersion(rewritten));
  EXPECT_EQ(longer.size, 5u);
  EXPECT_EQ(this->fs().Close(handle), kOk);

  host.ReplaceByRename("USERS.DAT", "four");  // a new file over the name
  ASSERT_EQ(this->fs().OpenExisting("USERS.DAT", Links::kFollow, &handle), kOk);
  EXPECT_FALSE(this->StampOf(handle).SameVersion(longer));
  EXPECT_NE(this->StampOf(handle).index, first.index);
  EXPECT_EQ(this->fs().Close(handle), kOk);
}

// Where a host renames over a file that is open, the reader keeps the file
// it opened, whose stamp shows that it lost its name: the run that reads
// USERS.DAT while the board saves a new one, a caller who reads the
// bulletin while the run replaces it.
TYPED_TEST(FileSystemContract, AReaderKeepsTheFileItOpened) {
  auto& host = this->host_;
  if (!TypeParam::kRenamesOverAnOpenFile) GTEST_SKIP() << "no rename over an open file";
  host.Put("USERS.DAT", "old users");
  Handle users;
  ASSERT_EQ(this->fs().OpenExisting("USERS.DAT", Links::kFollow, &users), kOk);
  const FileStamp before = this->StampOf(users);
  host.ReplaceByRename("USERS.DAT", "new users");
  EXPECT_EQ(this->ReadFrom(users), "old users");
  EXPECT_FALSE(this->StampOf(users).SameVersion(before));
  EXPECT_EQ(this->StampOf(users).index, before.index);
  EXPECT_EQ(this->fs().Close(users), kOk);

  host.Put("NMB-TLIX.ANS", "yesterday");
  Handle reader;
  ASSERT_EQ(this->fs().OpenExisting("NMB-TLIX.ANS", Links::kRefuse, &reader), kOk);
  ASSERT_EQ(this->Replace("NMB-TLIX.ANS", "today"), kOk);
  EXPECT_EQ(host.Bytes("NMB-TLIX.ANS"), "today");
  EXPECT_EQ(this->ReadFrom(reader), "yesterday");
  EXPECT_EQ(this->fs().Close(reader), kOk);
}

// The bulletin is replaced whole: until the commit the old one stands, and
// a discarded replacement leaves no trace.
TYPED_TEST(FileSystemContract, AReplacementStandsOnlyOnceCommitted) {
  auto& host = this->host_;
  host.Put("NMB-TLIX.ANS", "yesterday");
  Handle old;
  ASSERT_EQ(this->fs().OpenExisting("NMB-TLIX.ANS", Links::kRefuse, &old), kOk);
  const FileStamp before = this->StampOf(old);
  EXPECT_EQ(this->fs().Close(old), kOk);

  Handle discarded;
  ASSERT_EQ(this->fs().CreateReplacement("NMB-TLIX.ANS", &discarded), kOk);
  this->WriteAll(discarded, "never");
  EXPECT_EQ(this->Temporaries().size(), 1u);
  this->fs().DiscardReplacement(discarded);
  EXPECT_EQ(host.Names(), std::vector<std::string>{"NMB-TLIX.ANS"});
  EXPECT_EQ(host.Bytes("NMB-TLIX.ANS"), "yesterday");

  Handle replacement;
  ASSERT_EQ(this->fs().CreateReplacement("NMB-TLIX.ANS", &replacement), kOk);
  this->WriteAll(replacement, "today");
  EXPECT_EQ(host.Bytes("NMB-TLIX.ANS"), "yesterday");
  ASSERT_EQ(this->Temporaries().size(), 1u);
  EXPECT_EQ(host.Bytes(this->Temporaries()[0]), "today");
  ASSERT_EQ(this->fs().CommitReplacement(replacement), kOk);
  EXPECT_EQ(host.Names(), std::vector<std::string>{"NMB-TLIX.ANS"});
  EXPECT_EQ(host.Bytes("NMB-TLIX.ANS"), "today");

  Handle now;
  ASSERT_EQ(this->fs().OpenExisting("NMB-TLIX.ANS", Links::kRefuse, &now), kOk);
  EXPECT_FALSE(this->StampOf(now).SameVersion(before));
  EXPECT_EQ(this->fs().Close(now), kOk);

  ASSERT_EQ(this->Replace("NEW.ANS", "first"), kOk);  // none to replace
  EXPECT_EQ(host.Bytes("NEW.ANS"), "first");
  EXPECT_EQ(this->Temporaries(), std::vector<std::string>{});
}

// A run killed before it could clean up leaves its temporary; the next one
// removes what has a temporary's name and is a regular file, nothing else.
TYPED_TEST(FileSystemContract, LeftoversAreRemoved) {
  auto& host = this->host_;
  host.Put("USERS.DAT", "users");
  host.Put(TemporaryName(0), "left by a killed run");
  host.Put("~k3z9q0a.tlx", "and another");
  host.Put("~TLX12AB.TMP", "not one of ours");
  host.Put("~TLX12AB.TXT", "nor this");
  bool fifo = host.PutFifo("~0000001.TLX");
  bool directory = host.PutDirectory("~ZZZZZZZ.TLX");
  ASSERT_EQ(this->fs().LockDirectory(/*wait=*/false), kOk);
  this->fs().RemoveLeftovers();
  std::vector<std::string> kept = {"USERS.DAT"};
  if (fifo) kept.push_back("~0000001.TLX");
  kept.push_back("~TLX12AB.TMP");
  kept.push_back("~TLX12AB.TXT");
  if (directory) kept.push_back("~ZZZZZZZ.TLX");
  EXPECT_EQ(host.Names(), kept);
}

// The run's moves of bytes: what was written is read back as it is, a read
// past the end gives what is there, a seek past it is no error, and a
// closed handle is refused.
TYPED_TEST(FileSystemContract, ReadWriteSeekSize) {
  auto& host = this->host_;
  const std::string bytes("abc\r\ndef\x1a", 9);
  Handle handle;
  ASSERT_EQ(this->fs().Create("F", nullptr, &handle), kOk);
  this->WriteAll(handle, bytes);
  uint64_t size = 0;
  EXPECT_EQ(this->fs().Size(handle, &size), kOk);
  EXPECT_EQ(size, 9u);
  EXPECT_EQ(this->fs().Seek(handle, 2), kOk);
  EXPECT_EQ(this->ReadFrom(handle), bytes.substr(2));  // fewer came than asked
  EXPECT_EQ(this->fs().Seek(handle, 100), kOk);
  EXPECT_EQ(this->ReadFrom(handle), "");
  const FileStamp stamp = this->StampOf(handle);
  EXPECT_EQ(stamp.size, 9u);
  EXPECT_NE(stamp.index, 0u);
  EXPECT_EQ(this->fs().Close(handle), kOk);
  EXPECT_EQ(this->fs().Close(handle), kInvalidHandle);
  char buffer[1];
  size_t done = 0;
  EXPECT_EQ(this->fs().Read(handle, buffer, 1, &done), kInvalidHandle);
  EXPECT_EQ(host.Bytes("F"), bytes);
}

// A missing USERS.DAT gives 2; a DATA path at which no directory is, 3.
TYPED_TEST(FileSystemContract, MissingFileAndMissingDirectory) {
  auto& host = this->host_;
  Handle handle;
  EXPECT_EQ(this->fs().OpenExisting("USERS.DAT", Links::kFollow, &handle), kFileNotFound);
  for (const std::string& dir : host.NoDirectories()) {
    SCOPED_TRACE(dir);
    EXPECT_EQ(host.NewFileSystem()->OpenDirectory(dir), kPathNotFound);
  }
}

// One run at a time in a directory: while another holds the lock, a run gets
// 33, waiting or not, and takes it once the other has ended, or while it
// waits for the other to end; then a second run gets 33.
TYPED_TEST(FileSystemContract, OneRunHoldsTheLock) {
  auto& host = this->host_;
  ASSERT_EQ(host.OtherRunLocks(), kOk);
  EXPECT_EQ(this->fs().LockDirectory(/*wait=*/false), kLockViolation);
  EXPECT_EQ(this->fs().LockDirectory(/*wait=*/true), kLockViolation);  // past the bound
  host.OtherRunEnds();
  EXPECT_EQ(this->fs().LockDirectory(/*wait=*/false), kOk);
  EXPECT_EQ(host.OtherRunLocks(), kLockViolation);
}

TYPED_TEST(FileSystemContract, ARunThatWaitsTakesTheLockOnceTheOtherEnds) {
  auto& host = this->host_;
  ASSERT_EQ(host.OtherRunLocks(), kOk);
  host.OtherRunEndsWhileWaitedFor();
  EXPECT_EQ(this->fs().LockDirectory(/*wait=*/false), kLockViolation);
  EXPECT_EQ(this->fs().LockDirectory(/*wait=*/true), kOk);
  EXPECT_EQ(host.OtherRunLocks(), kLockViolation);
  host.OtherRunEnds();
  EXPECT_EQ(this->fs().LockDirectory(/*wait=*/false), kOk);  // still ours
}

// The board's writers lock what they write: the run's shared lock of the
// user file waits for a writer's lock, up to its bound, and takes it once
// the writer lets go; the clock moves on by the pauses of that wait.
TYPED_TEST(FileSystemContract, AWritersLockIsWaitedFor) {
  auto& host = this->host_;
  host.Put("USERS.DAT", std::string(3000, 'u'));
  Handle handle;
  ASSERT_EQ(this->fs().OpenExisting("USERS.DAT", Links::kFollow, &handle), kOk);
  EXPECT_EQ(this->fs().LockShared(handle, 0), kOk);
  this->fs().Unlock(handle);
  host.WriterLocks("USERS.DAT");
  EXPECT_EQ(this->fs().LockShared(handle, 0), kLockViolation);
  EXPECT_EQ(this->fs().LockShared(handle, 200), kLockViolation);  // past the bound
  host.WriterLetsGoWhileWaitedFor();
  int64_t before = this->fs().Now();
  EXPECT_EQ(this->fs().LockShared(handle, 60000), kOk);
  EXPECT_GE(this->fs().Now(), before);
  EXPECT_EQ(this->fs().Close(handle), kOk);
}

}  // namespace
}  // namespace tallix
