// The process around a run: what the host hands it and what it needs of the
// host beyond files.  One implementation per host (process_posix.cc,
// process_win.cc); nothing above the platform layer knows which.
#ifndef TALLIX_PLATFORM_PROCESS_H_
#define TALLIX_PLATFORM_PROCESS_H_

#include <string>
#include <string_view>
#include <vector>

#include "platform/console.h"
#include "platform/file_system.h"
#include "platform/interrupt.h"

namespace tallix {

// Sets the process up for a run; call it first.  A standard stream that is
// closed is opened on the null device, so that no file of the run can take
// its place; the signals that would end a run half-way without its clean-up
// (a closed pipe, a file-size limit) are ignored, and those that ask it to
// stop (Ctrl-C, SIGTERM, SIGHUP; on Windows the console's Ctrl-C, Ctrl-Break
// and close) raise HostInterrupt().
void PrepareProcess();

// The arguments after the program name (UTF-8 where the host has wide ones).
std::vector<std::string> Arguments(int argc, char** argv);

// Standard error, where the transcript goes, and standard output, which
// carries only the run-time error report.  Both take bytes as they are (a
// CR LF stays two bytes); a write that fails is lost, never an error.
TextSink& StandardError();
TextSink& StandardOutput();
// Whether standard error is a terminal that takes escape sequences.
bool StandardErrorIsTerminal();
// Whether standard output wants a bulletin's CP437 bytes in UTF-8: on POSIX
// when the locale is UTF-8 (terminal_locale.h); on Windows when it is a
// console, which is then made ready for it (escape sequences, UTF-8) until
// the process ends.  Otherwise it takes the bytes as they are.
bool StandardOutputTakesUtf8();

const Interrupt& HostInterrupt();

// The host's file system; LockDirectory waits up to a minute.
FileSystem& HostFileSystem();
// A second one, for a second directory of the run (the web directory): its
// OpenDirectory is that directory's, made after the first one's, with the
// rights the run has then.
FileSystem& HostWebFileSystem();

// The characters that end a directory name, the one a DATA path gets when
// it ends in none of them first.
std::string_view PathSeparators();

}  // namespace tallix

#endif  // TALLIX_PLATFORM_PROCESS_H_
