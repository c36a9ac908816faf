/*
 * Answers a command line that asks only for the help text or the version, before any run is set
 * up. main hands over its arguments first: a true return ends the process with kExitOk, and a
 * false one sends the same arguments on to RunTallix. The test for the three options that must
 * stand alone is shared with ParseArgs, which uses it to refuse them beside other arguments.
 * Nothing here keeps state or reads a file; the text goes to the sink the caller passes in.
 */
#include "driver/help.h"

#include <string_view>

#include "driver/banner.h"

namespace tallix {
namespace {

// One string literal, joined from the adjacent pieces, so each line needs its own \n and a DOS
// path needs its backslashes doubled, which makes that row wider here than on the screen. The
// view's length is found by looking for the terminating NUL, so a \0 inside the text would cut it
// short. The limits are typed in by hand: 1 to 29 characters follows kMaxBoardName, and 0 to 1440
// with default 5 follows TakeRetryMinutes and ShownRetryMinutes in options.cc. A change there does
// not reach this text by itself.
constexpr std::string_view kHelp =
    "Usage: tallix DATA_DIR\n"
    "       tallix [--periods] [--ascii] [--html] [--board-name NAME] DATA_DIR\n"
    "       tallix [--callers] [--file-counts] [--exclude NAME]... DATA_DIR\n"
    "       tallix [--logo FILE] [--utf8] [--sauce] [--json] [--web-dir DIR]\n"
    "              DATA_DIR\n"
    "       tallix --show DATA_DIR\n"
    "       tallix --settings DATA_DIR\n"
    "       tallix --help | --version\n"
    "\n"
    "Makes the bulletin of a SystemX v1.5 board: reads the user file in DATA_DIR,\n"
    "ranks the callers by bytes uploaded and by bytes downloaded, and writes the\n"
    "ANSI bulletin into the same directory.\n"
    "\n"
    "Examples:\n"
    "  tallix /srv/bbs/DATA    a board's DATA directory on Linux\n"
    "  tallix C:\\SX\\DATA       the same on DOS and Windows\n"
    "\n"
    "Files in DATA_DIR (found whatever their case):\n"
    "  USERS.DAT     the user file: read, never written\n"
    "  TALLIX.CFG    the board's options, if any: read, never written\n"
    "  TOP.TMP       the scratch copy of the ranked users, left in place\n"
    "  NMB-TLIX.ANS  the bulletin; a run that fails keeps the old one\n"
    "  NMB-TLIX.ASC  with --ascii: the bulletin as plain text\n"
    "  NMB-TLIX.HTM  with --html: the bulletin as a web page\n"
    "  NMB-TLCA.ANS  with --callers: top callers beside top posters\n"
    "  NMB-TLFA.ANS  with --file-counts: most files uploaded beside downloaded\n"
    "With --periods, also (and NMB-TLCW/CM/CL.ANS, NMB-TLFW/FM/FL.ANS for each\n"
    "kind asked for):\n"
    "  NMB-TLXW.ANS  this week's top ten (the week begins Monday 00:00 local time)\n"
    "  NMB-TLXM.ANS  this month's (from the 1st, 00:00 local time)\n"
    "  NMB-TLXL.ANS  last month's final list, once a month has ended\n"
    "  TALLIX.PER    the counters as each period began, for the next run\n"
    "  (and with --ascii and --html their .ASC and .HTM)\n"
    "With --utf8 each .ANS has a UTF-8 copy beside it, NMB-TLIX.UTF8.ANS and so on;\n"
    "with --json, NMB-TLIX.JSN holds every list and the totals for other programs.\n"
    "With --web-dir DIR the web pages go to DIR instead (readable by everyone):\n"
    "  index.html, all-time.html, week.html, month.html, last-month.html and\n"
    "  tallix.json, the same object as NMB-TLIX.JSN\n"
    "\n"
    "When USERS.DAT cannot be opened, the last line of the transcript names the\n"
    "path tried and the cause, such as\n"
    "  /srv/bbs/DATA/USERS.DAT: no such directory\n"
    "\n"
    "The transcript goes to standard error.  Standard output gets nothing but\n"
    "the report of a run that stopped on an error, such as\n"
    "  Runtime error 101 at 0002:0204.\n"
    "\n"
    "Exit status:\n"
    "  0        done\n"
    "  1        usage: no DATA_DIR, more than one, an unknown option, or a line\n"
    "           of TALLIX.CFG it does not take\n"
    "  2 to 5   USERS.DAT cannot be opened: 2 no such file, 3 no such directory,\n"
    "           4 too many open files, 5 read-only or access denied\n"
    "  33       another run kept the DATA directory busy\n"
    "  34       USERS.DAT could not be read whole within the bound\n"
    "  35       --periods: TALLIX.PER is damaged; it is kept as it is, the period\n"
    "           bulletins are not written, NMB-TLIX.ANS is\n"
    "  255      interrupted (Ctrl-C, SIGTERM, SIGHUP)\n"
    "  other    the number of the run-time error report: 2 to 6 a file, 100 a\n"
    "           short read (an empty or partial USERS.DAT), 101 disk full,\n"
    "           150 to 162 a device, 205 a byte total overflowed, 207 a byte\n"
    "           count that is not a number\n"
    "\n"
    "Options:\n"
    "  --periods          also the period lists: a user's figure is the counter\n"
    "                     now minus the counter when the period began (a new name\n"
    "                     in the record, or a lower counter, counts from zero)\n"
    "  --ascii            also write NMB-TLIX.ASC, the screen as plain text\n"
    "  --html             also write NMB-TLIX.HTM, the screen as a web page\n"
    "  --board-name NAME  the header names the board: \"of NAME\" (1 to 29\n"
    "                     characters) instead of \"of the board\"\n"
    "  --callers          also NMB-TLCA.ANS: top callers (Calls) beside top\n"
    "                     posters (MessagesPosted)\n"
    "  --file-counts      also NMB-TLFA.ANS: most files uploaded beside most\n"
    "                     files downloaded\n"
    "  --exclude NAME     keep the user whose handle is NAME (ASCII case and\n"
    "                     spaces around ignored) out of every list; they still\n"
    "                     count in the totals; may be given again\n"
    "  --logo FILE        the sysop's ANSI art (a file of DATA_DIR, read with the\n"
    "                     board's rights) on rows 1 to 4 of every bulletin's header;\n"
    "                     art that draws past row 4 or column 79, clears or scrolls\n"
    "                     the screen ends the run with status 1, nothing written\n"
    "  --utf8             also a UTF-8 copy of every .ANS (NMB-TLIX.UTF8.ANS, ...)\n"
    "  --sauce            end every .ANS and its copy with a SAUCE record: title,\n"
    "                     the board's name, the date, 80x25, the IBM VGA font\n"
    "  --json             also write NMB-TLIX.JSN: the lists and the totals\n"
    "  --web-dir DIR      the web pages, index.html and tallix.json in DIR, opened\n"
    "                     after DATA_DIR with the board's rights\n"
    "  --show             write the current bulletin to the terminal; no run\n"
    "  --settings         show each setting a run of DATA_DIR would use and where\n"
    "                     it comes from; no run, nothing written\n"
    "  --retry-minutes N  how long to go on trying while USERS.DAT keeps\n"
    "                     changing (0 to 1440, default 5)\n"
    "  -h, --help         show this help and exit\n"
    "  --version          show the banner line and the version and exit\n"
    "Any other argument that begins with - is an unknown option (status 1); a\n"
    "DATA directory named like an option is given as ./--help or ./-x.\n"
    "\n"
    "TALLIX.CFG in DATA_DIR holds the board's options for every run, one a line\n"
    "as key = value, the key an option's name without its dashes, a flag yes or\n"
    "no; ; and # begin a comment line.  An option given here goes over it, and\n"
    "--no-periods, --no-ascii or --no-html turns the file's flag off for a run:\n"
    "  periods = yes\n"
    "  board-name = Night Owl BBS\n"
    "  exclude = Sysop\n"
    "  exclude = Guest\n"
    "(exclude alone may stand on more than one line.)\n"
    "A line it does not take ends the run with status 1 before anything is\n"
    "written.\n"
    "\n"
    "See tallix(1); tallix-mkusers(1) makes boards to try it on.\n";

}  // namespace

// Matches whole arguments, case and all: "--Help" and "--help=1" are not known here. These three
// have no row in the option table, so ParseArgs asks this function before it looks a name up;
// otherwise "--help" beside a directory would be reported as kUnknownOption instead of kAloneOnly.
// A name added here also needs its own branch in ShowHelpOrVersion, whose else would answer it
// with the version, and a consider() call in NearestOption if misspellings are to find it.
bool IsKnownOption(std::string_view arg) {
  return arg == "--help" || arg == "-h" || arg == "--version";
}

// The return value tells main whether the command line has been answered, so it must stay false on
// each path that writes nothing; a true without output would end the program silently with
// kExitOk.
bool ShowHelpOrVersion(const std::vector<std::string>& args, TextSink& out) {
  // The size is tested first because args[0] does not exist when the program is started without
  // arguments. Two arguments fail here even if both are known: {"--help", "A"} returns false with
  // nothing written, and ParseArgs then reports kAloneOnly with "--help" as the culprit.
  if (args.size() != 1 || !IsKnownOption(args[0])) return false;
  if (args[0] == "--help" || args[0] == "-h") {
    out.Write(kHelp);
  } else {
    // Only --version can get here, since the test at the top let three spellings through and the
    // branch above took two of them.
    out.Write(kBanner);
    // TALLIX_VERSION has to expand to a string literal, because it is joined with its neighbours
    // at compile time; a number or a variable would not build. The leading \n puts the version on
    // a line after the banner's text.
    out.Write("\ntallix " TALLIX_VERSION "\n");
  }
  return true;
}

}  // namespace tallix
