#include "platform/posix_file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <sys/uio.h>
#include <time.h>
#include <unistd.h>

#include <strings.h>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <sstream>
#include <vector>

#include "platform/error.h"
#include "platform/host_policy.h"
#include "platform/names.h"

namespace tallix {
namespace {

// O_NONBLOCK and O_NOCTTY: whatever stands at a name, opening it neither
// waits nor makes it the run's terminal; regular files ignore both.
constexpr int kCommonFlags = O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
constexpr int kReadFlags = O_RDONLY | kCommonFlags;
constexpr int kWriteFlags = O_RDWR | O_NOFOLLOW | kCommonFlags;
// A step of a walk: the name itself, looked at and never opened for what it
// is (a device is not touched, a link not followed).
constexpr int kStepFlags = O_PATH | O_NOFOLLOW | O_CLOEXEC;
constexpr int kDirectoryStepFlags = kStepFlags | O_DIRECTORY;
// The links a walk follows before it gives up, as the kernel does.
constexpr int kMaxLinks = 40;
// The most text a walk takes in, the path and the targets of the links it
// follows together: the longest path the host takes.  Every step a walk
// keeps comes from that text, so the walk's memory stays within a bound
// whatever the links hold.
#ifdef PATH_MAX
constexpr size_t kLongestPath = PATH_MAX;
#else
constexpr size_t kLongestPath = 4096;
#endif

void FillInfo(const struct stat& st, FileInfo* info) {
  info->kind = S_ISREG(st.st_mode)   ? FileInfo::kRegular
               : S_ISDIR(st.st_mode) ? FileInfo::kDirectory
               : S_ISLNK(st.st_mode) ? FileInfo::kLink
                                     : FileInfo::kOther;
  info->writable = (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0;
  info->links = static_cast<uint64_t>(st.st_nlink);
  info->stamp.volume = static_cast<uint64_t>(st.st_dev);
  info->stamp.index = static_cast<uint64_t>(st.st_ino);
  info->stamp.size = static_cast<uint64_t>(st.st_size);
  info->stamp.modified =
      static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  info->stamp.changed =
      static_cast<int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
  info->stamp.mode = static_cast<uint32_t>(st.st_mode & 07777);
  info->stamp.owner = static_cast<uint32_t>(st.st_uid);
  info->stamp.group = static_cast<uint32_t>(st.st_gid);
}

bool SameFile(const FileInfo& a, const FileInfo& b) {
  return a.stamp.volume == b.stamp.volume && a.stamp.index == b.stamp.index;
}

PathStep StepOf(PathStep::Role role, const std::string& path, const FileInfo& info) {
  PathStep step;
  step.role = role;
  step.path = path;
  step.owner = info.stamp.owner;
  step.group = info.stamp.group;
  step.mode = info.stamp.mode;
  step.links = info.links;
  return step;
}

std::string Joined(const std::string& where, const std::string& name) {
  if (where.empty()) return name;
  return where.back() == '/' ? where + name : where + "/" + name;
}

// The names of a path, last first, as a walk takes them from the back.
std::vector<std::string> NamesLastFirst(const std::string& path) {
  std::vector<std::string> names;
  size_t end = path.size();
  while (end > 0) {
    size_t start = path.rfind('/', end - 1);
    start = start == std::string::npos ? 0 : start + 1;
    std::string name = path.substr(start, end - start);
    if (!name.empty() && name != ".") names.push_back(name);
    end = start == 0 ? 0 : start - 1;
  }
  return names;
}

// The words of a walk refused at `here` for its length.
std::string TooLong(const std::string& here) {
  return here + " leads on through more than " + std::to_string(kLongestPath) +
         " bytes of path and link targets together, more than this host takes in one "
         "path: tallix walks no longer way; point the link straight at the file, or "
         "give a shorter path";
}

// The directory where a run works is the last one a walk reached.
void MarkWorkshop(std::vector<PathStep>* steps) {
  for (auto it = steps->rbegin(); it != steps->rend(); ++it) {
    if (it->role == PathStep::kWay) {
      it->role = PathStep::kWorkshop;
      return;
    }
  }
}

// A user or a group by its name where the host knows one, else its number.
std::string UserName(uint32_t user) {
  const struct passwd* entry = getpwuid(user);
  return entry != nullptr ? entry->pw_name : "user " + std::to_string(user);
}

std::string GroupName(uint32_t group) {
  const struct group* entry = getgrgid(group);
  return entry != nullptr ? entry->gr_name : "group " + std::to_string(group);
}

// The words of a refusal by the permissions of `path`, whose owner and mode
// `stamp` gives, to a run acting as `user`: who may do what, so that the
// sysop runs tallix as the right account rather than changing the modes.
std::string PermissionWords(const std::string& path, const FileStamp& stamp,
                            uint32_t user, bool read_only) {
  char mode[8];
  std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(stamp.mode & 07777));
  std::string whose = path + " belongs to " + UserName(stamp.owner) + " (group " +
                      GroupName(stamp.group) + "), mode " + mode;
  if (read_only)
    return "read-only: " + whose +
           ", with no write permission at all; tallix must be able to write it, as the "
           "board does. Let its owner make it writable (chmod u+w)";
  return "permission denied to " + UserName(user) +
         ", the account tallix ran as: " + whose + ". Run tallix as " +
         UserName(stamp.owner) +
         (stamp.owner == 0 ? ""
                           : " (or as root, which takes the account of the DATA "
                             "directory's owner)");
}

// The path that differs from `path` only in the case of its names, where
// one exists and `path` does not: "" otherwise.  For words only.
std::string CaseTwinOf(const std::string& path) {
  std::string twin = path[0] == '/' ? "/" : "";
  bool differs = false;
  size_t at = 0;
  while (at < path.size()) {
    size_t end = path.find('/', at);
    if (end == std::string::npos) end = path.size();
    std::string name = path.substr(at, end - at);
    at = end + 1;
    if (name.empty()) continue;
    std::string here = twin.empty() ? "." : twin;
    struct stat seen;
    std::string exact = (twin.empty() || twin.back() == '/' ? twin : twin + "/") + name;
    if (name != "." && name != ".." && lstat(exact.c_str(), &seen) != 0) {
      DIR* dir = opendir(here.c_str());
      if (dir == nullptr) return "";
      std::string best;
      while (const struct dirent* entry = readdir(dir)) {
        std::string other = entry->d_name;
        if (strcasecmp(other.c_str(), name.c_str()) == 0 &&
            (best.empty() || other < best))
          best = other;
      }
      closedir(dir);
      if (best.empty()) return "";
      name = best;
      differs = true;
    }
    twin = (twin.empty() || twin.back() == '/' ? twin : twin + "/") + name;
  }
  return differs ? twin : "";
}

// The words of a directory at `path` that a run acting as `user` may not
// open: the directory itself, or the highest one above it that it may not
// pass through.
std::string DirectoryPermissionWords(const std::string& path, uint32_t user) {
  std::string denied = path;
  struct stat seen;
  while (stat(denied.c_str(), &seen) != 0) {
    size_t cut = denied.find_last_of('/', denied.size() > 1 ? denied.size() - 2 : 0);
    if (errno != EACCES || cut == std::string::npos) return "";
    denied = cut == 0 ? "/" : denied.substr(0, cut);
  }
  FileStamp stamp;
  stamp.mode = seen.st_mode;
  stamp.owner = seen.st_uid;
  stamp.group = seen.st_gid;
  return PermissionWords(denied, stamp, user, false);
}

}  // namespace

int Syscalls::Open(const char* path, int flags, unsigned mode) {
  return ::open(path, flags, static_cast<mode_t>(mode));
}
int Syscalls::OpenAt(int dir, const char* name, int flags, unsigned mode) {
  return ::openat(dir, name, flags, static_cast<mode_t>(mode));
}
long Syscalls::Read(int fd, void* data, size_t size) { return ::read(fd, data, size); }
long Syscalls::Write(int fd, const void* data, size_t size) {
  return ::write(fd, data, size);
}
long Syscalls::WriteGathered(int fd, const struct iovec* pieces, int count) {
  return ::writev(fd, pieces, count);
}
long long Syscalls::Seek(int fd, uint64_t offset) {
  return ::lseek(fd, static_cast<off_t>(offset), SEEK_SET);
}
int Syscalls::Stat(int fd, FileInfo* info) {
  struct stat st;
  if (::fstat(fd, &st) != 0) return -1;
  FillInfo(st, info);
  return 0;
}
int Syscalls::StatAt(int dir, const char* name, bool follow, FileInfo* info) {
  struct stat st;
  if (::fstatat(dir, name, &st, follow ? 0 : AT_SYMLINK_NOFOLLOW) != 0) return -1;
  FillInfo(st, info);
  return 0;
}
int Syscalls::Sync(int fd) { return ::fsync(fd); }
int Syscalls::Chmod(int fd, unsigned mode) {
  return ::fchmod(fd, static_cast<mode_t>(mode));
}
int Syscalls::Chown(int fd, uint32_t owner, uint32_t group) {
  return ::fchown(fd, static_cast<uid_t>(owner), static_cast<gid_t>(group));
}
int Syscalls::RenameAt(int dir, const char* from, const char* to) {
  return ::renameat(dir, from, dir, to);
}
int Syscalls::RemoveAt(int dir, const char* name) { return ::unlinkat(dir, name, 0); }
int Syscalls::Lock(int fd) { return ::flock(fd, LOCK_EX | LOCK_NB); }
int Syscalls::LockRecords(int fd, bool lock) {
  struct flock range = {};
  range.l_type = lock ? F_RDLCK : F_UNLCK;
  range.l_whence = SEEK_SET;
  range.l_start = 0;
  range.l_len = 0;  // to the end, wherever that comes to be
  return ::fcntl(fd, F_SETLK, &range);
}
int Syscalls::Close(int fd) { return ::close(fd); }
int Syscalls::ListDirectory(int dir, const std::function<void(const char*)>& each) {
  // A description of its own, so that the listing starts at the beginning.
  int fd = ::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return -1;
  DIR* listing = ::fdopendir(fd);
  if (listing == nullptr) {
    int err = errno;
    ::close(fd);
    errno = err;
    return -1;
  }
  int err = 0;
  for (;;) {
    errno = 0;
    struct dirent* entry = ::readdir(listing);
    if (entry == nullptr) {
      err = errno;
      break;
    }
    each(entry->d_name);
  }
  ::closedir(listing);
  errno = err;
  return err == 0 ? 0 : -1;
}
unsigned Syscalls::CreationMask() {
  mode_t mask = ::umask(0);
  ::umask(mask);
  return static_cast<unsigned>(mask);
}
int Syscalls::MayWriteAt(int dir, const char* name) {
  return ::faccessat(dir, name, W_OK, AT_EACCESS | AT_SYMLINK_NOFOLLOW);
}
int Syscalls::ReadLink(int link, std::string* target) {
  std::vector<char> buffer(256);
  for (;;) {
    ssize_t length = ::readlinkat(link, "", buffer.data(), buffer.size());
    if (length < 0) return -1;
    if (static_cast<size_t>(length) < buffer.size()) {
      target->assign(buffer.data(), static_cast<size_t>(length));
      return 0;
    }
    if (buffer.size() > kLongestPath) {
      errno = ENAMETOOLONG;
      return -1;
    }
    buffer.resize(buffer.size() * 4);
  }
}
void Syscalls::Pause(int milliseconds) {
  struct timespec pause = {milliseconds / 1000, (milliseconds % 1000) * 1000000L};
  ::nanosleep(&pause, nullptr);  // a signal may end it early: the caller looks
}
int64_t Syscalls::Clock() {
  struct timespec now = {0, 0};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}
uint64_t Syscalls::Random() {
  try {
    std::random_device device;
    return static_cast<uint64_t>(device()) << 32 ^ device();
  } catch (...) {
    // No source of the host's: the clock and the process, which at least
    // differ from run to run.
    struct timespec now = {0, 0};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<uint64_t>(now.tv_nsec) * 0x9E3779B97F4A7C15u ^
           static_cast<uint64_t>(now.tv_sec) << 20 ^ static_cast<uint64_t>(::getpid());
  }
}
uint32_t Syscalls::EffectiveUser() { return static_cast<uint32_t>(::geteuid()); }
int Syscalls::AccountOf(uint32_t user, std::string* name, uint32_t* group) {
  std::vector<char> buffer(1024);
  for (;;) {
    struct passwd entry;
    struct passwd* found = nullptr;
    int err = ::getpwuid_r(static_cast<uid_t>(user), &entry, buffer.data(), buffer.size(),
                           &found);
    if (err == ERANGE && buffer.size() < (1u << 20)) {
      buffer.resize(buffer.size() * 2);
      continue;
    }
    // No entry, in any of the ways the lookup may say so.
    if (err == 0 && found == nullptr) return ENOENT;
    if (err == ENOENT || err == ESRCH || err == EBADF || err == EPERM) return ENOENT;
    if (err != 0) return err;
    *name = found->pw_name;
    *group = static_cast<uint32_t>(found->pw_gid);
    return 0;
  }
}
int Syscalls::InitGroups(const char* name, uint32_t group) {
  return ::initgroups(name, static_cast<gid_t>(group));
}
int Syscalls::ClearGroups() { return ::setgroups(0, nullptr); }
int Syscalls::GroupExists(uint32_t group) {
  std::vector<char> buffer(1024);
  for (;;) {
    struct group entry;
    struct group* found = nullptr;
    int err = ::getgrgid_r(static_cast<gid_t>(group), &entry, buffer.data(),
                           buffer.size(), &found);
    if (err == ERANGE && buffer.size() < (1u << 20)) {
      buffer.resize(buffer.size() * 2);
      continue;
    }
    if (err == 0 && found == nullptr) return ENOENT;
    if (err == ENOENT || err == ESRCH || err == EBADF || err == EPERM) return ENOENT;
    return err;
  }
}
int Syscalls::Groups(std::vector<uint32_t>* groups) {
  int count = ::getgroups(0, nullptr);
  if (count < 0) return -1;
  std::vector<gid_t> ids(static_cast<size_t>(count) + 1);
  count = ::getgroups(count, ids.data());
  if (count < 0) return -1;
  groups->assign(ids.begin(), ids.begin() + count);
  groups->push_back(static_cast<uint32_t>(::getegid()));
  return 0;
}
int Syscalls::SetGroup(uint32_t group) {
  gid_t id = static_cast<gid_t>(group);
  return ::setresgid(id, id, id);
}
int Syscalls::SetUser(uint32_t user) {
  uid_t id = static_cast<uid_t>(user);
  return ::setresuid(id, id, id);
}
int Syscalls::SetDumpable(bool dumpable) {
  return ::prctl(PR_SET_DUMPABLE, dumpable ? 1 : 0, 0, 0, 0);
}
Syscalls& Syscalls::System() {
  static Syscalls host;
  return host;
}

PosixFileSystem::~PosixFileSystem() {
  if (dir_fd_ >= 0) sys_.Close(dir_fd_);
}

bool PosixFileSystem::Retry(int err) const {
  return err == EINTR && !interrupt_.Pending();
}

DosError PosixFileSystem::Fail(int err, HostOp op) const {
  return err == EINTR && interrupt_.Pending() ? kInterrupted : DosErrorFromErrno(err, op);
}

DosError PosixFileSystem::OpenDirectory(const std::string& dir) {
  if (dir_fd_ >= 0) sys_.Close(dir_fd_);
  dir_fd_ = -1;
  refusal_.clear();
  case_twin_.clear();
  std::string path = dir.empty() ? "." : dir;
  where_ = path.size() > 1 && path.back() == '/' ? path.substr(0, path.size() - 1) : path;
  as_root_ = sys_.EffectiveUser() == 0;
  std::vector<PathStep> steps;
  int fd = -1;
  DosError number = kOk;
  if (as_root_) {
    number = WalkToDirectory(path, &fd, &steps);
  } else {
    // A run of a user's own has that user's rights and no more: the kernel's
    // own look-up of the path does.
    do fd = sys_.Open(path.c_str(), O_RDONLY | O_DIRECTORY | kCommonFlags, 0);
    while (fd < 0 && Retry(errno));
    if (fd < 0) number = Fail(errno, HostOp::kOpen);
  }
  if (number == kAccessDenied && refusal_.empty())
    refusal_ = DirectoryPermissionWords(where_, sys_.EffectiveUser());
  if (number == kFileNotFound || number == kPathNotFound) case_twin_ = CaseTwinOf(where_);
  if (number != kOk) return number == kFileNotFound ? kPathNotFound : number;
  FileInfo info;
  number = sys_.Stat(fd, &info) != 0 ? Fail(errno, HostOp::kStat) : kOk;
  if (number == kOk) number = TakeOwnersRights(info);
  if (number == kOk && as_root_) {
    refusal_ = Distrust(steps, account_);
    if (!refusal_.empty()) number = kAccessDenied;
  }
  if (number != kOk) {
    sys_.Close(fd);  // the run ends here: it never works in the directory
    return number;
  }
  dir_fd_ = fd;
  dir_owner_ = info.stamp.owner;
  return kOk;
}

bool PosixFileSystem::FreeBytes(uint64_t* bytes) {
  struct statvfs room;
  if (dir_fd_ < 0 || fstatvfs(dir_fd_, &room) != 0) return false;
  *bytes = static_cast<uint64_t>(room.f_bavail) * room.f_frsize;
  return true;
}

DosError PosixFileSystem::WalkToDirectory(const std::string& path, int* fd,
                                          std::vector<PathStep>* steps) {
  *fd = -1;
  bool absolute = path[0] == '/';
  int start = sys_.Open(absolute ? "/" : ".", kDirectoryStepFlags, 0);
  if (start < 0) return Fail(errno, HostOp::kOpen);
  FileInfo info;
  int err = sys_.Stat(start, &info) != 0 ? errno : 0;
  if (err == 0 && !absolute) err = AddAncestors(start, steps);
  if (err != 0) {
    sys_.Close(start);
    return Fail(err, HostOp::kOpen);
  }
  steps->push_back(StepOf(PathStep::kWay, absolute ? "/" : ".", info));
  Reached reached;
  if (int failed = Walk(start, absolute ? "/" : ".", path, &reached))
    return failed == ENAMETOOLONG && !refusal_.empty() ? kAccessDenied
                                                       : Fail(failed, HostOp::kOpen);
  steps->insert(steps->end(), reached.steps.begin(), reached.steps.end());
  MarkWorkshop(steps);
  DosError number = kOk;
  if (reached.end >= 0) {
    sys_.Close(reached.end);
    number = kPathNotFound;  // a file where the directory should be
  } else {
    // The directory the walk ended in, itself, now open for what it is.
    do *fd = sys_.OpenAt(reached.dir, ".", O_RDONLY | O_DIRECTORY | kCommonFlags, 0);
    while (*fd < 0 && Retry(errno));
    if (*fd < 0) number = Fail(errno, HostOp::kOpen);
  }
  sys_.Close(reached.dir);
  return number;
}

int PosixFileSystem::AddAncestors(int start, std::vector<PathStep>* steps) {
  // Up to the root, where ".." is the directory itself; the highest first.
  std::vector<PathStep> above;
  std::string where = "..";
  FileInfo child;
  if (sys_.Stat(start, &child) != 0) return errno;
  int dir = sys_.OpenAt(start, "..", kDirectoryStepFlags, 0);
  for (;;) {
    if (dir < 0) return errno;
    FileInfo info;
    if (sys_.Stat(dir, &info) != 0) {
      int err = errno;
      sys_.Close(dir);
      return err;
    }
    if (SameFile(info, child)) break;
    above.insert(above.begin(), StepOf(PathStep::kWay, where, info));
    int parent = sys_.OpenAt(dir, "..", kDirectoryStepFlags, 0);
    sys_.Close(dir);
    dir = parent;
    child = info;
    where += "/..";
  }
  sys_.Close(dir);
  steps->insert(steps->end(), above.begin(), above.end());
  return 0;
}

int PosixFileSystem::Walk(int start, std::string where, const std::string& path,
                          Reached* reached) {
  std::vector<std::string> names = NamesLastFirst(path);
  int dir = start;
  int links = 0;
  size_t taken = path.size();  // the text of the way so far
  auto fail = [&](int err, int other) {
    if (other >= 0) sys_.Close(other);
    sys_.Close(dir);
    return err;
  };
  if (taken > kLongestPath) {
    refusal_ = TooLong(path);
    return fail(ENAMETOOLONG, -1);
  }
  while (!names.empty()) {
    std::string name = names.back();
    names.pop_back();
    // As a directory first, which mounts an automounted one as the kernel's
    // own look-up would; a link or a file is then looked at as itself.
    int fd = sys_.OpenAt(dir, name.c_str(), kDirectoryStepFlags, 0);
    if (fd < 0 && errno == ENOTDIR) fd = sys_.OpenAt(dir, name.c_str(), kStepFlags, 0);
    if (fd < 0) return fail(errno, -1);
    FileInfo info;
    if (sys_.Stat(fd, &info) != 0) return fail(errno, fd);
    std::string here = Joined(where, name);
    if (info.kind == FileInfo::kLink) {
      // What the link names is read from the link that was looked at, and
      // walked like the rest: the kernel follows nothing on its own.
      reached->steps.push_back(StepOf(PathStep::kLink, here, info));
      std::string target;
      if (sys_.ReadLink(fd, &target) != 0) return fail(errno, fd);
      sys_.Close(fd);
      if (++links > kMaxLinks) return fail(ELOOP, -1);
      if (target.empty()) return fail(ENOENT, -1);
      taken += target.size();
      if (taken > kLongestPath) {
        refusal_ = TooLong(here);
        return fail(ENAMETOOLONG, -1);
      }
      std::vector<std::string> more = NamesLastFirst(target);
      names.insert(names.end(), more.begin(), more.end());
      if (target[0] == '/') {
        int root = sys_.Open("/", kDirectoryStepFlags, 0);
        if (root < 0) return fail(errno, -1);
        FileInfo top;
        if (sys_.Stat(root, &top) != 0) return fail(errno, root);
        sys_.Close(dir);
        dir = root;
        where = "/";
        reached->steps.push_back(StepOf(PathStep::kWay, where, top));
      }
      continue;  // a relative target is read in the link's own directory
    }
    if (info.kind == FileInfo::kDirectory) {
      reached->steps.push_back(StepOf(PathStep::kWay, here, info));
      sys_.Close(dir);
      dir = fd;
      where = here;
      continue;
    }
    if (!names.empty()) return fail(ENOTDIR, fd);
    reached->dir = dir;
    reached->end = fd;
    reached->name = name;
    reached->info = info;
    return 0;
  }
  reached->dir = dir;
  return 0;
}

DosError PosixFileSystem::TakeOwnersRights(const FileInfo& dir) {
  // The board's own account, so that the kernel refuses the run whatever it
  // would refuse the board: a link to a file only root may read, a
  // directory that only root may write.  Root's own directory keeps root.
  account_ = Account();
  account_.user = dir.stamp.owner;
  if (!as_root_) return kOk;
  if (dir.stamp.owner != 0) {
    std::string name;
    uint32_t primary = 0;
    int err = sys_.AccountOf(dir.stamp.owner, &name, &primary);
    if (err == ENOENT) {
      // An owner without an account has no groups the system could name; the
      // directory's group is taken only when it is a bare number too, no
      // group of the system's, so that the run gains none that others have.
      int group = sys_.GroupExists(dir.stamp.group);
      if (group == 0) {
        refusal_ = where_ + " belongs to user " + std::to_string(dir.stamp.owner) +
                   ", who has no account, and to group " +
                   std::to_string(dir.stamp.group) +
                   ", a group of the system's: a run as root takes no group its user may "
                   "not have; give the directory to the board's account (chown)";
        return kAccessDenied;
      }
      if (group != ENOENT) return Fail(group, HostOp::kSwitch);
      primary = dir.stamp.group;
    } else if (err != 0) {
      return Fail(err, HostOp::kSwitch);
    }
    // Groups first, while the run may still set them; the user last, for
    // good.  The primary group is the account's own, never the directory's:
    // a chgrp or a setgid parent can give a directory a group its owner is
    // not in.
    int result = err == 0 ? sys_.InitGroups(name.c_str(), primary) : sys_.ClearGroups();
    if (result != 0 || sys_.SetGroup(primary) != 0 || sys_.SetUser(dir.stamp.owner) != 0)
      return Fail(errno, HostOp::kSwitch);
    // The switch made the run the board's, and the board may signal it; it
    // may not trace it, read its memory or get its core.
    if (sys_.SetDumpable(false) != 0) return Fail(errno, HostOp::kSwitch);
  }
  if (sys_.Groups(&account_.groups) != 0) return Fail(errno, HostOp::kSwitch);
  return kOk;
}

std::string PosixFileSystem::Distrusted(const std::vector<PathStep>& steps) const {
  return as_root_ ? Distrust(steps, account_) : DistrustLinks(steps, dir_owner_);
}

int PosixFileSystem::Entry(const std::string& name, std::string* found, FileInfo* info) {
  *found = name;
  if (sys_.StatAt(dir_fd_, name.c_str(), false, info) == 0) return 0;
  if (errno != ENOENT) return errno;

  // Boards copied from DOS media often carry lower-case names.  The listing
  // is read as a stream: only the best name so far is kept, whatever the
  // size of the directory.
  std::string best;
  auto consider = [&](const char* other) {
    if (SameIgnoringCase(other, name) && name != other && (best.empty() || best > other))
      best = other;
  };
  if (sys_.ListDirectory(dir_fd_, consider) != 0 || best.empty()) return ENOENT;
  if (sys_.StatAt(dir_fd_, best.c_str(), false, info) != 0) return errno;
  *found = best;
  return 0;
}

DosError PosixFileSystem::WritableEntry(const FileInfo& info) {
  if (info.kind != FileInfo::kRegular || !info.writable) return kAccessDenied;
  return kOk;
}

int PosixFileSystem::OpenRetrying(int dir, const std::string& name, int flags,
                                  unsigned mode) {
  int fd;
  do fd = sys_.OpenAt(dir, name.c_str(), flags, mode);
  while (fd < 0 && Retry(errno));
  return fd;
}

int PosixFileSystem::CreateNew(const std::string& name, unsigned mode) {
  return OpenRetrying(dir_fd_, name, kWriteFlags | O_CREAT | O_EXCL, mode);
}

DosError PosixFileSystem::Adopt(int fd, const FileStamp& like, unsigned bits) {
  // The owner only where the run may set it (as root); a run that may not
  // gives the file at least the group where it is one of the run's.  The
  // group bits count only for that group: with another one (a setgid
  // directory's, the run's own), they go.
  bool grouped = sys_.Chown(fd, like.owner, like.group) == 0 ||
                 sys_.Chown(fd, static_cast<uint32_t>(-1), like.group) == 0;
  unsigned mode = like.mode & bits & (grouped ? 0777 : 0707);
  if (sys_.Chmod(fd, mode) != 0) return Fail(errno, HostOp::kChmod);
  return kOk;
}

DosError PosixFileSystem::OpenThroughLinks(const std::string& found, int* fd,
                                           int* may_write) {
  *fd = -1;
  int start = sys_.OpenAt(dir_fd_, ".", kDirectoryStepFlags, 0);
  if (start < 0) return Fail(errno, HostOp::kOpen);
  Reached reached;
  if (int err = Walk(start, where_, found, &reached))
    return err == ENAMETOOLONG && !refusal_.empty() ? kAccessDenied
                                                    : Fail(err, HostOp::kOpen);
  MarkWorkshop(&reached.steps);
  DosError number = kOk;
  if (reached.end < 0) {
    number = kFileNotFound;  // a directory: only files count
  } else {
    reached.steps.push_back(
        StepOf(PathStep::kUserFile, Joined(where_, found), reached.info));
    refusal_ = Distrusted(reached.steps);
    if (!refusal_.empty()) {
      number = kAccessDenied;
    } else if (reached.info.kind != FileInfo::kRegular) {
      number = kFileNotFound;  // never opened
    } else {
      // The file the walk ended at, by its name in the directory the walk
      // reached, never through a link: what is opened is what was checked.
      *fd = OpenRetrying(reached.dir, reached.name, kReadFlags | O_NOFOLLOW, 0);
      FileInfo opened;
      if (*fd < 0) {
        number = errno == ELOOP ? kAccessDenied
                                : Fail(errno == EISDIR ? ENOENT : errno, HostOp::kOpen);
      } else if (sys_.Stat(*fd, &opened) != 0) {
        number = Fail(errno, HostOp::kStat);
      } else if (!SameFile(opened, reached.info)) {
        number = kAccessDenied;  // swapped since the walk looked at it
      } else {
        *may_write = sys_.MayWriteAt(reached.dir, reached.name.c_str()) == 0 ? 0 : errno;
      }
    }
    sys_.Close(reached.end);
  }
  sys_.Close(reached.dir);
  if (number != kOk && *fd >= 0) {
    sys_.Close(*fd);
    *fd = -1;
  }
  return number;
}

DosError PosixFileSystem::OpenExisting(const std::string& name, Links links,
                                       Handle* handle) {
  *handle = kNoHandle;
  refusal_.clear();
  std::string found;
  FileInfo info;
  if (int err = Entry(name, &found, &info)) return Fail(err, HostOp::kOpen);
  int fd = -1;
  int may_write = 0;
  if (info.kind == FileInfo::kLink) {
    if (links == Links::kRefuse) return kAccessDenied;
    if (DosError number = OpenThroughLinks(found, &fd, &may_write)) return number;
  } else {
    // Only regular files count; nothing else is opened at all, so that a
    // device at the name is never touched.
    if (info.kind != FileInfo::kRegular) return kFileNotFound;
    fd = OpenRetrying(dir_fd_, found, kReadFlags | O_NOFOLLOW, 0);
    if (fd < 0) {
      if (errno == ELOOP) return kAccessDenied;  // a link put there meanwhile
      DosError number = Fail(errno == EISDIR ? ENOENT : errno, HostOp::kOpen);
      if (number == kAccessDenied)
        refusal_ = PermissionWords(Joined(where_, found), info.stamp,
                                   sys_.EffectiveUser(), false);
      return number;
    }
    may_write = sys_.MayWriteAt(dir_fd_, found.c_str()) == 0 ? 0 : errno;
  }
  FileInfo opened;
  DosError number = kOk;
  if (sys_.Stat(fd, &opened) != 0) {
    number = Fail(errno, HostOp::kStat);
  } else if (opened.kind != FileInfo::kRegular) {
    number = kFileNotFound;
  } else if (!opened.writable) {
    number = kAccessDenied;  // read-only, as under DOS, even for root
    refusal_ =
        PermissionWords(Joined(where_, found), opened.stamp, sys_.EffectiveUser(), true);
  } else if (may_write != 0) {
    number = Fail(may_write, HostOp::kOpen);
    if (number == kAccessDenied)
      refusal_ = PermissionWords(Joined(where_, found), opened.stamp,
                                 sys_.EffectiveUser(), false);
  } else if (links == Links::kFollow && as_root_) {
    // Another name of a file that the board may not read, put here where
    // the kernel lets anyone link anything, is not the board's to read.
    refusal_ =
        Distrust({StepOf(PathStep::kUserFile, Joined(where_, found), opened)}, account_);
    if (!refusal_.empty()) number = kAccessDenied;
  }
  if (number != kOk) {
    sys_.Close(fd);
    return number;
  }
  *handle = fd;
  return kOk;
}

DosError PosixFileSystem::Create(const std::string& name, const FileStamp* like,
                                 Handle* handle) {
  *handle = kNoHandle;
  std::string found;
  FileInfo info;
  int err = Entry(name, &found, &info);
  if (err == 0) {
    if (DosError number = WritableEntry(info)) return number;
    // Made anew, never emptied: a descriptor that another program opened on
    // the old file, or another name of it, sees nothing the run writes.
    if (sys_.RemoveAt(dir_fd_, found.c_str()) != 0 && errno != ENOENT)
      return Fail(errno, HostOp::kRemove);
  } else if (err != ENOENT) {
    return Fail(err, HostOp::kStat);
  }

  int fd = CreateNew(found, like != nullptr ? 0600 : 0666);
  if (fd < 0) return errno == EEXIST ? kAccessDenied : Fail(errno, HostOp::kCreate);
  if (like != nullptr) {
    if (DosError number = Adopt(fd, *like, 0777)) {
      sys_.Close(fd);
      return number;
    }
  }
  *handle = fd;
  return kOk;
}

DosError PosixFileSystem::CreateReplacement(const std::string& name, Handle* handle) {
  *handle = kNoHandle;
  Replacement replacement;
  FileInfo info;
  int err = Entry(name, &replacement.target, &info);
  if (err == 0) {
    if (DosError number = WritableEntry(info)) return number;
    replacement.target_exists = true;
    replacement.target_stamp = info.stamp;
  } else if (err != ENOENT) {
    return Fail(err, HostOp::kStat);
  }

  int fd = -1;
  DosError number = MakeUnderTemporaryName(
      [&] { return sys_.Random(); },
      [&](const std::string& temporary) -> DosError {
        fd = CreateNew(temporary, 0600);
        if (fd < 0) return errno == EEXIST ? kNameTaken : Fail(errno, HostOp::kCreate);
        replacement.temporary = temporary;
        return kOk;
      });
  if (number == kOk) {
    replacements_[fd] = replacement;
    *handle = fd;
  }
  return number;
}

DosError PosixFileSystem::CommitReplacement(Handle handle) {
  Replacement replacement;
  if (!TakeReplacement(replacements_, handle, &replacement)) return kInvalidHandle;
  CommitSteps steps;
  steps.flush = [&]() -> DosError {
    return sys_.Sync(handle) != 0 ? Fail(errno, HostOp::kSync) : kOk;
  };
  steps.permit = [&]() -> DosError {
    if (replacement.target_exists) return Adopt(handle, replacement.target_stamp, 0777);
    // A new file gets what any new file of the process gets; one made from
    // another (the user file) no more than that one, by the rule of TOP.TMP.
    unsigned mode = 0666 & ~sys_.CreationMask();
    if (replacement.published) mode = 0644;
    if (replacement.limited) return Adopt(handle, replacement.limit, mode);
    return sys_.Chmod(handle, mode) != 0 ? Fail(errno, HostOp::kChmod) : kOk;
  };
  steps.close = [&] { return Close(handle); };
  steps.rename = [&]() -> DosError {
    return sys_.RenameAt(dir_fd_, replacement.temporary.c_str(),
                         replacement.target.c_str()) != 0
               ? Fail(errno, HostOp::kRename)
               : kOk;
  };
  steps.discard = [&] { sys_.RemoveAt(dir_fd_, replacement.temporary.c_str()); };
  // The new entry reaches the disk with the directory.
  steps.flush_entry = [&] { sys_.Sync(dir_fd_); };
  return CommitInOrder(steps);
}

void PosixFileSystem::PublishNewReplacement(Handle handle) {
  auto replacement = replacements_.find(handle);
  if (replacement != replacements_.end()) replacement->second.published = true;
}

void PosixFileSystem::LimitNewReplacement(Handle handle, const FileStamp& limit) {
  auto replacement = replacements_.find(handle);
  if (replacement == replacements_.end()) return;
  replacement->second.limited = true;
  replacement->second.limit = limit;
}

void PosixFileSystem::DiscardReplacement(Handle handle) {
  Replacement replacement;
  if (!TakeReplacement(replacements_, handle, &replacement)) return;
  sys_.Close(handle);
  sys_.RemoveAt(dir_fd_, replacement.temporary.c_str());
}

DosError PosixFileSystem::Remove(const std::string& name) {
  std::string found;
  FileInfo info;
  if (int err = Entry(name, &found, &info)) return Fail(err, HostOp::kRemove);
  if (info.kind == FileInfo::kDirectory) return kAccessDenied;
  if (sys_.RemoveAt(dir_fd_, found.c_str()) != 0) return Fail(errno, HostOp::kRemove);
  return kOk;
}

DosError PosixFileSystem::Moved(long result, HostOp op, size_t* moved) const {
  if (result >= 0) {
    *moved = static_cast<size_t>(result);
    return kOk;
  }
  return Retry(errno) ? kMoveAgain : Fail(errno, op);
}

DosError PosixFileSystem::Read(Handle handle, void* data, size_t size, size_t* done) {
  char* bytes = static_cast<char*>(data);
  return Transfer(size, done, [&](size_t at, size_t* moved) {
    return Moved(sys_.Read(handle, bytes + at, size - at), HostOp::kRead, moved);
  });
}

DosError PosixFileSystem::Write(Handle handle, const void* data, size_t size,
                                size_t* done) {
  const char* bytes = static_cast<const char*>(data);
  return Transfer(size, done, [&](size_t at, size_t* moved) {
    return Moved(sys_.Write(handle, bytes + at, size - at), HostOp::kWrite, moved);
  });
}

DosError PosixFileSystem::WriteGathered(Handle handle, const Piece* pieces, size_t count,
                                        size_t* done) {
#ifdef IOV_MAX
  constexpr size_t kMostPieces = IOV_MAX;
#else
  constexpr size_t kMostPieces = 16;  // the least that any host takes
#endif
  gathered_.clear();
  size_t size = 0;
  for (size_t i = 0; i < count; ++i) {
    if (pieces[i].size == 0) continue;
    gathered_.push_back({const_cast<void*>(pieces[i].data), pieces[i].size});
    size += pieces[i].size;
  }
  // The pieces not yet stored begin at `first`, whose start moves on past
  // the bytes of it that a short call stored.
  size_t first = 0;
  return Transfer(size, done, [&](size_t, size_t* moved) {
    int pieces_now = static_cast<int>(std::min(gathered_.size() - first, kMostPieces));
    DosError number =
        Moved(sys_.WriteGathered(handle, gathered_.data() + first, pieces_now),
              HostOp::kWrite, moved);
    for (size_t left = number == kOk ? *moved : 0; left > 0;) {
      struct iovec& piece = gathered_[first];
      size_t taken = std::min(left, piece.iov_len);
      piece.iov_base = static_cast<char*>(piece.iov_base) + taken;
      piece.iov_len -= taken;
      left -= taken;
      if (piece.iov_len == 0) ++first;
    }
    return number;
  });
}

DosError PosixFileSystem::Seek(Handle handle, uint64_t offset) {
  if (sys_.Seek(handle, offset) < 0) return Fail(errno, HostOp::kSeek);
  return kOk;
}

DosError PosixFileSystem::Size(Handle handle, uint64_t* size) {
  FileStamp stamp;
  DosError number = Stamp(handle, &stamp);
  *size = stamp.size;
  return number;
}

DosError PosixFileSystem::Stamp(Handle handle, FileStamp* stamp) {
  FileInfo info;
  if (sys_.Stat(handle, &info) != 0) return Fail(errno, HostOp::kStat);
  *stamp = info.stamp;
  return kOk;
}

DosError PosixFileSystem::Close(Handle handle) {
  // Not retried on EINTR: the descriptor is released either way.
  if (sys_.Close(handle) != 0 && errno != EINTR) return Fail(errno, HostOp::kClose);
  return kOk;
}

namespace {

// The holder of the flock lock of `key` (device:inode) in lines of the
// kernel's list of locks, as /proc/locks and a descriptor's fdinfo give
// them ("lock:\t" before each there):
//   1: FLOCK  ADVISORY  WRITE 1234 08:01:5678 0 EOF
// A waiter's line has "->" after the number.  0 when none holds it.
uint64_t FlockHolderIn(const std::string& text, const std::string& key) {
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    if (line.compare(0, 5, "lock:") == 0) line.erase(0, 5);
    std::istringstream words(line);
    std::string number, kind, advisory, mode, pid, file;
    words >> number >> kind >> advisory >> mode >> pid >> file;
    if (kind == "FLOCK" && file == key) return std::strtoull(pid.c_str(), nullptr, 10);
  }
  return 0;
}

}  // namespace

std::string PosixFileSystem::ReadSmallFile(int dir, const char* name) {
  int fd = sys_.OpenAt(dir, name, O_RDONLY | O_CLOEXEC | O_NOFOLLOW, 0);
  if (fd < 0) return "";
  std::string text;
  char block[4096];
  for (long got;
       text.size() < (1u << 20) && (got = sys_.Read(fd, block, sizeof block)) > 0;)
    text.append(block, static_cast<size_t>(got));
  sys_.Close(fd);
  return text;
}

uint64_t PosixFileSystem::LockHolder() {
  // Linux lists every lock in /proc/locks with the number of the process
  // that took it; other hosts have no list.  That process may have handed
  // the lock on to a child and ended, and its number may be another
  // process's by now: it is named only while one of its own descriptors
  // holds the lock, as the descriptor's fdinfo says, which the run may
  // read only of a process it could trace.  Else nobody is named.
  FileInfo info;
  if (dir_fd_ < 0 || sys_.Stat(dir_fd_, &info) != 0) return 0;
  char key[64];
  std::snprintf(key, sizeof key, "%02x:%02x:%llu", major(info.stamp.volume),
                minor(info.stamp.volume),
                static_cast<unsigned long long>(info.stamp.index));
  uint64_t listed = FlockHolderIn(ReadSmallFile(AT_FDCWD, "/proc/locks"), key);
  if (listed == 0) return 0;
  std::string where = "/proc/" + std::to_string(listed) + "/fdinfo";
  int fdinfo = sys_.Open(where.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  if (fdinfo < 0) return 0;
  std::vector<std::string> names;
  constexpr size_t kMostDescriptors = 1u << 16;
  sys_.ListDirectory(fdinfo, [&](const char* name) {
    if (name[0] != '.' && names.size() < kMostDescriptors) names.push_back(name);
  });
  uint64_t holder = 0;
  for (const std::string& name : names) {
    if (FlockHolderIn(ReadSmallFile(fdinfo, name.c_str()), key) == listed) {
      holder = listed;
      break;
    }
  }
  sys_.Close(fdinfo);
  return holder;
}

DosError PosixFileSystem::LockDirectory(bool wait) {
  if (dir_fd_ < 0) return kInvalidHandle;
  auto try_once = [&]() -> DosError {
    int result;
    do result = sys_.Lock(dir_fd_);
    while (result != 0 && Retry(errno));
    if (result == 0) return kOk;
    return errno == EWOULDBLOCK ? kLockViolation : Fail(errno, HostOp::kLock);
  };
  return WaitForLock(
      wait, lock_wait_ms_, interrupt_, try_once,
      [&](int milliseconds) { sys_.Pause(milliseconds); }, [&] { return sys_.Clock(); });
}

DosError PosixFileSystem::LockShared(Handle handle, int wait_ms) {
  auto try_once = [&]() -> DosError {
    int result;
    do result = sys_.LockRecords(handle, true);
    while (result != 0 && Retry(errno));
    if (result == 0) return kOk;
    // A writer's lock in the way: POSIX lets the host say so either way.
    return errno == EAGAIN || errno == EACCES ? kLockViolation
                                              : Fail(errno, HostOp::kLock);
  };
  return WaitForLock(
      true, wait_ms, interrupt_, try_once,
      [&](int milliseconds) { sys_.Pause(milliseconds); }, [&] { return sys_.Clock(); });
}

void PosixFileSystem::Unlock(Handle handle) { sys_.LockRecords(handle, false); }

void PosixFileSystem::RemoveLeftovers() {
  if (dir_fd_ < 0) return;
  SweepLeftovers(
      [&](const std::function<void(std::string_view)>& each) {
        sys_.ListDirectory(dir_fd_, [&](const char* name) { each(name); });
      },
      [&](const std::string& name) {
        FileInfo info;
        return sys_.StatAt(dir_fd_, name.c_str(), false, &info) == 0 &&
               info.kind == FileInfo::kRegular;
      },
      [&](const std::string& name) { sys_.RemoveAt(dir_fd_, name.c_str()); });
}

}  // namespace tallix
