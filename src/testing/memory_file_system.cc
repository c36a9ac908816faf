/*
 * Keeps files in memory as two maps: names lead to an entry's index, and indexes lead to entries,
 * while open handles hold the index too. An entry thus lives on until its last name and its last
 * handle are gone, which Forget() decides. Operations that stand for host calls sit between
 * Begin() and End() of the fault plan, whose error can take the place of their usual work, though
 * closing and committing still use up the handle. Change stamps come from a counter, and waiting
 * moves a separate clock.
 */
#include "testing/memory_file_system.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/error.h"
#include "platform/host_error.h"
#include "platform/host_policy.h"
#include "platform/interrupt.h"
#include "platform/names.h"

namespace tallix {
namespace {

// A planned errno, mapped as the host layer maps it; 0 without one.
DosError Planned(const Fault* fault, HostOp op) {
  // A fault with no errno may still ask for a short transfer, so it counts as success here and
  // OnHandle() passes its `missing` on.
  return fault != nullptr && fault->err != 0 ? DosErrorFromErrno(fault->err, op) : kOk;
}

}  // namespace

// The stamp is a count of changes, not a time, so two changes in a row never share one. New bytes
// move both stamps; a change of names moves only `changed`.
void MemoryFileSystem::Changed(Entry& entry, bool bytes) {
  entry.changed = ++clock_;
  if (bytes) entry.modified = entry.changed;
}

MemoryFileSystem::Entry& MemoryFileSystem::NewEntry(const std::string& path, Kind kind) {
  Unlink(path);
  uint64_t index = next_index_++;
  names_[path] = index;
  Entry& entry = files_[index] = Entry{};
  entry.kind = kind;
  entry.index = index;
  Changed(entry, true);
  return entry;
}

void MemoryFileSystem::Unlink(const std::string& path) {
  auto name = names_.find(path);
  if (name == names_.end()) return;
  uint64_t file = name->second;
  names_.erase(name);
  Changed(files_.at(file), false);  // one name fewer, as a host counts links
  Forget(file);
}

// Erases the entry once neither a name nor a handle refers to it, so callers must drop their own
// reference first.
void MemoryFileSystem::Forget(uint64_t file) {
  for (const auto& [path, index] : names_)
    if (index == file) return;
  for (const auto& [handle, open] : handles_)
    if (open.file == file) return;
  files_.erase(file);
}

void MemoryFileSystem::AddDirectory(const std::string& path) {
  NewEntry(path, Kind::kDirectory);
}

void MemoryFileSystem::AddFile(const std::string& path, std::string bytes,
                               bool writable) {
  Entry& entry = NewEntry(path, Kind::kFile);
  entry.bytes = std::move(bytes);
  entry.writable = writable;
}

void MemoryFileSystem::AddFifo(const std::string& path) { NewEntry(path, Kind::kFifo); }

void MemoryFileSystem::AddLink(const std::string& path, const std::string& target) {
  NewEntry(path, Kind::kLink).bytes = target;
}

void MemoryFileSystem::AddHardLink(const std::string& path, const std::string& existing) {
  uint64_t file = names_.at(existing);
  Unlink(path);
  names_[path] = file;
  Changed(files_.at(file), false);  // one name more
}

void MemoryFileSystem::Rewrite(const std::string& path, std::string bytes) {
  // Changed in place: the index stays, so open handles see the new bytes, as they would not after
  // AddFile() on the same path. `path` must have an entry.
  Entry& entry = *Mutable(path);
  entry.bytes = std::move(bytes);
  Changed(entry, true);
}

MemoryFileSystem::Entry* MemoryFileSystem::Mutable(const std::string& path) {
  auto name = names_.find(path);
  return name == names_.end() ? nullptr : &files_.at(name->second);
}

const MemoryFileSystem::Entry* MemoryFileSystem::Find(const std::string& path) const {
  auto name = names_.find(path);
  return name == names_.end() ? nullptr : &files_.at(name->second);
}

std::vector<std::string> MemoryFileSystem::Paths() const {
  std::vector<std::string> paths;
  for (const auto& [path, file] : names_) paths.push_back(path);
  return paths;
}

// An exact match wins, then one that differs only in case, then the name as given, for a file yet
// to be made: with DATA/A.DBF there, "a.dbf" in DATA gives DATA/A.DBF.
std::string MemoryFileSystem::At(const std::string& name) const {
  std::string path = dir_.empty() ? name : dir_ + "/" + name;
  if (Find(path) != nullptr) return path;
  // The smallest, so that the choice does not depend on the order of a
  // listing; a listing holds only the names in the directory itself.
  std::string dir = DirectoryOf(path);
  for (const auto& [other, file] : names_)
    if (DirectoryOf(other) == dir && SameIgnoringCase(BaseOf(other), BaseOf(path)))
      return other;
  return path;
}

// Tells a missing file from a missing directory: X in an existing DATA gives kFileNotFound, but
// NODIR/X gives kPathNotFound. The root needs no entry.
DosError MemoryFileSystem::MissingError(const std::string& path) const {
  std::string dir = DirectoryOf(path);
  if (dir == "." || dir.empty()) return kFileNotFound;
  const Entry* entry = Find(dir);
  return entry != nullptr && entry->kind == Kind::kDirectory ? kFileNotFound
                                                             : kPathNotFound;
}

// A missing file is no obstacle as long as its directory exists, since the caller is about to make
// it. Links are not followed here, so one at this name is refused.
DosError MemoryFileSystem::Unwritable(const std::string& path) const {
  const Entry* entry = Find(path);
  if (entry == nullptr) return MissingError(path) == kPathNotFound ? kPathNotFound : kOk;
  return entry->kind != Kind::kFile || !entry->writable ? kAccessDenied : kOk;
}

Handle MemoryFileSystem::NewHandle(const std::string& path) {
  Handle handle = next_handle_++;
  handles_[handle] = Open{path, names_.at(path), 0, ""};
  return handle;
}

DosError MemoryFileSystem::OpenDirectory(const std::string& dir) {
  std::string path = dir;
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  const Fault* fault = faults_.Begin(HostOp::kOpen, path);
  DosError number = Planned(fault, HostOp::kOpen);
  const Entry* entry = Find(path);
  bool root = path.empty() || path == "." || path == "/";
  if (number == kOk && !root && (entry == nullptr || entry->kind != Kind::kDirectory))
    number = kPathNotFound;
  // Set only on success, so a failed open leaves the earlier directory in use. The root is kept as
  // empty, which makes At() add no slash.
  if (number == kOk) dir_ = path == "/" ? "" : path;
  faults_.End();
  return number;
}

DosError MemoryFileSystem::OpenExisting(const std::string& file, Links links,
                                        Handle* handle) {
  *handle = kNoHandle;
  const std::string path = At(file);
  const Fault* fault = faults_.Begin(HostOp::kOpen, path);
  std::string name = path;
  const Entry* entry = Find(path);
  if (entry != nullptr && entry->kind == Kind::kLink && links == Links::kFollow) {
    // One step only: a link that leads to another link is still a link below and is refused.
    name = entry->bytes;
    entry = Find(name);
  }
  DosError number = Planned(fault, HostOp::kOpen);
  if (number != kOk) {
  } else if (entry != nullptr && entry->kind == Kind::kLink) {
    number = kAccessDenied;
  } else if (entry == nullptr || entry->kind != Kind::kFile) {
    number = MissingError(name);
  } else if (!entry->writable) {
    number = kAccessDenied;
  } else {
    *handle = NewHandle(name);
  }
  faults_.End();
  return number;
}

DosError MemoryFileSystem::Create(const std::string& name, const FileStamp* like,
                                  Handle* handle) {
  *handle = kNoHandle;
  const std::string path = At(name);
  const Fault* fault = faults_.Begin(HostOp::kCreate, path);
  DosError number = Planned(fault, HostOp::kCreate);
  if (number == kOk) number = Unwritable(path);
  if (number == kOk) {
    // Made anew, as the host does: another file than the one it replaces,
    // which a handle opened on it keeps.
    Entry& entry = NewEntry(path, Kind::kFile);
    if (like != nullptr) entry.mode = like->mode;
    *handle = NewHandle(path);
  }
  faults_.End();
  return number;
}

DosError MemoryFileSystem::CreateReplacement(const std::string& name, Handle* handle) {
  *handle = kNoHandle;
  const std::string path = At(name);
  const Fault* fault = faults_.Begin(HostOp::kCreate, path);
  DosError number = Planned(fault, HostOp::kCreate);
  if (number == kOk) number = Unwritable(path);
  if (number == kOk) {
    // The target keeps its bytes until the commit, and its mode, if it exists, passes to the
    // temporary.
    std::string temporary = DirectoryOf(path) + "/" + TemporaryName(temporaries_++);
    uint32_t mode = Find(path) != nullptr ? Find(path)->mode : Entry{}.mode;
    NewEntry(temporary, Kind::kFile).mode = mode;
    *handle = NewHandle(temporary);
    handles_[*handle].replaces = path;
  }
  faults_.End();
  return number;
}

DosError MemoryFileSystem::CommitReplacement(Handle handle) {
  auto open = handles_.find(handle);
  const Fault* fault =
      faults_.Begin(HostOp::kRename, open == handles_.end() ? "" : open->second.path);
  DosError number = Planned(fault, HostOp::kRename);
  if (open == handles_.end() || open->second.replaces.empty()) {
    number = kInvalidHandle;
  } else {
    // Copied, as the erase below destroys the original. The handle is used up even when the rename
    // fails.
    Open replacement = open->second;
    handles_.erase(open);
    if (number == kOk) {
      // Renamed over the entry, which keeps its name and case.
      Unlink(replacement.replaces);
      // The new bytes take the old name: with DATA/T at index 7 replacing DATA/A at index 3,
      // DATA/A now leads to 7 and DATA/T goes. Index 3 stays only for open handles or hard links.
      names_[replacement.replaces] = replacement.file;
      names_.erase(replacement.path);
      Changed(files_.at(replacement.file), false);
    } else {
      Unlink(replacement.path);
    }
  }
  faults_.End();
  return number;
}

void MemoryFileSystem::LimitNewReplacement(Handle handle, const FileStamp& limit) {
  auto open = handles_.find(handle);
  if (open == handles_.end() || open->second.replaces.empty()) return;
  if (Find(open->second.replaces) != nullptr) return;  // the old file gives its own
  // Can only take permissions away: 0644 limited by 0600 becomes 0600.
  files_.at(open->second.file).mode &= limit.mode;
}

// The handle must come from CreateReplacement(), since the file's name is removed without a look
// at `replaces`. A planned fault stops nothing here.
void MemoryFileSystem::DiscardReplacement(Handle handle) {
  auto open = handles_.find(handle);
  faults_.Begin(HostOp::kRemove, open == handles_.end() ? "" : open->second.path);
  if (open != handles_.end()) {
    std::string temporary = open->second.path;
    handles_.erase(open);
    Unlink(temporary);
  }
  faults_.End();
}

DosError MemoryFileSystem::Remove(const std::string& name) {
  const std::string path = At(name);
  const Fault* fault = faults_.Begin(HostOp::kRemove, path);
  DosError number = Planned(fault, HostOp::kRemove);
  const Entry* entry = Find(path);
  if (number == kOk && entry == nullptr) number = MissingError(path);
  if (number == kOk && entry->kind == Kind::kDirectory) number = kAccessDenied;
  if (number == kOk) Unlink(path);
  faults_.End();
  return number;
}

// Frame of the calls on a handle: `body` runs only for an open handle with no planned error, and
// gets the count of bytes to fall short by. An unknown handle is reported ahead of any planned
// error.
template <typename Body>
DosError MemoryFileSystem::OnHandle(HostOp op, Handle handle, Body body, size_t size) {
  auto open = handles_.find(handle);
  const Fault* fault =
      open == handles_.end()
          ? faults_.Begin(op, "")
          : faults_.Begin(op, open->second.path, open->second.position, size);
  DosError number = kOk;
  if (open == handles_.end()) {
    number = kInvalidHandle;
  } else if ((number = Planned(fault, op)) == kOk) {
    body(open->second, files_.at(open->second.file),
         fault != nullptr ? fault->missing : size_t{0});
  }
  faults_.End();
  return number;
}

DosError MemoryFileSystem::Read(Handle handle, void* data, size_t size, size_t* done) {
  *done = 0;
  return OnHandle(
      HostOp::kRead, handle,
      [&](Open& open, Entry& entry, size_t missing) {
        uint64_t position = open.position;
        size_t left = position < entry.bytes.size() ? entry.bytes.size() - position : 0;
        size_t count = std::min(size, left);
        // With 10 bytes, position 4 and size 8, `left` and `count` are 6; a `missing` of 2 makes
        // it 4, and one above 6 makes it 0.
        count -= std::min(count, missing);
        if (count > 0) std::memcpy(data, entry.bytes.data() + position, count);
        open.position += count;
        *done = count;
      },
      size);
}

DosError MemoryFileSystem::Write(Handle handle, const void* data, size_t size,
                                 size_t* done) {
  *done = 0;
  return OnHandle(
      HostOp::kWrite, handle,
      [&](Open& open, Entry& entry, size_t missing) {
        size_t count = size - std::min(size, missing);
        uint64_t position = open.position;
        // Writing past the end fills the gap with zero bytes: 4 bytes at position 20 of a 10-byte
        // file make 24, with 10 to 19 zero.
        if (entry.bytes.size() < position + count) entry.bytes.resize(position + count);
        if (count > 0) {
          entry.bytes.replace(position, count, static_cast<const char*>(data), count);
          ++entry.writes;
          Changed(entry, true);
        }
        open.position += count;
        *done = count;
      },
      size);
}

DosError MemoryFileSystem::Seek(Handle handle, uint64_t offset) {
  return OnHandle(HostOp::kSeek, handle,
                  [&](Open& open, Entry&, size_t) { open.position = offset; });
}

DosError MemoryFileSystem::Size(Handle handle, uint64_t* size) {
  *size = 0;
  return OnHandle(HostOp::kStat, handle,
                  [&](Open&, Entry& entry, size_t) { *size = entry.bytes.size(); });
}

DosError MemoryFileSystem::Stamp(Handle handle, FileStamp* stamp) {
  *stamp = FileStamp{};
  return OnHandle(HostOp::kStat, handle, [&](Open&, Entry& entry, size_t) {
    // Rewritten files keep their index and replaced ones get a new one, which tells the two apart.
    stamp->index = entry.index;
    stamp->size = entry.bytes.size();
    stamp->modified = entry.modified;
    stamp->changed = entry.changed;
    stamp->mode = entry.mode;
  });
}

DosError MemoryFileSystem::Close(Handle handle) {
  auto open = handles_.find(handle);
  const Fault* fault =
      faults_.Begin(HostOp::kClose, open == handles_.end() ? "" : open->second.path);
  DosError number = kOk;
  if (open == handles_.end()) {
    number = kInvalidHandle;
  } else {
    Open closed = open->second;
    // The lock goes with its handle, or the entry would stay counted as locked.
    if (closed.locked) --files_.at(closed.file).shared_locks;
    handles_.erase(open);
    if (!closed.replaces.empty()) Unlink(closed.path);
    // Needed for a file whose names went while it was open.
    Forget(closed.file);
    number = Planned(fault, HostOp::kClose);
  }
  faults_.End();
  return number;
}

DosError MemoryFileSystem::LockDirectory(bool wait) {
  const Fault* fault = faults_.Begin(HostOp::kLock, dir_);
  DosError number = Planned(fault, HostOp::kLock);
  if (number == kOk) {
    // A lock held until a wait frees itself on the first call that waits, while kHeld fails even
    // then. Nothing loops here, and taking our own lock again succeeds.
    if (lock_ == kHeldUntilWait && wait) lock_ = kFree;
    if (lock_ == kHeld || lock_ == kHeldUntilWait)
      number = kLockViolation;
    else
      lock_ = kOurs;
  }
  faults_.End();
  return number;
}

DosError MemoryFileSystem::LockShared(Handle handle, int wait_ms) {
  // Each try is a call of its own in the fault plan. A writer's lock comes back through `held`,
  // since OnHandle() sees a successful call, and a handle already locked is not counted twice.
  auto try_once = [&]() -> DosError {
    bool held = false;
    DosError number =
        OnHandle(HostOp::kLock, handle, [&](Open& open, Entry& entry, size_t) {
          held = entry.writer_lock;
          if (held || open.locked) return;
          open.locked = true;
          ++entry.shared_locks;
        });
    return number == kOk && held ? kLockViolation : number;
  };
  NoInterrupt none;
  // Pauses go through Pause(), so its hook can end the writer's lock between two tries.
  return WaitForLock(
      true, wait_ms, none, try_once, [&](int ms) { Pause(ms); }, [&] { return now_ms_; });
}

void MemoryFileSystem::Unlock(Handle handle) {
  (void)OnHandle(HostOp::kLock, handle, [&](Open& open, Entry& entry, size_t) {
    // A handle without a lock changes nothing, which keeps the count right when Unlock() is called
    // twice.
    if (open.locked) --entry.shared_locks;
    open.locked = false;
  });
}

void MemoryFileSystem::Pause(int milliseconds) {
  now_ms_ += milliseconds;
  ++pauses_;
  if (on_pause_) on_pause_(milliseconds);
}

DosError MemoryFileSystem::LockFromAnotherRun() {
  if (lock_ == kOurs) return kLockViolation;
  lock_ = kHeld;
  return kOk;
}

void MemoryFileSystem::EndOtherRun() {
  if (lock_ != kOurs) lock_ = kFree;
}

void MemoryFileSystem::RemoveLeftovers() {
  faults_.Begin(HostOp::kList, dir_);
  // Gathered first, as Unlink() erases from the map being walked.
  std::vector<std::string> leftovers;
  for (const auto& [path, file] : names_) {
    if (DirectoryOf(path) == (dir_.empty() ? "." : dir_) &&
        IsTemporaryName(BaseOf(path)) && files_.at(file).kind == Kind::kFile)
      leftovers.push_back(path);
  }
  for (const std::string& path : leftovers) Unlink(path);
  faults_.End();
}

}  // namespace tallix
