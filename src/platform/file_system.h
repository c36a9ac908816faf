// The file system as the run sees it: DOS-style opens and creates, blocks of
// bytes at a position, sizes, and the few things a nightly job needs to be
// safe in a directory that other programs write: files replaced whole, no
// link followed into somewhere else, one run at a time.
//
// Every result is an error number (0 on success) in the DOS numbering of
// error.h; the host's own failures are mapped by the implementation through
// host_error.h.  Paths are the DATA path as the user gave it, a separator,
// and a bare upper-case name; names are found in any case.
#ifndef TALLIX_PLATFORM_FILE_SYSTEM_H_
#define TALLIX_PLATFORM_FILE_SYSTEM_H_

#include <cstddef>
#include <cstdint>
#include <string>

namespace tallix {

using Handle = int;
inline constexpr Handle kNoHandle = -1;

// What a run needs to know of an open file: which file it is and which
// version of it (to tell that it changed under the run), and its permissions
// (to give another file the same).
struct FileStamp {
  uint64_t volume = 0;  // device (Windows: volume serial number)
  uint64_t index = 0;   // inode (Windows: file index)
  uint64_t size = 0;
  int64_t modified = 0;  // last write, in the host's finest unit
  uint32_t mode = 0;     // permission bits (0 where the host has none)
  uint32_t owner = 0;
  uint32_t group = 0;

  // Same file, same size, same last write.
  bool SameVersion(const FileStamp& other) const {
    return volume == other.volume && index == other.index && size == other.size &&
           modified == other.modified;
  }
};

// Whether an open may follow a symbolic link at the name.
enum class Links { kFollow, kRefuse };

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // Opens an existing regular file for reading at position 0.  A file with
  // no write permission counts as read-only and is refused with 5, as DOS
  // refuses to open a read-only file for writing.  With Links::kRefuse a
  // symbolic link at the name gives 5.
  virtual int OpenExisting(const std::string& path, Links links, Handle* handle) = 0;

  // Creates the file, or empties an existing one (of any case), and opens it
  // for reading and writing at position 0.  Never through a link: a symbolic
  // link at the name gives 5 and is left alone; a file with other hard links
  // is replaced by a new one, not emptied.  A read-only or non-regular entry
  // gives 5 and is left alone.  With `like` the file gets its permission
  // bits and, where the run may, its owner and group.
  virtual int Create(const std::string& path, const FileStamp* like, Handle* handle) = 0;

  // Starts replacing `path` as a whole: refuses, as Create would, an entry
  // at `path` that Create would refuse, and otherwise creates a new
  // temporary file beside it (see names.h), open for writing.  `path` is
  // not touched until CommitReplacement.
  virtual int CreateReplacement(const std::string& path, Handle* handle) = 0;
  // Puts the temporary in place: flushes it to the disk, gives it the
  // permissions (and, where the run may, owner and group) of the file it
  // replaces, renames it over that file's entry, keeping the entry's case,
  // and flushes the directory.  The handle is closed either way; on failure
  // the temporary is removed and `path` is as it was.
  virtual int CommitReplacement(Handle handle) = 0;
  // Closes the handle and removes its temporary.
  virtual void DiscardReplacement(Handle handle) = 0;

  // Removes a file of the run (of any case), never what a link points to.
  virtual int Remove(const std::string& path) = 0;

  // Reads up to `size` bytes at the position; `*done` tells how many came.
  virtual int Read(Handle handle, void* data, size_t size, size_t* done) = 0;
  // Writes `size` bytes at the position; `*done` tells how many were stored.
  virtual int Write(Handle handle, const void* data, size_t size, size_t* done) = 0;
  // Sets the position; a position past the end is no error.
  virtual int Seek(Handle handle, uint64_t offset) = 0;
  // The file's current size in bytes.
  virtual int Size(Handle handle, uint64_t* size) = 0;
  // The file's identity, version and permissions.
  virtual int Stamp(Handle handle, FileStamp* stamp) = 0;
  // Closes the handle; it is gone afterwards even when the close fails.
  virtual int Close(Handle handle) = 0;

  // Takes the lock of one run on the directory `dir`, held until the
  // process ends: 0, or 33 (lock violation) while another process holds it.
  // With `wait` it waits for the lock, up to the host's bound.  Any other
  // number means that the directory cannot be locked at all.
  virtual int LockDirectory(const std::string& dir, bool wait) = 0;
  // Removes the temporaries that a run killed before it could clean up left
  // in `dir`.  Only for the holder of the lock.
  virtual void RemoveLeftovers(const std::string& dir) = 0;
};

}  // namespace tallix

#endif  // TALLIX_PLATFORM_FILE_SYSTEM_H_
