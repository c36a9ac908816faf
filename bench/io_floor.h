// The I/O floor of a run: the file operations of a run of tallix on a board,
// and nothing else.  The same opens, creates, reads, writes, seeks, size
// queries, stamps, locks and closes, of the same sizes and in the same
// order, through the same file-system layer, but no ranking, no formatting
// and no bulletin text of its own.  A run's time is measured against it; a
// test holds its calls against a real run's, so that it cannot drift.
#ifndef TALLIX_BENCH_IO_FLOOR_H_
#define TALLIX_BENCH_IO_FLOOR_H_

#include <string>

#include "platform/file_system.h"

namespace tallix {

// The operations of a run on the board in `dir` (ending in "/").  The
// bulletin's bytes are those of `bulletin`, the bulletin that a run of
// tallix made of this board, so that the floor hands over as many 128-byte
// blocks as the run, at the same points; the positions fetched for the rows
// are those of the first records.  0, or the number of the first failure.
DosError IoFloor(FileSystem& fs, const std::string& dir, const std::string& bulletin);

}  // namespace tallix

#endif  // TALLIX_BENCH_IO_FLOOR_H_
