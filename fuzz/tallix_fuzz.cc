// libFuzzer target: the whole run on a memory file system, with the input as
// USERS.DAT, writing the plain text and the web page too.  Checks what must
// hold for any user file; the same input as a bulletin of its own, for the
// screen that the companions are made from; and as TALLIX.PER beside a
// board of its own, for a run with --periods.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bulletin/companions.h"
#include "driver/run.h"
#include "platform/names.h"
#include "testing/board.h"
#include "testing/fixed_clock.h"
#include "testing/memory_file_system.h"
#include "testing/string_sink.h"
#include "userdata/user_record.h"

namespace {

using tallix::kRecordSize;

void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "invariant broken: %s\n", what);
    std::abort();
  }
}

// The records the ranking takes: whole records whose ExcludeFlag is 0.
std::string Ranked(const std::string& users) {
  std::string ranked;
  for (size_t at = 0; at + kRecordSize <= users.size(); at += kRecordSize) {
    if (users[at + tallix::UserRecord::kExcludeFlag] == 0)
      ranked.append(users, at, kRecordSize);
  }
  return ranked;
}

size_t Count(const std::string& text, const std::string& what) {
  size_t count = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
    ++count;
  return count;
}

// What the plain text of any bytes is: at most 25 lines of at most 79
// columns, no escape byte.
void CheckPlainText(const std::string& plain) {
  Check(plain.find('\x1b') == std::string::npos, "no escape in the plain text");
  Check(Count(plain, "\r\n") <= 25, "at most a screen of lines");
  size_t start = 0;
  for (size_t end; (end = plain.find("\r\n", start)) != std::string::npos;
       start = end + 2)
    Check(end - start <= 79, "no line over 79 columns");
  Check(plain.size() - start <= 79, "no line over 79 columns");
}

// The input as TALLIX.PER beside a board of a few callers, in a run with
// --periods on a fixed clock: whatever the snapshot holds, the all-time
// bulletin is that of a plain run, USERS.DAT is untouched, and a run that
// does not end well leaves the snapshot as it was and no temporary.
void CheckAsSnapshot(const std::string& snapshot) {
  static const std::string users = tallix::Board({{"Caller One", 5000, 700, 0, 3},
                                                  {"Caller Two", 900, 12000, 0, 4},
                                                  {"Sysop", 1e9, 1e9, 1, 99}});
  auto run = [](tallix::MemoryFileSystem& fs, const std::vector<std::string>& args) {
    tallix::StringSink screen, report;
    tallix::Console console(screen, false);
    tallix::NoInterrupt no_interrupt;
    static const tallix::FixedClock clock(1798761600, 60);  // 2027-01-01 01:00
    tallix::RunContext host{fs, console, report, no_interrupt};
    host.clock = &clock;
    return tallix::RunTallix(args, host);
  };
  static const std::string plain = [&] {
    tallix::MemoryFileSystem fs;
    fs.AddDirectory("DATA");
    fs.AddFile("DATA/USERS.DAT", users);
    Check(run(fs, {"DATA"}) == 0, "the plain run");
    return fs.Find("DATA/NMB-TLIX.ANS")->bytes;
  }();
  tallix::MemoryFileSystem fs;
  fs.AddDirectory("DATA");
  fs.AddFile("DATA/USERS.DAT", users);
  fs.AddFile("DATA/TALLIX.PER", snapshot);
  int status = run(fs, {"--periods", "DATA"});
  Check(status == 0 || status == 35 || status == 205 || status == 207,
        "exit status with a snapshot");
  Check(fs.Find("DATA/USERS.DAT")->bytes == users, "USERS.DAT unchanged");
  Check(fs.Find("DATA/NMB-TLIX.ANS")->bytes == plain,
        "the all-time bulletin, whatever the snapshot");
  if (status != 0)
    Check(fs.Find("DATA/TALLIX.PER")->bytes == snapshot, "the snapshot kept");
  for (const std::string& path : fs.Paths())
    Check(!tallix::IsTemporaryName(tallix::BaseOf(path)), "no temporary left behind");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string users(reinterpret_cast<const char*>(data), size);
  tallix::MemoryFileSystem fs;
  fs.AddDirectory("DATA");
  fs.AddFile("DATA/USERS.DAT", users);
  const std::string kYesterday = "yesterday's bulletin";
  fs.AddFile("DATA/NMB-TLIX.ANS", kYesterday);
  tallix::StringSink screen, report;
  tallix::Console console(screen, false);
  tallix::NoInterrupt no_interrupt;
  tallix::RunContext host{fs, console, report, no_interrupt};
  int status = tallix::RunTallix({"--ascii", "--html", "DATA"}, host);

  // Without file faults only these can end a run.
  Check(status == 0 || status == 100 || status == 205 || status == 207, "exit status");
  Check(fs.Find("DATA/USERS.DAT")->bytes == users, "USERS.DAT unchanged");
  Check(fs.Find("DATA/USERS.DAT")->writes == 0, "USERS.DAT never written");
  Check(fs.Find("DATA/TOP.TMP")->bytes == Ranked(users),
        "TOP.TMP holds the ranked users");
  Check(status == 100 || size % kRecordSize == 0, "a partial record ends the run");

  const tallix::MemoryFileSystem::Entry* bulletin = fs.Find("DATA/NMB-TLIX.ANS");
  if (status == 0) {
    Check(report.text().empty(), "no report on success");
    Check(bulletin != nullptr && Count(bulletin->bytes, "\r\n") == 26, "26 line ends");
    Check(bulletin->bytes.size() >= 7 &&
              bulletin->bytes.compare(bulletin->bytes.size() - 7, 7, "----- -") == 0,
          "bulletin ends with the bottom rule");
    Check(bulletin->bytes.find('\x1b') == 0, "bulletin starts with its header");
    Check(fs.Find("DATA/NMB-TLIX.ASC")->bytes == tallix::PlainTextOf(bulletin->bytes),
          "the plain text of the bulletin");
    CheckPlainText(fs.Find("DATA/NMB-TLIX.ASC")->bytes);
    const std::string& page = fs.Find("DATA/NMB-TLIX.HTM")->bytes;
    Check(
        Count(page, "<pre>") == 1 && Count(page, "</pre>") == 1 && Count(page, "<b") == 1,
        "no markup from a handle");
  } else {
    char start[32];
    std::snprintf(start, sizeof start, "Runtime error %03d at ", status);
    Check(report.text().rfind(start, 0) == 0 && report.text().size() == 33, "one report");
    // Callers only ever see a whole bulletin: a run that ends early leaves
    // yesterday's as it was.
    Check(bulletin != nullptr && bulletin->bytes == kYesterday,
          "yesterday's bulletin kept");
  }
  // Nothing but the three files, and the two companions of a run that ends
  // well, is left in the directory.
  Check(fs.Paths().size() == (status == 0 ? 6u : 4u), "no temporary left behind");

  // The input as a bulletin: any bytes leave a screen.
  CheckPlainText(tallix::PlainTextOf(users));
  const std::string page = tallix::WebPageOf(users, users);
  Check(Count(page, "<pre>") == 1 && Count(page, "</pre>") == 1, "one block on the page");

  CheckAsSnapshot(users);
  return 0;
}
