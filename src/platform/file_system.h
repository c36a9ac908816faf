// The file system as the run sees it: DOS-style opens and creates, blocks of
// bytes at a position, sizes.  Every result is an error number (0 on
// success) in the DOS numbering of error.h; the host's own failures are
// mapped by the implementation (host_error.h).
#ifndef TALLIX_PLATFORM_FILE_SYSTEM_H_
#define TALLIX_PLATFORM_FILE_SYSTEM_H_

#include <cstddef>
#include <cstdint>
#include <string>

namespace tallix {

using Handle = int;
inline constexpr Handle kNoHandle = -1;

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // Opens an existing regular file for reading and writing at position 0.
  virtual int OpenExisting(const std::string& path, Handle* handle) = 0;
  // Creates the file, or empties an existing one, and opens it for reading
  // and writing at position 0.
  virtual int Create(const std::string& path, Handle* handle) = 0;
  // Reads up to `size` bytes at the position; `*done` tells how many came.
  virtual int Read(Handle handle, void* data, size_t size, size_t* done) = 0;
  // Writes `size` bytes at the position; `*done` tells how many were stored.
  virtual int Write(Handle handle, const void* data, size_t size, size_t* done) = 0;
  // Sets the position; a position past the end is no error.
  virtual int Seek(Handle handle, uint64_t offset) = 0;
  // The file's current size in bytes.
  virtual int Size(Handle handle, uint64_t* size) = 0;
  // Closes the handle; it is gone afterwards even when the close fails.
  virtual int Close(Handle handle) = 0;
};

}  // namespace tallix

#endif  // TALLIX_PLATFORM_FILE_SYSTEM_H_
