// The bulletin's first twelve lines: the screen set-up, the logo picture on
// screen rows 1 to 7, and the column titles and rule of rows 8 and 9.  The
// same on every run.
#ifndef TALLIX_BULLETIN_HEADER_H_
#define TALLIX_BULLETIN_HEADER_H_

#include <string>
#include <string_view>

#include "bulletin/bulletin_writer.h"
#include "userdata/run_error.h"

namespace tallix {

inline constexpr int kHeaderChunks = 12;

// Chunk i (from 0) of the header, without its line end.
std::string_view HeaderChunk(int i);

// Creates the bulletin and writes the twelve chunks, each with a line end.
Error WriteHeader(BulletinWriter& writer, const std::string& bulletin_path);

}  // namespace tallix

#endif  // TALLIX_BULLETIN_HEADER_H_
