// The file system as the run sees it: DOS-style opens and creates, blocks of
// bytes at a position, sizes, and the few things a nightly job needs to be
// safe in a directory that other programs write: files replaced whole, no
// link followed into somewhere else, one run at a time.
//
// Every result is an error number (0 on success) in the DOS numbering of
// error.h; the host's own failures are mapped by the implementation through
// host_error.h.  A run opens its DATA directory once; every later operation
// names a bare upper-case name in it ("USERS.DAT"), found in any case, and
// never resolves the DATA path again: what a path names cannot change under
// the run.
#ifndef TALLIX_PLATFORM_FILE_SYSTEM_H_
#define TALLIX_PLATFORM_FILE_SYSTEM_H_

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/error.h"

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
  int64_t changed = 0;   // last change of any kind (contents or status), which
                         // no program can set back; the host's finest unit
  uint32_t mode = 0;     // permission bits (0 where the host has none)
  uint32_t owner = 0;
  uint32_t group = 0;

  // Same file, same size, same last write and last change.
  bool SameVersion(const FileStamp& other) const {
    return volume == other.volume && index == other.index && size == other.size &&
           modified == other.modified && changed == other.changed;
  }
};

// Bytes to be written, one of the pieces that a gathered write puts one
// after another.
struct Piece {
  const void* data = nullptr;
  size_t size = 0;
};

// Whether an open may follow a symbolic link at the name.
enum class Links { kFollow, kRefuse };

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // Opens the DATA directory `dir` (as the user gave it, with or without its
  // separator) for the rest of the run; every later operation names a bare
  // file name in it and never resolves `dir` again.  On POSIX a run started
  // as root goes on only where root and the directory's owner control every
  // step of the path (else 5, with a Refusal), then takes the account of
  // the directory's owner (its user, its primary group and its
  // supplementary groups; root keeps root in a directory root owns) before
  // it touches any file in it, and a switch that fails ends the run.  0, or
  // the error number that the open check reports (3 for a directory that
  // is not there).  Called once per run, first.
  virtual DosError OpenDirectory(const std::string& dir) = 0;

  // Opens the existing regular file `name` for reading at position 0.  A
  // file with no write permission counts as read-only and is refused with 5,
  // as DOS refuses to open a read-only file for writing.  With
  // Links::kRefuse a symbolic link at the name gives 5; with Links::kFollow
  // it is followed hop by hop, only where root or the directory's owner
  // made each link (and, for a run as root, owns each directory on the
  // way), else 5 with a Refusal.  Opening has no effect of its own on what the name is: a
  // device or FIFO is never waited on or made the run's terminal, and is
  // refused.
  virtual DosError OpenExisting(const std::string& name, Links links, Handle* handle) = 0;

  // Makes the file `name` anew, open for reading and writing at position 0:
  // an existing entry (of any case, never followed through a link) is
  // removed and a new file created exclusively in its place, so that no
  // handle opened on the old one sees what the run writes.  A symbolic
  // link, a read-only or a non-regular entry gives 5 and is left alone.
  // With `like` the file gets its permission bits and, where the run may,
  // its owner and group.
  virtual DosError Create(const std::string& name, const FileStamp* like,
                          Handle* handle) = 0;

  // Starts replacing `name` as a whole: refuses, as Create would, an entry
  // that Create would refuse, and otherwise creates a new temporary file
  // beside it (see names.h; a name that is taken, by anything, is passed
  // over), open for writing.  `name` is not touched until CommitReplacement.
  virtual DosError CreateReplacement(const std::string& name, Handle* handle) = 0;
  // Puts the temporary in place: flushes it to the disk, gives it the
  // permissions (and, where the run may, owner and group) of the file it
  // replaces, renames it over that file's entry, keeping the entry's case,
  // and flushes the directory.  The handle is closed either way; on failure
  // the temporary is removed and `path` is as it was.
  virtual DosError CommitReplacement(Handle handle) = 0;
  // Closes the handle and removes its temporary.
  virtual void DiscardReplacement(Handle handle) = 0;
  // Where the replacement replaces nothing, the new file gets no permission
  // bit that `limit` lacks (a file made from another, such as a copy of its
  // contents, is thus no more readable than that one).  A file it replaces
  // still gives its own.  A host without permission bits ignores it.
  virtual void LimitNewReplacement(Handle handle, const FileStamp& limit) = 0;
  // Where the replacement replaces nothing, the new file is readable by
  // everyone and written by its owner alone (0644), whatever the process's
  // creation mask: a page that a web server serves.  A file it replaces
  // still gives its own.  A host without permission bits ignores it.
  virtual void PublishNewReplacement(Handle handle) { (void)handle; }

  // Removes a file of the run (of any case), never what a link points to.
  virtual DosError Remove(const std::string& name) = 0;

  // Reads up to `size` bytes at the position; `*done` tells how many came.
  virtual DosError Read(Handle handle, void* data, size_t size, size_t* done) = 0;
  // Writes `size` bytes at the position; `*done` tells how many were stored.
  virtual DosError Write(Handle handle, const void* data, size_t size, size_t* done) = 0;
  // Writes the `count` pieces one after another at the position, as one
  // write (one call where the host has a gathered write), straight from
  // where they lie; `*done` tells how many of their bytes were stored.
  virtual DosError WriteGathered(Handle handle, const Piece* pieces, size_t count,
                                 size_t* done) = 0;
  // Sets the position; a position past the end is no error.
  virtual DosError Seek(Handle handle, uint64_t offset) = 0;
  // The file's current size in bytes.
  virtual DosError Size(Handle handle, uint64_t* size) = 0;
  // The file's identity, version and permissions.
  virtual DosError Stamp(Handle handle, FileStamp* stamp) = 0;
  // Closes the handle; it is gone afterwards even when the close fails.
  virtual DosError Close(Handle handle) = 0;

  // Takes the lock of one run on the directory that OpenDirectory opened,
  // held until the process ends: 0, or 33 (lock violation) while another
  // process holds it.  With `wait` it waits for the lock, up to the host's
  // bound.  Any other number means that the directory cannot be locked.
  virtual DosError LockDirectory(bool wait) = 0;
  // The process that holds the directory's lock, once LockDirectory found it
  // held: its id, for the sysop; 0 where the host cannot tell.
  virtual uint64_t LockHolder() = 0;
  // Removes the temporaries (regular files only) that a run killed before
  // it could clean up left in the directory.  Only for the lock's holder.
  virtual void RemoveLeftovers() = 0;

  // Words on why the last OpenDirectory or OpenExisting was refused, where
  // the host knows more than the number says (which step of a path, and
  // what to change); "" otherwise.
  virtual std::string Refusal() const { return std::string(); }
  // Where the last OpenDirectory found nothing at its path: the path of a
  // directory that differs from it only in the case of its names, for the
  // words; "" where there is none, or the host cannot tell.
  virtual std::string CaseTwin() const { return std::string(); }
  // The bytes free for the run in the directory that OpenDirectory opened,
  // for the words of a full disk; false where the host cannot tell.
  virtual bool FreeBytes(uint64_t* bytes) {
    (void)bytes;
    return false;
  }

  // Takes a shared lock on the whole of the open file, of the kind that the
  // board's writers take on what they write (POSIX record locks; Windows
  // byte-range locks, which DOS file sharing maps to): while it is held, no
  // writer that locks what it writes changes the file.  A writer's lock is
  // waited for, looked at every kLockPollMs (host_policy.h), up to
  // `wait_ms`.  0; 33 while a writer still holds a lock in the file; 255
  // when interrupted; any other number means the file cannot be locked.
  virtual DosError LockShared(Handle handle, int wait_ms) = 0;
  // Lets go of the lock (closing the file does too).
  virtual void Unlock(Handle handle) = 0;

  // The host's clock, in milliseconds from a moment of its own; it never
  // goes back.  The run's bounds in time are read from it alone.
  virtual int64_t Now() = 0;
  // Waits `milliseconds` (an interruption may end it early).
  virtual void Pause(int milliseconds) = 0;
};

}  // namespace tallix

#endif  // TALLIX_PLATFORM_FILE_SYSTEM_H_
