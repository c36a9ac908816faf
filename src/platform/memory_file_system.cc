/*
 * Keeps files, directories and fifos in a map by path and lets chosen calls fail or fall short.
 * Each open, create, close and operation on a handle is counted and logged by Begin, which also
 * looks up a plan for that call; the call then maps the planned errno or works on the entry, and
 * End runs the hook. The methods that add entries or plans are not counted, so set-up does not
 * shift the call numbers.
 */
#include "platform/memory_file_system.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/error.h"
#include "platform/host_error.h"

namespace tallix {
namespace {

// "a/b" gives "a" and a bare name gives "."; "/b" gives an empty string, which MissingError
// accepts as a directory that is there.
std::string DirectoryOf(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : path.substr(0, slash);
}

}  // namespace

void MemoryFileSystem::AddDirectory(const std::string& path) {
  entries_[path] = Entry{Kind::kDirectory, {}, true, 0};
}

void MemoryFileSystem::AddFile(const std::string& path, std::string bytes,
                               bool writable) {
  // Replaces whatever stood at the path and does not ask for a parent directory.
  entries_[path] = Entry{Kind::kFile, std::move(bytes), writable, 0};
}

void MemoryFileSystem::AddFifo(const std::string& path) {
  entries_[path] = Entry{Kind::kFifo, {}, true, 0};
}

const MemoryFileSystem::Entry* MemoryFileSystem::Find(const std::string& path) const {
  auto it = entries_.find(path);
  return it == entries_.end() ? nullptr : &it->second;
}

// One plan per call number: a later FailCall or ShortCall for the same call replaces the earlier
// one, so a call cannot both fail and fall short.
void MemoryFileSystem::FailCall(uint64_t call, int err) { plans_[call] = Plan{err, 0}; }

void MemoryFileSystem::ShortCall(uint64_t call, size_t missing) {
  plans_[call] = Plan{0, missing};
}

const MemoryFileSystem::Plan* MemoryFileSystem::Begin(CallKind kind,
                                                      const std::string& path) {
  // Counted before the lookup, so a plan for n meets the call that brings the count to n. Calls
  // that go on to fail are counted and logged too.
  ++calls_;
  log_.push_back(Call{kind, path});
  auto it = plans_.find(calls_);
  return it == plans_.end() ? nullptr : &it->second;
}

// Runs once the call has had its effect but before its caller sees the result, so the hook finds
// the new state.
void MemoryFileSystem::End() {
  if (on_call_) on_call_(calls_);
}

// Tells a missing file from a missing directory: for "d/x" the answer is kFileNotFound when "d" is
// a directory, and kPathNotFound when it is absent or something else.
int MemoryFileSystem::MissingError(const std::string& path) const {
  std::string dir = DirectoryOf(path);
  if (dir == "." || dir.empty()) return kFileNotFound;
  const Entry* entry = Find(dir);
  return entry != nullptr && entry->kind == Kind::kDirectory ? kFileNotFound
                                                             : kPathNotFound;
}

Handle MemoryFileSystem::NewHandle(const std::string& path) {
  Handle handle = next_handle_++;
  // Stores the path and a position, not the entry, so two handles on one path share its bytes but
  // move independently.
  handles_[handle] = Open{path, 0};
  return handle;
}

int MemoryFileSystem::OpenExisting(const std::string& path, Handle* handle) {
  *handle = kNoHandle;
  const Plan* plan = Begin(CallKind::kOpen, path);
  int number = kOk;
  auto it = entries_.find(path);
  // A planned error comes before any look at the entry, so it strikes whether or not the file
  // exists.
  if (plan != nullptr && plan->err != 0) {
    number = DosErrorFromErrno(plan->err, HostCall::kOpen);
  } else if (it == entries_.end() || it->second.kind != Kind::kFile) {
    number = MissingError(path);
  } else if (!it->second.writable) {
    number = kAccessDenied;
  } else {
    *handle = NewHandle(path);
  }
  End();
  return number;
}

int MemoryFileSystem::Create(const std::string& path, Handle* handle) {
  *handle = kNoHandle;
  const Plan* plan = Begin(CallKind::kCreate, path);
  int number = kOk;
  auto it = entries_.find(path);
  if (plan != nullptr && plan->err != 0) {
    number = DosErrorFromErrno(plan->err, HostCall::kOpen);
  } else if (it == entries_.end()) {
    if (MissingError(path) == kPathNotFound) {
      number = kPathNotFound;
    } else {
      entries_[path] = Entry{};
      *handle = NewHandle(path);
    }
  } else if (it->second.kind != Kind::kFile || !it->second.writable) {
    number = kAccessDenied;
  } else {
    // Empties the file in place; other handles on this path keep their positions and find no bytes
    // there.
    it->second.bytes.clear();
    *handle = NewHandle(path);
  }
  End();
  return number;
}

// The common frame of reading, writing, seeking and sizing. The body runs only for a known handle
// with no planned errno, so a planned failure leaves bytes and position as they were. An unknown
// handle still counts as a call and is logged with an empty path.
template <typename Body>
int MemoryFileSystem::OnHandle(CallKind kind, Handle handle, HostCall call, Body body) {
  auto open = handles_.find(handle);
  const Plan* plan = Begin(kind, open == handles_.end() ? "" : open->second.path);
  int number = kOk;
  if (open == handles_.end()) {
    number = kInvalidHandle;
  } else if (plan != nullptr && plan->err != 0) {
    number = DosErrorFromErrno(plan->err, call);
  } else {
    body(open->second, entries_[open->second.path], plan != nullptr ? plan->missing : 0);
  }
  End();
  return number;
}

int MemoryFileSystem::Read(Handle handle, void* data, size_t size, size_t* done) {
  *done = 0;
  return OnHandle(CallKind::kRead, handle, HostCall::kRead,
                  [&](Open& open, Entry& entry, size_t missing) {
                    uint64_t position = open.position;
                    // A position past the end leaves 0 bytes; the plain unsigned difference would
                    // wrap to a huge count.
                    size_t left =
                        position < entry.bytes.size() ? entry.bytes.size() - position : 0;
                    size_t count = std::min(size, left);
                    // The inner minimum keeps this from going below 0: with 6 bytes to give,
                    // missing = 2 leaves 4 and missing = 9 leaves 0.
                    count -= std::min(count, missing);
                    if (count > 0)
                      std::memcpy(data, entry.bytes.data() + position, count);
                    open.position += count;
                    *done = count;
                  });
}

int MemoryFileSystem::Write(Handle handle, const void* data, size_t size, size_t* done) {
  *done = 0;
  return OnHandle(CallKind::kWrite, handle, HostCall::kWrite,
                  [&](Open& open, Entry& entry, size_t missing) {
                    // A short write still returns kOk: 10 bytes with missing = 3 store 7 and
                    // advance the position by 7, and only *done tells.
                    size_t count = size - std::min(size, missing);
                    uint64_t position = open.position;
                    // A write past the end fills the gap with zero bytes: 2 bytes at position 10
                    // of a 4-byte file make it 12 long, with bytes 4 to 9 zero.
                    if (entry.bytes.size() < position + count)
                      entry.bytes.resize(position + count);
                    if (count > 0) {
                      entry.bytes.replace(position, count, static_cast<const char*>(data),
                                          count);
                      ++entry.writes;
                    }
                    open.position += count;
                    *done = count;
                  });
}

int MemoryFileSystem::Seek(Handle handle, uint64_t offset) {
  // The offset is not held to the size; past the end a read finds nothing and a write pads the
  // gap.
  return OnHandle(CallKind::kSeek, handle, HostCall::kOther,
                  [&](Open& open, Entry&, size_t) { open.position = offset; });
}

int MemoryFileSystem::Size(Handle handle, uint64_t* size) {
  *size = 0;
  return OnHandle(CallKind::kSize, handle, HostCall::kOther,
                  [&](Open&, Entry& entry, size_t) { *size = entry.bytes.size(); });
}

int MemoryFileSystem::Close(Handle handle) {
  // Does not go through OnHandle, whose body is skipped on a planned errno: a close has to drop
  // the handle even then.
  auto open = handles_.find(handle);
  const Plan* plan =
      Begin(CallKind::kClose, open == handles_.end() ? "" : open->second.path);
  int number = kOk;
  if (open == handles_.end()) {
    number = kInvalidHandle;
  } else {
    // Erased before the planned error is judged, so a second close of the same handle gives
    // kInvalidHandle. `plan` points into another map and stays valid.
    handles_.erase(open);
    if (plan != nullptr && plan->err != 0)
      number = DosErrorFromErrno(plan->err, HostCall::kOther);
  }
  End();
  return number;
}

}  // namespace tallix
