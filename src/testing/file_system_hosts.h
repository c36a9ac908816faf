// For the contract of the file system (file_system_contract_test.cc): each
// host it holds to the same rules, as a DATA directory that the test fills by
// the host's own means, as the board and other programs would, and the file
// system of a run opened on it.
//
// A host gives:
//   Open()                     opens the run's file system on the directory
//   fs()                       that file system
//   Put(name, bytes)           a new file, in place of whatever was there
//   PutReadOnly(name, bytes)   a file with no write permission
//   PutDirectory(name), PutFifo(name), PutLink(name, target),
//   PutHardLink(name, existing): false where the host has no such thing
//   Rewrite(name, bytes)       new bytes in the same file, as a board saves
//                              it in a later tick of the clock
//   ReplaceByRename(name, bytes)  a new file renamed over the name
//   Delete(name)               the entry itself, whatever it is
//   Bytes(name), What(name)    the file at exactly `name`, and what it is
//   Names()                    the entries of the directory, sorted
//   NoDirectories()            paths at which no directory is: a missing
//                              one, a file, and what else the host has
//   NewFileSystem()            the file system of another run, not opened
//   OtherRunLocks(), OtherRunEnds()  another run on the same directory
//   OtherRunEndsWhileWaitedFor()     ...that ends once the run waits for it
//   WriterLocks(name)          a writer of the board locks a record of the file
//   WriterLetsGoWhileWaitedFor()  ...and lets go once the run waits for it
//   kTwoCasesOfAName           whether the directory can hold "a" and "A"
//   kRenamesOverAnOpenFile     whether a file open elsewhere can be renamed
//                              over (or else the rename is refused)
#ifndef TALLIX_TESTING_FILE_SYSTEM_HOSTS_H_
#define TALLIX_TESTING_FILE_SYSTEM_HOSTS_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/file_system.h"
#include "testing/instant_pauses.h"
#include "testing/memory_file_system.h"

#ifdef _WIN32
#include <windows.h>

#include <condition_variable>
#include <future>
#include <mutex>
#include <set>
#include <thread>

#include "platform/win_file_system.h"
#include "testing/manual_interrupt.h"
#include "testing/win_temp_directory.h"
#endif

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "platform/posix_file_system.h"
#include "testing/manual_interrupt.h"
#include "testing/temp_directory.h"
#endif

namespace tallix {

class MemoryHost {
 public:
  static constexpr bool kTwoCasesOfAName = true;
  static constexpr bool kRenamesOverAnOpenFile = true;

  MemoryHost() { memory_.AddDirectory("DATA"); }
  DosError Open() { return memory_.OpenDirectory("DATA"); }
  FileSystem& fs() { return memory_; }

  void Put(const std::string& name, const std::string& bytes) {
    memory_.AddFile(At(name), bytes);
  }
  void PutReadOnly(const std::string& name, const std::string& bytes) {
    memory_.AddFile(At(name), bytes, /*writable=*/false);
  }
  bool PutDirectory(const std::string& name) {
    memory_.AddDirectory(At(name));
    return true;
  }
  bool PutFifo(const std::string& name) {
    memory_.AddFifo(At(name));
    return true;
  }
  bool PutLink(const std::string& name, const std::string& target) {
    memory_.AddLink(At(name), At(target));
    return true;
  }
  bool PutHardLink(const std::string& name, const std::string& existing) {
    memory_.AddHardLink(At(name), At(existing));
    return true;
  }
  void Rewrite(const std::string& name, const std::string& bytes) {
    memory_.Rewrite(At(name), bytes);
  }
  void ReplaceByRename(const std::string& name, const std::string& bytes) {
    memory_.AddFile(At(name), bytes);  // a new file under the old name
  }
  void Delete(const std::string& name) { memory_.Delete(At(name)); }
  std::string Bytes(const std::string& name) const {
    const MemoryFileSystem::Entry* entry = memory_.Find(At(name));
    return entry != nullptr && entry->kind == MemoryFileSystem::Kind::kFile ? entry->bytes
                                                                            : "<none>";
  }
  std::string What(const std::string& name) const {
    const MemoryFileSystem::Entry* entry = memory_.Find(At(name));
    if (entry == nullptr) return "nothing";
    switch (entry->kind) {
      case MemoryFileSystem::Kind::kFile:
        return "file";
      case MemoryFileSystem::Kind::kDirectory:
        return "directory";
      case MemoryFileSystem::Kind::kFifo:
        return "fifo";
      case MemoryFileSystem::Kind::kLink:
        return "link";
    }
    return "nothing";
  }
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const std::string& path : memory_.Paths())
      if (path.rfind("DATA/", 0) == 0) names.push_back(path.substr(5));
    return names;
  }
  std::vector<std::string> NoDirectories() {
    Put("AFILE", "x");
    return {At("NODIR"), At("NODIR/"), At("AFILE")};
  }
  std::unique_ptr<FileSystem> NewFileSystem() const {
    return std::make_unique<MemoryFileSystem>(memory_);
  }
  DosError OtherRunLocks() { return memory_.LockFromAnotherRun(); }
  void OtherRunEnds() { memory_.EndOtherRun(); }
  void OtherRunEndsWhileWaitedFor() { memory_.HoldLock(/*until_wait=*/true); }
  void WriterLocks(const std::string& name) {
    locked_ = At(name);
    memory_.HoldWriterLock(locked_, true);
  }
  void WriterLetsGoWhileWaitedFor() {
    memory_.OnPause([this](int) { memory_.HoldWriterLock(locked_, false); });
  }

 private:
  static std::string At(const std::string& name) { return "DATA/" + name; }

  MemoryFileSystem memory_;
  std::string locked_;
};

#ifndef _WIN32

// The POSIX layer on the host's own calls, in a fresh directory.  A run
// waiting for the lock tries it twice, with an instant pause between.
class PosixHost {
 public:
  static constexpr bool kTwoCasesOfAName = true;
  static constexpr bool kRenamesOverAnOpenFile = true;

  DosError Open() { return dir_.ok() ? fs_.OpenDirectory(dir_.path()) : kPathNotFound; }
  FileSystem& fs() { return fs_; }

  void Put(const std::string& name, const std::string& bytes) {
    Delete(name);
    dir_.Write(name, bytes);
  }
  void PutReadOnly(const std::string& name, const std::string& bytes) {
    Put(name, bytes);
    ::chmod(Path(name).c_str(), 0444);
  }
  bool PutDirectory(const std::string& name) {
    return ::mkdir(Path(name).c_str(), 0755) == 0;
  }
  bool PutFifo(const std::string& name) {
    return ::mkfifo(Path(name).c_str(), 0644) == 0;
  }
  bool PutLink(const std::string& name, const std::string& target) {
    return ::symlink(target.c_str(), Path(name).c_str()) == 0;  // beside it
  }
  bool PutHardLink(const std::string& name, const std::string& existing) {
    return ::link(Path(existing).c_str(), Path(name).c_str()) == 0;
  }
  void Rewrite(const std::string& name, const std::string& bytes) {
    dir_.Rewrite(name, bytes);  // truncated and written: the same file
  }
  void ReplaceByRename(const std::string& name, const std::string& bytes) {
    dir_.Write("saving.new", bytes);
    std::rename(Path("saving.new").c_str(), Path(name).c_str());
  }
  void Delete(const std::string& name) {
    if (::unlink(Path(name).c_str()) != 0) ::rmdir(Path(name).c_str());
  }
  std::string Bytes(const std::string& name) const {
    return What(name) == "file" ? dir_.Read(name) : "<none>";
  }
  std::string What(const std::string& name) const {
    struct stat st;
    if (::lstat(Path(name).c_str(), &st) != 0) return "nothing";
    if (S_ISREG(st.st_mode)) return "file";
    if (S_ISDIR(st.st_mode)) return "directory";
    if (S_ISFIFO(st.st_mode)) return "fifo";
    if (S_ISLNK(st.st_mode)) return "link";
    return "other";
  }
  std::vector<std::string> Names() const { return dir_.Names(); }
  std::vector<std::string> NoDirectories() {
    Put("AFILE", "x");
    return {Path("NODIR"), Path("NODIR/"), Path("AFILE"), Path(std::string(300, 'n'))};
  }
  std::unique_ptr<FileSystem> NewFileSystem() {
    return std::make_unique<PosixFileSystem>(Syscalls::System(), no_interrupt_);
  }
  // A second run in the same process is a second open of the directory,
  // whose lock the kernel keeps apart from the first one's.
  DosError OtherRunLocks() {
    other_ = std::make_unique<PosixFileSystem>(Syscalls::System(), no_interrupt_, 0);
    DosError number = other_->OpenDirectory(dir_.path());
    return number != kOk ? number : other_->LockDirectory(/*wait=*/false);
  }
  void OtherRunEnds() { other_.reset(); }
  void OtherRunEndsWhileWaitedFor() {
    sys_.on_pause = [this] { OtherRunEnds(); };
  }
  // An open file description's lock, which stands against the run's record
  // locks though both are of this process.
  void WriterLocks(const std::string& name) {
    writer_ = ::open(Path(name).c_str(), O_RDWR | O_CLOEXEC);
    struct flock range = {};
    range.l_type = F_WRLCK;
    range.l_whence = SEEK_SET;
    range.l_start = 1000;
    range.l_len = 1000;
    ::fcntl(writer_, F_OFD_SETLK, &range);
  }
  void WriterLetsGoWhileWaitedFor() {
    sys_.on_pause = [this] {
      ::close(writer_);
      writer_ = -1;
    };
  }
  ~PosixHost() {
    if (writer_ >= 0) ::close(writer_);
  }

 private:
  std::string Path(const std::string& name) const { return dir_.Path(name); }

  TempDirectory dir_;
  NoInterrupt no_interrupt_;
  InstantPauses sys_;
  PosixFileSystem fs_{sys_, no_interrupt_, /*lock_wait_ms=*/1};
  std::unique_ptr<PosixFileSystem> other_;
  int writer_ = -1;
};
#endif

#ifdef _WIN32

// Another run of the Windows layer on a thread of its own, as another
// process would be: the lock is a mutex, which belongs to the thread that
// took it, and is given back when that run ends.
class OtherWinRun {
 public:
  ~OtherWinRun() { End(); }

  // Opens `dir` and tries its lock, without waiting; the number.
  DosError Lock(const std::string& dir) {
    End();
    std::promise<DosError> locked;
    std::future<DosError> number = locked.get_future();
    thread_ = std::thread([this, dir, locked = std::move(locked)]() mutable {
      NoInterrupt no_interrupt;
      WinFileSystem fs(Win32Calls::System(), no_interrupt, 0);
      DosError opened = fs.OpenDirectory(dir);
      locked.set_value(opened != kOk ? opened : fs.LockDirectory(/*wait=*/false));
      std::unique_lock<std::mutex> hold(mutex_);
      told_.wait(hold, [this] { return end_; });
    });
    return number.get();
  }
  // Ends the run, if one is under way.
  void End() {
    if (!thread_.joinable()) return;
    {
      std::lock_guard<std::mutex> tell(mutex_);
      end_ = true;
    }
    told_.notify_one();
    thread_.join();
    end_ = false;
  }

 private:
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable told_;
  bool end_ = false;
};

// The Windows layer on the host's own calls, in a fresh directory.  A run waiting for the
// lock tries it twice, with an instant pause between.
class WinHost {
 public:
  static constexpr bool kTwoCasesOfAName = false;
  // A file open elsewhere, even with its removal shared, is not renamed
  // over: the name stays taken until its last handle closes.
  static constexpr bool kRenamesOverAnOpenFile = false;

  ~WinHost() {
    LetGo();
    other_.End();
    fs_.reset();  // lets the directory go before it is removed
  }

  DosError Open() { return dir_.ok() ? fs_->OpenDirectory(dir_.path()) : kPathNotFound; }
  FileSystem& fs() { return *fs_; }

  void Put(const std::string& name, const std::string& bytes) {
    Delete(name);
    WriteFileAt(dir_.Path(name), bytes);
  }
  void PutReadOnly(const std::string& name, const std::string& bytes) {
    Put(name, bytes);
    ::SetFileAttributesW(Wide(name).c_str(), FILE_ATTRIBUTE_READONLY);
  }
  bool PutDirectory(const std::string& name) {
    return ::CreateDirectoryW(Wide(name).c_str(), nullptr) != 0;
  }
  bool PutFifo(const std::string&) { return false; }  // none in a directory
  // Links want a privilege that a test does not have; the Windows tests
  // show reparse points through the seam.
  bool PutLink(const std::string&, const std::string&) { return false; }
  bool PutHardLink(const std::string& name, const std::string& existing) {
    return ::CreateHardLinkW(Wide(name).c_str(), Wide(existing).c_str(), nullptr) != 0;
  }
  void Rewrite(const std::string& name, const std::string& bytes) {
    // The same file, with a modification time a second past the one it had.
    HANDLE file = ::CreateFileW(Wide(name).c_str(), GENERIC_WRITE | FILE_WRITE_ATTRIBUTES,
                                kShareAll, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return;
    FILETIME written;
    ::GetFileTime(file, nullptr, nullptr, &written);
    DWORD put = 0;
    ::WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &put, nullptr);
    ::SetEndOfFile(file);
    ULARGE_INTEGER later;
    later.LowPart = written.dwLowDateTime;
    later.HighPart = written.dwHighDateTime;
    later.QuadPart += 10000000;  // in steps of 100 ns
    written.dwLowDateTime = later.LowPart;
    written.dwHighDateTime = later.HighPart;
    ::SetFileTime(file, nullptr, nullptr, &written);
    ::CloseHandle(file);
  }
  void ReplaceByRename(const std::string& name, const std::string& bytes) {
    Put("saving.new", bytes);
    ::MoveFileExW(Wide("saving.new").c_str(), Wide(name).c_str(),
                  MOVEFILE_REPLACE_EXISTING);
  }
  void Delete(const std::string& name) {
    ::SetFileAttributesW(Wide(name).c_str(), FILE_ATTRIBUTE_NORMAL);
    if (!::DeleteFileW(Wide(name).c_str())) ::RemoveDirectoryW(Wide(name).c_str());
  }
  std::string Bytes(const std::string& name) const {
    return What(name) == "file" ? ReadFileAt(dir_.Path(name)) : "<none>";
  }
  std::string What(const std::string& name) const {
    DWORD attributes = ::GetFileAttributesW(Wide(name).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return "nothing";
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return "link";
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return "directory";
    return "file";
  }
  std::vector<std::string> Names() const {
    const std::set<std::string> names = tallix::Names(dir_.path());  // sorted
    return {names.begin(), names.end()};
  }
  std::vector<std::string> NoDirectories() {
    Put("AFILE", "x");
    return {dir_.Path("NODIR"), dir_.Path("NODIR\\"), dir_.Path("AFILE"), "Q:\\NO\\SUCH"};
  }
  std::unique_ptr<FileSystem> NewFileSystem() {
    return std::make_unique<WinFileSystem>(Win32Calls::System(), no_interrupt_);
  }
  DosError OtherRunLocks() { return other_.Lock(dir_.path()); }
  void OtherRunEnds() { other_.End(); }
  void OtherRunEndsWhileWaitedFor() {
    sys_.on_pause = [this] { OtherRunEnds(); };
  }
  // A lock of a record, on a handle of its own as another program's.
  void WriterLocks(const std::string& name) {
    writer_ = ::CreateFileW(Wide(name).c_str(), GENERIC_READ | GENERIC_WRITE, kShareAll,
                            nullptr, OPEN_EXISTING, 0, nullptr);
    OVERLAPPED record = {};
    record.Offset = 1000;
    ::LockFileEx(writer_, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1000, 0,
                 &record);
  }
  void WriterLetsGoWhileWaitedFor() {
    sys_.on_pause = [this] { LetGo(); };
  }

 private:
  static constexpr DWORD kShareAll =
      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

  void LetGo() {
    if (writer_ != INVALID_HANDLE_VALUE) ::CloseHandle(writer_);
    writer_ = INVALID_HANDLE_VALUE;
  }
  std::wstring Wide(const std::string& name) const {
    return WideFromUtf8(dir_.Path(name));
  }

  WinTempDirectory dir_;
  NoInterrupt no_interrupt_;
  InstantWin32Pauses sys_;
  std::unique_ptr<WinFileSystem> fs_ =
      std::make_unique<WinFileSystem>(sys_, no_interrupt_, /*lock_wait_ms=*/1);
  OtherWinRun other_;
  HANDLE writer_ = INVALID_HANDLE_VALUE;
};
#endif

}  // namespace tallix

#endif  // TALLIX_TESTING_FILE_SYSTEM_HOSTS_H_
