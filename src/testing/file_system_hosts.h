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
//   PutDirectory(name), PutFifo(name), PutLink(name, target): false where
//                              the host has no such thing
//   Rewrite(name, bytes)       new bytes in the same file, as a board saves
//                              it in a later tick of the clock
//   ReplaceByRename(name, bytes)  a new file renamed over the name
//   Delete(name)               the entry itself, whatever it is
//   Bytes(name), What(name)    the file at exactly `name`, and what it is
//   Names()                    the entries of the directory, sorted
//   OtherRunLocks(), OtherRunEnds()  another run on the same directory
//   OtherRunEndsWhileWaitedFor()     ...that ends once the run waits for it
//   WriterLocks(name)          a writer of the board locks a record of the file
//   WriterLetsGoWhileWaitedFor()  ...and lets go once the run waits for it
//   kTwoCasesOfAName           whether the directory can hold "a" and "A"
//   kRenamesOverAnOpenFile     whether a file open elsewhere can be renamed
//                              over (or else the rename is refused)
#ifndef TALLIX_TESTING_FILE_SYSTEM_HOSTS_H_
#define TALLIX_TESTING_FILE_SYSTEM_HOSTS_H_

#include <memory>
#include <string>
#include <vector>

#include "platform/file_system.h"
#include "testing/memory_file_system.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <functional>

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
// The host's own calls, but for the pause between two tries of the lock,
// which ends at once, after it has run what the test asked for.
class InstantPauses : public Syscalls {
 public:
  void Pause(int) override {
    if (on_pause) on_pause();
  }
  std::function<void()> on_pause;
};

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
  // A second run in the same process is a second open of the directory,
  // whose lock the kernel keeps apart from the first one's.
  DosError OtherRunLocks() {
    other_ = std::make_unique<PosixFileSystem>(Syscalls::Host(), no_interrupt_, 0);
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

}  // namespace tallix

#endif  // TALLIX_TESTING_FILE_SYSTEM_HOSTS_H_
