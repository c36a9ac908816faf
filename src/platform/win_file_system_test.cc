// The Windows host layer on real files, and with chosen Win32 calls failed
// through its seam.
#include "platform/win_file_system.h"

#include <gtest/gtest.h>
#include <windows.h>
#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "driver/exit_status.h"
#include "driver/run.h"
#include "platform/error.h"
#include "platform/names.h"
#include "platform/process.h"
#include "testing/faulty_win32_calls.h"
#include "testing/instant_pauses.h"
#include "testing/manual_interrupt.h"
#include "testing/string_sink.h"
#include "testing/win_temp_directory.h"
#include "userdata/user_record.h"

namespace tallix {
namespace {

uint64_t Join(FILETIME time) {
  return static_cast<uint64_t>(time.dwHighDateTime) << 32 | time.dwLowDateTime;
}

class WinFileSystemTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.ok());
    ASSERT_EQ(fs_.OpenDirectory(dir_.path()), kOk);
  }

  std::string Path(const std::string& name) const { return dir_.Path(name); }
  void Write(const std::string& name, const std::string& bytes) const {
    WriteFileAt(Path(name), bytes);
  }
  std::string Read(const std::string& name) const { return ReadFileAt(Path(name)); }
  std::set<std::string> Names() const { return tallix::Names(dir_.path()); }
  // Opens, reads everything, closes; the error number of the open.
  DosError OpenAndRead(FileSystem& fs, const std::string& name, std::string* bytes,
                       Links links = Links::kFollow) {
    Handle handle;
    DosError number = fs.OpenExisting(name, links, &handle);
    if (number != kOk) return number;
    char buffer[64];
    size_t done;
    EXPECT_EQ(fs.Read(handle, buffer, sizeof buffer, &done), kOk);
    bytes->assign(buffer, done);
    EXPECT_EQ(fs.Close(handle), kOk);
    return kOk;
  }
  // Creates `name` and writes `bytes` into it.
  DosError CreateWith(FileSystem& fs, const std::string& name, const std::string& bytes) {
    Handle handle;
    if (DosError number = fs.Create(name, nullptr, &handle)) return number;
    size_t done;
    DosError number = fs.Write(handle, bytes.data(), bytes.size(), &done);
    (void)fs.Close(handle);
    return number;
  }
  // Replaces `name` as a whole with `bytes`.
  DosError Replace(FileSystem& fs, const std::string& name, const std::string& bytes) {
    Handle handle;
    if (DosError number = fs.CreateReplacement(name, &handle)) return number;
    size_t done;
    if (DosError number = fs.Write(handle, bytes.data(), bytes.size(), &done)) {
      fs.DiscardReplacement(handle);
      return number;
    }
    return fs.CommitReplacement(handle);
  }

  // Opens the test's directory in `fs`.
  void OpenIn(WinFileSystem& fs) { ASSERT_EQ(fs.OpenDirectory(dir_.path()), kOk); }

  WinTempDirectory dir_;
  NoInterrupt no_interrupt_;
  WinFileSystem fs_{Win32Calls::System(), no_interrupt_};
};

// A directory at a name the run removes is refused (the contract test holds
// the rest); a device name in the directory is only a name there, never the
// device.
TEST_F(WinFileSystemTest, DeviceNamesAreOnlyNames) {
  ASSERT_TRUE(::CreateDirectoryW(WideFromUtf8(Path("TOP.TMP")).c_str(), nullptr));
  EXPECT_EQ(fs_.Remove("TOP.TMP"), kAccessDenied);
  Handle handle;
  for (const char* device : {"NUL", "CON", "COM1", "AUX"})
    EXPECT_EQ(fs_.OpenExisting(device, Links::kFollow, &handle), kFileNotFound) << device;
}

// Without its directory a run gets 3 from every operation after the open.
TEST_F(WinFileSystemTest, WithoutTheDirectoryEveryOperationGives3) {
  Write("AFILE", "x");
  Handle handle;
  for (const std::string& dir :
       {Path("NODIR"), Path("AFILE"), std::string("Q:\\NO\\SUCH")}) {
    WinFileSystem fs(Win32Calls::System(), no_interrupt_);
    EXPECT_EQ(fs.OpenDirectory(dir), kPathNotFound) << dir;
    EXPECT_EQ(fs.OpenExisting("USERS.DAT", Links::kFollow, &handle), kPathNotFound);
    EXPECT_EQ(fs.Create("TOP.TMP", nullptr, &handle), kPathNotFound);
    EXPECT_EQ(fs.CreateReplacement("NMB-TLIX.ANS", &handle), kPathNotFound);
    EXPECT_EQ(fs.LockDirectory(false), kPathNotFound);
  }
}

// The time of the file's last change of any kind, as the system keeps it.
int64_t ChangeTimeOf(const std::string& path) {
  HANDLE file = ::CreateFileW(WideFromUtf8(path).c_str(), FILE_READ_ATTRIBUTES,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, 0, nullptr);
  FILE_BASIC_INFO basic = {};
  EXPECT_TRUE(::GetFileInformationByHandleEx(file, FileBasicInfo, &basic, sizeof basic));
  ::CloseHandle(file);
  return basic.ChangeTime.QuadPart;
}

TEST_F(WinFileSystemTest, ARecordRewrittenWithItsTimePutBackIsAnotherVersion) {
  Write("USERS.DAT", std::string(2000, 'a'));
  // The system stamps a change with a clock that moves in steps of up to a
  // few milliseconds: once the clock is well past the file's last change,
  // the next change gets a later time.
  int64_t created = ChangeTimeOf(Path("USERS.DAT"));
  for (FILETIME now;; ::SwitchToThread()) {
    ::GetSystemTimeAsFileTime(&now);
    if (static_cast<int64_t>(Join(now)) > created + 500000) break;  // 50 ms
  }
  Handle handle;
  ASSERT_EQ(fs_.OpenExisting("USERS.DAT", Links::kFollow, &handle), kOk);
  FileStamp before, after;
  ASSERT_EQ(fs_.Stamp(handle, &before), kOk);
  HANDLE board = ::CreateFileW(WideFromUtf8(Path("USERS.DAT")).c_str(),
                               GENERIC_READ | GENERIC_WRITE | FILE_WRITE_ATTRIBUTES,
                               FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                               0, nullptr);
  ASSERT_NE(board, INVALID_HANDLE_VALUE);
  FILETIME written;
  ASSERT_TRUE(::GetFileTime(board, nullptr, nullptr, &written));
  DWORD put;
  ASSERT_TRUE(::WriteFile(board, std::string(1000, 'b').data(), 1000, &put, nullptr));
  ASSERT_TRUE(::SetFileTime(board, nullptr, nullptr, &written));  // put back
  ::CloseHandle(board);
  ASSERT_EQ(fs_.Stamp(handle, &after), kOk);
  EXPECT_EQ(after.modified, before.modified);
  EXPECT_EQ(after.size, before.size);
  EXPECT_GT(after.changed, before.changed);
  EXPECT_FALSE(after.SameVersion(before));
  EXPECT_EQ(fs_.Close(handle), kOk);
}

TEST_F(WinFileSystemTest, TopTmpIsMadeAnewSoAnEarlierHandleSeesNoneOfIt) {
  const struct {
    DWORD share;  // of the handle opened before the run
    DosError number;
    const char* top_after;
  } kCases[] = {
      {FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, kOk, "new records"},
      // A handle that forbids removing the file keeps it where it is.
      {FILE_SHARE_READ | FILE_SHARE_WRITE, kAccessDenied, "old records"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.share);
    Write("top.tmp", "old records");
    HANDLE earlier = ::CreateFileW(WideFromUtf8(Path("top.tmp")).c_str(), GENERIC_READ,
                                   c.share, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(earlier, INVALID_HANDLE_VALUE);
    EXPECT_EQ(CreateWith(fs_, "TOP.TMP", "new records"), c.number);
    char buffer[32];
    DWORD got = 0;
    EXPECT_TRUE(::ReadFile(earlier, buffer, sizeof buffer, &got, nullptr));
    EXPECT_EQ(std::string(buffer, got), "old records");
    ::CloseHandle(earlier);
    EXPECT_EQ(Read("top.tmp"), c.top_after);
    // The old one goes with its last handle; the new one keeps its case.
    EXPECT_EQ(Names(), std::set<std::string>{"top.tmp"});
  }
}

TEST_F(WinFileSystemTest, AFileOutsideTheHeldDirectoryIsRefused) {
  FaultyWin32Calls sys;
  WinFileSystem fs(sys, no_interrupt_);
  OpenIn(fs);
  for (const char* name : {"USERS.DAT", "TOP.TMP", "NMB-TLIX.ANS"}) Write(name, "old");
  Handle handle;
  // The final path of each file the run opens or makes tells where it is.
  sys.elsewhere_suffix = "USERS.DAT";
  EXPECT_EQ(fs.OpenExisting("USERS.DAT", Links::kFollow, &handle), kAccessDenied);
  sys.elsewhere_suffix = "TOP.TMP";
  EXPECT_EQ(fs.Create("TOP.TMP", nullptr, &handle), kAccessDenied);
  EXPECT_EQ(Read("TOP.TMP"), "old");
  sys.elsewhere_suffix = "NMB-TLIX.ANS";
  EXPECT_EQ(fs.CreateReplacement("NMB-TLIX.ANS", &handle), kAccessDenied);
  // A file made outside it is removed at once.
  ::DeleteFileW(WideFromUtf8(Path("TOP.TMP")).c_str());
  sys.elsewhere_suffix = "TOP.TMP";
  EXPECT_EQ(fs.Create("TOP.TMP", nullptr, &handle), kAccessDenied);
  sys.randoms = {7};
  sys.elsewhere_suffix = TemporaryName(7);
  EXPECT_EQ(fs.CreateReplacement("NMB-TLIX.ANS", &handle), kAccessDenied);
  EXPECT_EQ(Names(), (std::set<std::string>{"NMB-TLIX.ANS", "USERS.DAT"}));
  sys.elsewhere_suffix.clear();
  EXPECT_EQ(CreateWith(fs, "TOP.TMP", "new"), kOk);
}

TEST_F(WinFileSystemTest, TakenTemporaryNamesArePassedOver) {
  FaultyWin32Calls sys;
  sys.randoms = {11, 12, 13, 21, 22};
  WinFileSystem fs(sys, no_interrupt_);
  OpenIn(fs);
  // Taken by a directory and by a file: the bulletin's temporary gets the
  // third name, the old TOP.TMP is moved aside to the fifth.
  for (uint64_t n : {11, 21})
    ASSERT_TRUE(
        ::CreateDirectoryW(WideFromUtf8(Path(TemporaryName(n))).c_str(), nullptr));
  Write(TemporaryName(12), "another program's");
  Write("NMB-TLIX.ANS", "old");
  Handle handle;
  ASSERT_EQ(fs.CreateReplacement("NMB-TLIX.ANS", &handle), kOk);
  EXPECT_EQ(Names().count(TemporaryName(13)), 1u);
  size_t done;
  ASSERT_EQ(fs.Write(handle, "new", 3, &done), kOk);
  ASSERT_EQ(fs.CommitReplacement(handle), kOk);
  EXPECT_EQ(Read("NMB-TLIX.ANS"), "new");
  Write("TOP.TMP", "old scratch");
  EXPECT_EQ(CreateWith(fs, "TOP.TMP", "new scratch"), kOk);
  EXPECT_EQ(Read("TOP.TMP"), "new scratch");
  EXPECT_EQ(Read(TemporaryName(12)), "another program's");
  // Only files are leftovers: the directories stay.
  fs.RemoveLeftovers();
  EXPECT_EQ(Names(), (std::set<std::string>{"NMB-TLIX.ANS", "TOP.TMP", TemporaryName(11),
                                            TemporaryName(21)}));
}

TEST_F(WinFileSystemTest, LeftoversAreRemovedAsTheListingComesToThem) {
  FaultyWin32Calls sys;
  sys.listing_bytes = 256;  // a few entries at a time
  WinFileSystem fs(sys, no_interrupt_);
  std::set<std::string> kept;
  for (uint64_t n = 0; n < 40; ++n) {
    Write(TemporaryName(n), "left");
    kept.insert("FILE" + std::to_string(n));
    Write("FILE" + std::to_string(n), "kept");
  }
  OpenIn(fs);
  fs.RemoveLeftovers();
  EXPECT_EQ(Names(), kept);
  // Each went while the listing went on, none was collected for later.
  std::vector<HostOp> ops;
  for (const FaultPlan::Call& call : sys.faults().log()) ops.push_back(call.op);
  auto removal = std::find(ops.begin(), ops.end(), HostOp::kRemove);
  EXPECT_NE(std::find(removal, ops.end(), HostOp::kList), ops.end());
  EXPECT_GT(std::count(ops.begin(), ops.end(), HostOp::kList), 10);
}

TEST_F(WinFileSystemTest, AFileHeldByAnotherProgramIsDenied) {
  Write("USERS.DAT", "held");
  HANDLE board =
      ::CreateFileW(WideFromUtf8(Path("USERS.DAT")).c_str(), GENERIC_READ | GENERIC_WRITE,
                    0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(board, INVALID_HANDLE_VALUE);
  Handle handle;
  EXPECT_EQ(fs_.OpenExisting("USERS.DAT", Links::kFollow, &handle), kAccessDenied);
  EXPECT_EQ(fs_.Create("USERS.DAT", nullptr, &handle), kAccessDenied);
  ::CloseHandle(board);
  EXPECT_EQ(Read("USERS.DAT"), "held");
}

// A reader holding the old bulletin without sharing its removal stops the
// rename: the old one stays, the temporary goes.  (The contract test holds
// the rest of a replacement.)
TEST_F(WinFileSystemTest, AReaderWhoSharesNoRemovalKeepsTheOldBulletin) {
  Write("NMB-TLIX.ANS", std::string(5000, 'o'));
  HANDLE reader = ::CreateFileW(WideFromUtf8(Path("NMB-TLIX.ANS")).c_str(), GENERIC_READ,
                                FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(reader, INVALID_HANDLE_VALUE);
  EXPECT_EQ(Replace(fs_, "NMB-TLIX.ANS", "new"), kAccessDenied);
  ::CloseHandle(reader);
  EXPECT_EQ(Read("NMB-TLIX.ANS"), std::string(5000, 'o'));
  EXPECT_EQ(Names(), std::set<std::string>{"NMB-TLIX.ANS"});
  EXPECT_EQ(Replace(fs_, "NMB-TLIX.ANS", "new"), kOk);
  EXPECT_EQ(Read("NMB-TLIX.ANS"), "new");
}

// The host's calls, but a pause between two looks at the lock takes no
// time: it is counted.
class CountedPauses : public Win32Calls {
 public:
  void Pause(DWORD) override { ++pauses_; }
  int pauses() const { return pauses_; }

 private:
  int pauses_ = 0;
};

// Takes the lock on a thread of its own, as another process would: a mutex
// belongs to the thread that waited for it.
DosError LockOnAnotherThread(const std::string& dir, bool wait, int wait_ms,
                             const Interrupt& interrupt,
                             Win32Calls& calls = Win32Calls::System()) {
  DosError number = kTryAgain;  // until the thread sets it
  std::thread([&] {
    WinFileSystem other(calls, interrupt, wait_ms);
    number = other.OpenDirectory(dir);
    if (number == kOk) number = other.LockDirectory(wait);
  }).join();
  return number;
}

TEST_F(WinFileSystemTest, OneRunAtATimeAndNoFileLeft) {
  ASSERT_EQ(fs_.LockDirectory(false), kOk);
  EXPECT_EQ(fs_.LockDirectory(false), kOk);  // held already
  // Every spelling of the directory names the same lock.
  std::string slashes = dir_.path();
  std::replace(slashes.begin(), slashes.end(), '\\', '/');
  std::string lower = dir_.path();
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](char c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; });
  for (const std::string& spelling :
       {dir_.path(), dir_.path() + "\\", slashes + "/", lower, "\\\\?\\" + dir_.path()})
    EXPECT_EQ(LockOnAnotherThread(spelling, false, 0, no_interrupt_), kLockViolation)
        << spelling;
  CountedPauses counted;
  EXPECT_EQ(LockOnAnotherThread(dir_.path(), true, 300, no_interrupt_, counted),
            kLockViolation);
  EXPECT_EQ(counted.pauses(), 3);  // it waited, looking every 100 ms, for the whole wait
  ManualInterrupt interrupt;
  interrupt.Set(true);
  EXPECT_EQ(LockOnAnotherThread(dir_.path(), true, 60000, interrupt), kInterrupted);
  EXPECT_TRUE(Names().empty());

  // Another directory has a lock of its own; a missing one has none.
  ASSERT_TRUE(::CreateDirectoryW(WideFromUtf8(Path("SUB")).c_str(), nullptr));
  EXPECT_EQ(LockOnAnotherThread(Path("SUB"), false, 0, no_interrupt_), kOk);
  EXPECT_EQ(LockOnAnotherThread(Path("NODIR"), false, 0, no_interrupt_), kPathNotFound);
  Write("AFILE", "x");
  EXPECT_EQ(LockOnAnotherThread(Path("AFILE"), false, 0, no_interrupt_), kPathNotFound);
  EXPECT_EQ(Names(), (std::set<std::string>{"AFILE", "SUB"}));
}

// A writer of the board, as DOS file sharing does it on Windows, locks the
// record it writes: the run's shared lock of USERS.DAT waits for it, up to
// its bound, and is taken once the writer lets go.  While the run holds it,
// the writer's lock, and its write, are refused.
TEST_F(WinFileSystemTest, AWritersLockIsWaitedFor) {
  Write("USERS.DAT", std::string(3000, 'u'));
  HANDLE writer =
      ::CreateFileW(WideFromUtf8(Path("USERS.DAT")).c_str(), GENERIC_READ | GENERIC_WRITE,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                    OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(writer, INVALID_HANDLE_VALUE);
  OVERLAPPED record = {};
  record.Offset = 1000;
  ASSERT_TRUE(::LockFileEx(writer, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0,
                           1000, 0, &record));
  bool held = true;
  InstantWin32Pauses calls([&] {
    if (!held) return;
    OVERLAPPED at = {};
    at.Offset = 1000;
    ::UnlockFileEx(writer, 0, 1000, 0, &at);
    held = false;
  });
  WinFileSystem fs(calls, no_interrupt_);
  OpenIn(fs);
  Handle handle;
  ASSERT_EQ(fs.OpenExisting("USERS.DAT", Links::kFollow, &handle), kOk);
  EXPECT_EQ(fs.LockShared(handle, 0), kLockViolation);
  EXPECT_EQ(calls.pauses(), 0);
  EXPECT_EQ(fs.LockShared(handle, 60000), kOk);
  EXPECT_EQ(calls.pauses(), 1);
  EXPECT_FALSE(::LockFileEx(writer, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY,
                            0, 1000, 0, &record));
  fs.Unlock(handle);
  EXPECT_TRUE(::LockFileEx(writer, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0,
                           1000, 0, &record));
  EXPECT_EQ(fs.Close(handle), kOk);
  ::CloseHandle(writer);
}

TEST_F(WinFileSystemTest, ALockWhoseRunDiedIsFree) {
  // The thread ends holding the mutex, as a killed run would, without its
  // file system's end; that comes only after the test, to let the
  // directory go.
  DosError number = kTryAgain;  // until the thread sets it
  auto killed = std::make_unique<WinFileSystem>(Win32Calls::System(), no_interrupt_);
  std::thread([&] {
    number = killed->OpenDirectory(dir_.path());
    if (number == kOk) number = killed->LockDirectory(false);
  }).join();
  EXPECT_EQ(number, kOk);
  EXPECT_EQ(fs_.LockDirectory(false), kOk);
  EXPECT_EQ(LockOnAnotherThread(dir_.path(), false, 0, no_interrupt_), kLockViolation);
}

TEST_F(WinFileSystemTest, ReparsePointsAreRefusedForTheFilesTheRunWrites) {
  // Windows makes symbolic links only with a privilege, and not every host
  // makes them at all: the look at the opened file reports one instead.
  FaultyWin32Calls sys;
  WinFileSystem fs(sys, no_interrupt_);
  OpenIn(fs);
  for (const char* name : {"TOP.TMP", "NMB-TLIX.ANS", "USERS.DAT"}) Write(name, "target");
  Handle handle;
  sys.reparse_suffix = "TOP.TMP";
  EXPECT_EQ(fs.Create("TOP.TMP", nullptr, &handle), kAccessDenied);
  EXPECT_EQ(fs.OpenExisting("TOP.TMP", Links::kRefuse, &handle), kAccessDenied);
  sys.reparse_suffix = "NMB-TLIX.ANS";
  EXPECT_EQ(fs.CreateReplacement("NMB-TLIX.ANS", &handle), kAccessDenied);
  // USERS.DAT may be a link, read through hop by hop, each link only when
  // its owner is the directory's, SYSTEM or the Administrators.
  Write("BOARD.DAT", "the board's");
  sys.reparse_suffix.clear();
  sys.links = {{"\\USERS.DAT", "BOARD.DAT"}};
  std::string bytes;
  EXPECT_EQ(OpenAndRead(fs, "USERS.DAT", &bytes, Links::kRefuse), kAccessDenied);
  const std::string kUser = "S-1-5-21-1004336348-1177238915-682003330-1001";
  const struct {
    const char* what;
    std::map<std::string, std::string> links;
    std::map<std::string, std::string> owners;
    DosError number;
  } kChains[] = {
      {"SYSTEM's link",
       {{"\\USERS.DAT", "BOARD.DAT"}},
       {{"\\USERS.DAT", "S-1-5-18"}},
       kOk},
      {"the Administrators' link",
       {{"\\USERS.DAT", "BOARD.DAT"}},
       {{"\\USERS.DAT", "S-1-5-32-544"}},
       kOk},
      {"a user's link",
       {{"\\USERS.DAT", "BOARD.DAT"}},
       {{"\\USERS.DAT", kUser}},
       kAccessDenied},
      {"the directory owner's link", {{"\\USERS.DAT", "BOARD.DAT"}}, {}, kOk},
      {"a user's link behind SYSTEM's",
       {{"\\USERS.DAT", "HOP.DAT"}, {"\\HOP.DAT", "BOARD.DAT"}},
       {{"\\USERS.DAT", "S-1-5-18"}, {"\\HOP.DAT", kUser}},
       kAccessDenied},
      {"two trusted links",
       {{"\\USERS.DAT", "HOP.DAT"}, {"\\HOP.DAT", "BOARD.DAT"}},
       {{"\\USERS.DAT", "S-1-5-18"}},
       kOk},
      {"a loop",
       {{"\\USERS.DAT", "HOP.DAT"}, {"\\HOP.DAT", "USERS.DAT"}},
       {},
       kPathNotFound},
  };
  Write("HOP.DAT", "a link's own bytes");
  for (const auto& c : kChains) {
    SCOPED_TRACE(c.what);
    sys.links = c.links;
    sys.link_owners = c.owners;
    bytes.clear();
    EXPECT_EQ(OpenAndRead(fs, "USERS.DAT", &bytes, Links::kFollow), c.number);
    EXPECT_EQ(bytes, c.number == kOk ? "the board's" : "");
  }
  sys.links.clear();
  EXPECT_EQ(OpenAndRead(fs, "USERS.DAT", &bytes, Links::kFollow), kOk);
  for (const char* name : {"TOP.TMP", "NMB-TLIX.ANS", "USERS.DAT"})
    EXPECT_EQ(Read(name), "target") << name;
  EXPECT_EQ(Names().size(), 5u);
}

// Pieces of a gathered write go to the file in one WriteFile: one piece
// from where it lies, several joined; a failure of that call stores none.
TEST_F(WinFileSystemTest, AGatheredWriteIsOneWriteFile) {
  FaultyWin32Calls sys;
  WinFileSystem fs(sys, no_interrupt_);
  OpenIn(fs);
  Handle handle;
  ASSERT_EQ(fs.Create("G", nullptr, &handle), kOk);
  const std::string one(300, '1'), two(500, '2');
  const Piece pieces[] = {{one.data(), one.size()}, {two.data(), two.size()}};
  size_t done = 0;
  for (size_t count : {size_t{2}, size_t{1}}) {
    uint64_t call = sys.faults().calls() + 1;
    EXPECT_EQ(fs.WriteGathered(handle, pieces, count, &done), kOk);
    EXPECT_EQ(sys.faults().calls(), call);
    EXPECT_EQ(sys.OpOf(call), HostOp::kWrite);
  }
  sys.FailNext(1, ERROR_DISK_FULL);
  EXPECT_EQ(fs.WriteGathered(handle, pieces, 2, &done), kWriteShort);
  EXPECT_EQ(done, 0u);
  ASSERT_EQ(fs.Close(handle), kOk);
  EXPECT_EQ(Read("G"), one + two + one);
}

TEST_F(WinFileSystemTest, FailedCallsGiveTheirNumbers) {
  FaultyWin32Calls sys;
  WinFileSystem fs(sys, no_interrupt_);
  OpenIn(fs);
  Write("F", std::string(1000, 'r'));
  Handle handle;
  char buffer[1000];
  size_t done;
  uint64_t size;
  const struct {
    DWORD code;
    DosError number;
    DosError (*call)(FileSystem&, const std::string&);
  } kCases[] = {
      {ERROR_NOT_READY, kDriveNotReady,
       [](FileSystem& fs, const std::string& f) {
         Handle h;
         return fs.OpenExisting(f, Links::kFollow, &h);
       }},
      {ERROR_SHARING_VIOLATION, kAccessDenied,
       [](FileSystem& fs, const std::string& f) {
         Handle h;
         return fs.OpenExisting(f, Links::kFollow, &h);
       }},
      {ERROR_WRITE_PROTECT, kWriteProtected,
       [](FileSystem& fs, const std::string& f) {
         Handle h;
         return fs.Create(f, nullptr, &h);
       }},
      {ERROR_TOO_MANY_OPEN_FILES, kTooManyOpenFiles,
       [](FileSystem& fs, const std::string& f) {
         Handle h;
         return fs.CreateReplacement(f, &h);
       }},
  };
  for (const auto& c : kCases) {
    sys.FailNext(1, c.code);
    EXPECT_EQ(c.call(fs, "F"), c.number) << c.code;
  }
  // A full disk or directory refuses a new name as it refuses bytes.
  uint64_t look = sys.faults().calls() + 1;
  sys.FailNext(2, ERROR_DISK_FULL);  // the create, after the look that finds nothing
  EXPECT_EQ(fs.Create("NEW", nullptr, &handle), kWriteShort);
  EXPECT_EQ(sys.faults().calls(), look + 1);
  EXPECT_EQ(sys.OpOf(look), HostOp::kOpen);
  EXPECT_EQ(sys.OpOf(look + 1), HostOp::kCreate);

  ASSERT_EQ(fs.Create("F", nullptr, &handle), kOk);
  sys.FailNext(1, ERROR_HANDLE_DISK_FULL);
  EXPECT_EQ(fs.Write(handle, buffer, 1000, &done), kWriteShort);
  sys.FailNext(1, ERROR_DISK_FULL);
  EXPECT_EQ(fs.Write(handle, buffer, 1000, &done), kWriteShort);
  sys.FailNext(1, ERROR_CRC);
  EXPECT_EQ(fs.Read(handle, buffer, 1000, &done).number(), 154);
  sys.FailNext(1, ERROR_SEEK);
  EXPECT_EQ(fs.Seek(handle, 0).number(), 156);
  sys.FailNext(1, ERROR_NETNAME_DELETED);
  EXPECT_EQ(fs.Size(handle, &size), kDriveNotReady);
  sys.FailNext(1, ERROR_GEN_FAILURE);
  EXPECT_EQ(fs.Close(handle), kGeneralFailure);
  EXPECT_EQ(fs.Close(handle), kInvalidHandle);  // gone all the same

  // A commit whose flush or close fails puts nothing in place.
  Write("NMB-TLIX.ANS", "old");
  for (HostOp op : {HostOp::kSync, HostOp::kClose}) {
    ASSERT_EQ(fs.CreateReplacement("NMB-TLIX.ANS", &handle), kOk);
    ASSERT_EQ(fs.Write(handle, "new", 3, &done), kOk);
    uint64_t failed = sys.FailNext(op == HostOp::kSync ? 1 : 2, ERROR_WRITE_FAULT);
    EXPECT_EQ(fs.CommitReplacement(handle), kWriteFault);
    EXPECT_EQ(sys.OpOf(failed), op);
    EXPECT_EQ(Read("NMB-TLIX.ANS"), "old");
    EXPECT_EQ(Names().size(), 2u);  // F and the bulletin: no temporary
  }
}

// Every call of a replacement failed in turn: the old bulletin or the whole
// new one, never a mix, and no temporary left unless removing it failed.
TEST_F(WinFileSystemTest, ReplacementSweep) {
  for (DWORD code : {DWORD{ERROR_GEN_FAILURE}, DWORD{ERROR_HANDLE_DISK_FULL}}) {
    int calls_without_fault = 0;
    for (int fail_at = 1;; ++fail_at) {
      Write("nmb-tlix.ans", "old bulletin");
      FaultyWin32Calls sys;
      WinFileSystem fs(sys, no_interrupt_);
      OpenIn(fs);
      uint64_t opened = sys.faults().calls();
      uint64_t failed = sys.FailNext(fail_at, code);
      DosError number = Replace(fs, "NMB-TLIX.ANS", std::string(3000, 'n'));
      if (sys.faults().calls() < failed) {  // nothing failed: the sweep is through
        EXPECT_EQ(number, kOk);
        EXPECT_EQ(Read("nmb-tlix.ans"), std::string(3000, 'n'));
        calls_without_fault = static_cast<int>(sys.faults().calls() - opened);
        break;
      }
      std::string bulletin = Read("nmb-tlix.ans");
      SCOPED_TRACE("code " + std::to_string(code) + ", call " + std::to_string(fail_at));
      if (number == kOk) {
        EXPECT_EQ(bulletin, std::string(3000, 'n'));  // only a clean-up call failed
      } else {
        EXPECT_EQ(bulletin, "old bulletin");
        EXPECT_NE(number, kOk);
        if (code == ERROR_HANDLE_DISK_FULL && sys.OpOf(failed) == HostOp::kRename) {
          EXPECT_EQ(number, kWriteShort);
        }
      }
      std::set<std::string> names = Names();
      if (sys.OpOf(failed) != HostOp::kRemove) {
        EXPECT_EQ(names, std::set<std::string>{"nmb-tlix.ans"});
      }
      for (const std::string& name : names)
        if (IsTemporaryName(name)) ::DeleteFileW(WideFromUtf8(Path(name)).c_str());
    }
    EXPECT_GE(calls_without_fault, 6);  // the sweep went through every call
  }
}

// The same for Create over a file with another name: that name's bytes
// are never touched.
TEST_F(WinFileSystemTest, CreateSweepOverAHardLink) {
  for (int fail_at = 1;; ++fail_at) {
    ::DeleteFileW(WideFromUtf8(Path("TOP.TMP")).c_str());
    Write("OTHER", "other");
    ASSERT_TRUE(::CreateHardLinkW(WideFromUtf8(Path("TOP.TMP")).c_str(),
                                  WideFromUtf8(Path("OTHER")).c_str(), nullptr));
    FaultyWin32Calls sys;
    WinFileSystem fs(sys, no_interrupt_);
    OpenIn(fs);
    uint64_t failed = sys.FailNext(fail_at, ERROR_GEN_FAILURE);
    DosError number = CreateWith(fs, "TOP.TMP", "scratch");
    SCOPED_TRACE("call " + std::to_string(fail_at));
    EXPECT_EQ(Read("OTHER"), "other");
    if (sys.faults().calls() < failed) {
      EXPECT_EQ(number, kOk);
      EXPECT_EQ(Read("TOP.TMP"), "scratch");
      break;
    }
    if (number == kOk && sys.OpOf(failed) != HostOp::kClose) {
      EXPECT_EQ(Read("TOP.TMP"), "scratch");
    }
  }
}

// A screen that shows what it is given to another, and runs an action once
// a chosen line has been shown: the run waits there until it is done.
class ActingSink : public TextSink {
 public:
  ActingSink(std::string line, std::function<void()> action)
      : line_(std::move(line) + "\r\n"), action_(std::move(action)) {}
  void Write(std::string_view text) override {
    shown_.append(text);
    if (!acted_ && shown_.find(line_) != std::string::npos) {
      acted_ = true;
      action_();
    }
  }
  bool acted() const { return acted_; }

 private:
  std::string line_;
  std::function<void()> action_;
  std::string shown_;
  bool acted_ = false;
};

// The whole run on real files in a directory named in each way a sysop may
// write it: each gives the bulletin in that directory.
class WindowsPathsTest : public WinFileSystemTest {
 protected:
  // Shows on two screens, the second one optional.
  class Tee : public TextSink {
   public:
    Tee(TextSink& first, TextSink* second) : first_(first), second_(second) {}
    void Write(std::string_view text) override {
      first_.Write(text);
      if (second_ != nullptr) second_->Write(text);
    }

   private:
    TextSink& first_;
    TextSink* second_;
  };

  // Runs tallix with `arg`; the exit status, the transcript in *lines.  The
  // run-time error report goes to *report, or must be empty.
  int RunWith(const std::string& arg, std::vector<std::string>* lines,
              TextSink* shown = nullptr, std::string* report = nullptr) {
    StringSink screen, reported;
    Tee tee(screen, shown);
    Console console(tee, false);
    WinFileSystem fs(Win32Calls::System(), no_interrupt_);
    RunContext host{fs, console, reported, no_interrupt_, PathSeparators()};
    int status = RunTallix({arg}, host);
    *lines = tallix::Lines(screen.text());
    if (report != nullptr) {
      *report = reported.text();
    } else {
      EXPECT_EQ(reported.text(), "") << arg;
    }
    return status;
  }

  static std::string Board() {
    std::string file;
    for (int i = 1; i <= 12; ++i) {
      UserRecord record;
      record.SetName("User " + std::to_string(i));
      record.SetDoubleAt(UserRecord::kUploadedBytes, i * 1000.0);
      record.SetDoubleAt(UserRecord::kDownloadedBytes, 13000.0 - i * 1000);
      file.append(reinterpret_cast<const char*>(record.bytes.data()), kRecordSize);
    }
    return file;
  }
};

TEST_F(WindowsPathsTest, EveryFormOfTheDataPath) {
  // A name beyond any code page, as the wide command line hands it over.
  const std::string data = dir_.path() + "\\D\xc3\x84TA-\xe6\x97\xa5\xe6\x9c\xac";
  ASSERT_TRUE(::CreateDirectoryW(WideFromUtf8(data).c_str(), nullptr));
  std::string slashes = data;
  std::replace(slashes.begin(), slashes.end(), '\\', '/');
  wchar_t current[MAX_PATH];
  ASSERT_NE(::GetCurrentDirectoryW(MAX_PATH, current), 0u);
  ASSERT_TRUE(::SetCurrentDirectoryW(WideFromUtf8(dir_.path()).c_str()));
  struct Restore {
    const wchar_t* to;
    ~Restore() { ::SetCurrentDirectoryW(to); }
  } restore{current};
  const std::string relative = data.substr(dir_.path().size() + 1);

  const std::string forms[] = {
      data,                     // C:\SX\DATA
      data + "\\",              // C:\SX\DATA\ (the same DATA path)
      slashes,                  // C:/SX/DATA
      slashes + "/",            // C:/SX/DATA/
      relative,                 // DATA, from the current directory
      ".\\" + relative + "\\",  // .\DATA\ .
      "\\\\?\\" + data,         // the long-path form
      data.substr(2),           // \SX\DATA, on the current drive
  };
  for (const std::string& form : forms) {
    SCOPED_TRACE(form);
    for (const std::string& name : tallix::Names(data))
      ::DeleteFileW(WideFromUtf8(data + "\\" + name).c_str());
    WriteFileAt(data + "\\USERS.DAT", Board());
    std::vector<std::string> lines;
    EXPECT_EQ(RunWith(form, &lines), 0);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "Done..  Written NMB-TLIX.ANS in specified path!");
    EXPECT_EQ(tallix::Names(data),
              (std::set<std::string>{"NMB-TLIX.ANS", "TOP.TMP", "USERS.DAT"}));
    EXPECT_EQ(ReadFileAt(data + "\\TOP.TMP"), Board());
    EXPECT_EQ(ReadFileAt(data + "\\NMB-TLIX.ANS").rfind("\x1b[?7h", 0), 0u);
  }
  // A directory that is not there: the open check's words, and the number
  // of a missing path as the exit status.
  std::vector<std::string> lines;
  EXPECT_EQ(RunWith(data + "\\NOWHERE", &lines), ExitStatusOf(kPathNotFound));
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[lines.size() - 3], "Couldnt find users.dat in Specified directory..");
  EXPECT_EQ(lines[lines.size() - 2], data + "\\NOWHERE\\USERS.DAT: no such directory");
  EXPECT_EQ(lines.back().rfind("tallix: status 3, USERS.DAT cannot be opened", 0), 0u);
}

TEST_F(WindowsPathsTest, TheDataDirectoryCannotBeRenamedDuringARun) {
  const std::string data = dir_.path() + "\\DATA";
  const std::wstring from = WideFromUtf8(data), to = WideFromUtf8(data + "-MOVED");
  ASSERT_TRUE(::CreateDirectoryW(from.c_str(), nullptr));
  for (const char* line :
       {"Scanning&Sorting Top Uploaders..", "Writeing Top ansi", "Closing Files"}) {
    SCOPED_TRACE(line);
    WriteFileAt(data + "\\USERS.DAT", Board());
    BOOL moved = TRUE;
    DWORD code = 0;
    ActingSink screen(line, [&] {
      moved = ::MoveFileExW(from.c_str(), to.c_str(), 0);
      code = ::GetLastError();
      if (moved) ::MoveFileExW(to.c_str(), from.c_str(), 0);
    });
    std::vector<std::string> lines;
    EXPECT_EQ(RunWith(data, &lines, &screen), 0);
    ASSERT_TRUE(screen.acted());
    EXPECT_FALSE(moved);
    EXPECT_TRUE(code == ERROR_SHARING_VIOLATION || code == ERROR_ACCESS_DENIED) << code;
    EXPECT_EQ(lines.back(), "Done..  Written NMB-TLIX.ANS in specified path!");
    EXPECT_EQ(ReadFileAt(data + "\\TOP.TMP"), Board());
  }
  // The run is over: the directory is free again.
  EXPECT_TRUE(::MoveFileExW(from.c_str(), to.c_str(), 0));
}

TEST_F(WindowsPathsTest, ADirectoryAboveTheDataDirectoryRenamedLeadsNowhere) {
  // BBS\DATA; while the run works in it, a board user renames BBS away and
  // puts a BBS\DATA of their own in its place, with a TOP.TMP of their own.
  const std::string bbs = dir_.path() + "\\BBS", data = bbs + "\\DATA";
  ASSERT_TRUE(::CreateDirectoryW(WideFromUtf8(bbs).c_str(), nullptr));
  ASSERT_TRUE(::CreateDirectoryW(WideFromUtf8(data).c_str(), nullptr));
  WriteFileAt(data + "\\USERS.DAT", Board());
  BOOL moved = FALSE;
  ActingSink screen("Scanning&Sorting Top Uploaders..", [&] {
    moved =
        ::MoveFileExW(WideFromUtf8(bbs).c_str(), WideFromUtf8(bbs + "-AWAY").c_str(), 0);
    if (!moved) return;
    ::CreateDirectoryW(WideFromUtf8(bbs).c_str(), nullptr);
    ::CreateDirectoryW(WideFromUtf8(data).c_str(), nullptr);
    WriteFileAt(data + "\\TOP.TMP", "not the board's");
  });
  std::vector<std::string> lines;
  std::string report;
  int status = RunWith(data, &lines, &screen, &report);
  ASSERT_TRUE(screen.acted());
  if (!moved) {
    // Windows: a directory above one that a program holds open stays put.
    EXPECT_EQ(status, 0);
    EXPECT_EQ(lines.back(), "Done..  Written NMB-TLIX.ANS in specified path!");
  } else {
    // Where it can be renamed (wine), the run finds that the DATA path
    // names another directory now, and stops before it reads a byte there.
    EXPECT_EQ(status, ExitStatusOf(kAccessDenied));
    EXPECT_EQ(report.rfind("Runtime error 005 at ", 0), 0u) << report;
    EXPECT_EQ(tallix::Names(data), std::set<std::string>{"TOP.TMP"});
    EXPECT_EQ(ReadFileAt(data + "\\TOP.TMP"), "not the board's");
    EXPECT_EQ(tallix::Names(bbs + "-AWAY\\DATA"),
              (std::set<std::string>{"TOP.TMP", "USERS.DAT"}));
  }
}

}  // namespace
}  // namespace tallix
