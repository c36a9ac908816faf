#!/usr/bin/env python3
"""Runs the tallix of every build tree on the same boards and fails on any difference.

    cross_compare.py REFERENCE_BUILD OTHER_BUILD... [--large [--short-disk-because WHY]]

Each build tree names the emulator that runs its programs in emulator.txt
(empty for a native build).  For every board the reference build's
tallix-mkusers writes USERS.DAT; every build's tallix-mkusers must write the
same bytes, and every build's tallix, run on a fresh copy of the board in
the same directory, must give the same exit status, standard output,
transcript (standard error), TOP.TMP and NMB-TLIX.ANS (and its plain text and
web page where asked for), leave the same files
in the directory, and leave USERS.DAT as it was.  The reference run's
outcome is also checked against what the board must give, so that agreement
on a wrong answer fails too.

The period bulletins are compared too: on boards given a TALLIX.PER whose
last run stands far ahead of any host's clock, every build keeps the periods
that the snapshot has (the clock rolls nothing back), so each makes the same
week's, month's and last month's bulletins and the same new snapshot
whatever the day.  The snapshot is written by the layout doc/periods.md
documents (tests/e2e/period_model.py).

--large adds a board whose user file is over 2 GiB (about 2.2 GB of disk,
written once): it must run to the end on every build.  A machine without the
room fails, unless --short-disk-because says why the board may be left out
there; the comparison then says that it left it out, and why.
"""
import argparse
import hashlib
import os
import re
import shlex
import shutil
import struct
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
import period_model  # noqa: E402

RECORD = 1000
SUCCESS = 0
DAMAGED_SNAPSHOT = 35
PERIOD_FILES = ("NMB-TLXW.ANS", "NMB-TLXM.ANS", "NMB-TLXL.ANS", "TALLIX.PER")
PERIOD_COMPANIONS = tuple(name[:-3] + kind for name in PERIOD_FILES[:3] for kind in ("ASC", "HTM"))
# The bulletins of the other kinds, by the option that asks for them, and their companions.
KIND_OPTIONS = (("C", "--callers"), ("F", "--file-counts"))
KIND_FILES = tuple("NMB-TL%s%s.%s" % (letter, period, ext) for letter, _ in KIND_OPTIONS
                   for period in "AWML" for ext in ("ANS", "ASC", "HTM"))
# The forms of --utf8 and --json: every bulletin's UTF-8 copy, and the lists as JSON, whose
# "made" (the moment of each run) is the one member that may differ.
LOOK_FILES = tuple(name[:-4] + ".UTF8.ANS" for name in ("NMB-TLIX.ANS",) + PERIOD_FILES[:3]) + (
    "NMB-TLIX.JSN",)
MADE = re.compile(rb'"made":"[^"]*"')
# The period runs' local time: the same zone, by a rule that every host's C library reads.
PERIOD_ZONE = "UTC0"

# name, tallix-mkusers options (None: no USERS.DAT), tallix arguments (None: the DATA path;
# "{data}" stands for it), expected exit status.
BOARDS = [
    ("sample", ["--seed", "1994", "--users", "40"], None, SUCCESS),
    ("one user", ["--seed", "3", "--users", "1"], None, SUCCESS),
    ("more than 2500 ranked", ["--seed", "7", "--users", "3000"], None, SUCCESS),
    ("odd values", ["--seed", "5", "--users", "30", "--set", "2:ulbytes=-0",
                    "--set", "3:ulbytes=0.5", "--set", "4:dlbytes=2.5",
                    "--set", "5:ulbytes=1e36", "--set", "6:dlbytes=-1234.5",
                    "--set", "7:ulbytes=18446744073709551616", "--set", "8:dlbytes=inf",
                    "--set", "9:calls=-2147483648", "--set", "10:msgs=2147483647",
                    "--set", "11:msgs=2147483647", "--set", "12:ulbytes=4.9e-324",
                    "--set", "13:name=\\x01\\x1b[2J\\xff" + "n" * 40], None, SUCCESS),
    ("signalling NaN, excluded user", ["--seed", "2", "--users", "20", "--set", "4:exclude=1",
                                       "--set", "4:dlbytes=snan"], None, 207),
    ("signalling NaN of the sysop", ["--seed", "2", "--users", "20",
                                     "--set", "1:ulbytes=snan"], None, 207),
    ("quiet NaN, excluded user", ["--seed", "2", "--users", "20", "--set", "4:exclude=1",
                                  "--set", "4:ulbytes=nan"], None, SUCCESS),
    ("quiet NaN, ranked user", ["--seed", "2", "--users", "20", "--set", "4:exclude=0",
                                "--set", "4:ulbytes=nan"], None, 207),
    ("opposite infinities", ["--seed", "2", "--users", "20", "--set", "1:dlbytes=inf",
                             "--set", "2:dlbytes=-inf", "--set", "1:exclude=1",
                             "--set", "2:exclude=1"], None, 207),
    ("overflow", ["--seed", "2", "--users", "20", "--set", "1:ulbytes=1.7e308",
                  "--set", "2:ulbytes=1.7e308", "--set", "1:exclude=1",
                  "--set", "2:exclude=1"], None, 205),
    ("partial record", ["--seed", "4", "--users", "25", "--extra-bytes", "500"], None, 100),
    ("empty", ["--users", "0"], None, 100),
    # The transcript names the path tried: given with its separator, it is the same on
    # every host.
    ("no user file", None, ["{data}/"], 2),
    ("usage", None, [], 1),
    ("unknown option", None, ["--bogus"], 1),
    # The plain text and the web page, of a board named in the header, with the odd
    # handle and values: the same bytes on every host.
    ("companions", ["--seed", "5", "--users", "30", "--set", "5:ulbytes=1e36",
                    "--set", "13:name=\\x01\\x1b[2J\\xff<b>&amp;\"'",
                    "--set", "14:name=Caf\\x82\\x20\\xdb\\xb2\\xb1"],
     ["--ascii", "--html", "--board-name", "Caf\u00e9 \u2588 Nord", "{data}"], SUCCESS),
    ("board name too long", None, ["--board-name", "N" * 30, "{data}"], 1),
    # With the snapshot of period_snapshot() beside USERS.DAT.
    ("periods", ["--seed", "1994", "--users", "40"], ["--periods", "--ascii", "--html", "{data}"],
     SUCCESS),
    ("periods, odd values", ["--seed", "5", "--users", "30", "--set", "2:ulbytes=-0",
                             "--set", "5:ulbytes=1e36", "--set", "6:dlbytes=-1234.5",
                             "--set", "8:dlbytes=inf", "--set", "9:calls=-2147483648",
                             "--set", "13:name=\\x01\\x1b[2J\\xff" + "n" * 40],
     ["--periods", "{data}"], SUCCESS),
    # Every form for other programs, of the period board with odd handles: the UTF-8
    # copies and the JSON the same bytes on every host.
    ("periods, UTF-8 and JSON", ["--seed", "1994", "--users", "40", "--set", "2:ulbytes=1e36",
                                 "--set", "3:name=Caf\\x82\\x20\\xdb\\xb2\\x22\\x5c\\x01"],
     ["--periods", "--utf8", "--json", "--board-name", "Caf\u00e9 Nord", "{data}"], SUCCESS),
    ("periods, damaged snapshot", ["--seed", "3", "--users", "12"], ["{data}/", "--periods"],
     DAMAGED_SNAPSHOT),
    # The lists of every kind, 32-bit extremes among the counts, a handle kept out by name.
    ("lists of every kind", ["--seed", "5", "--users", "30", "--set", "9:calls=-2147483648",
                             "--set", "10:msgs=2147483647", "--set", "11:calls=2147483647",
                             "--set", "12:ulfiles=-1", "--set", "3:name=SysOp"],
     ["--callers", "--file-counts", "--exclude", "  sysop ", "--ascii", "--html", "{data}"],
     SUCCESS),
    ("periods, every kind", ["--seed", "1994", "--users", "40", "--set", "3:name=Guest"],
     ["--periods", "--callers", "--file-counts", "--exclude", "GUEST", "--ascii", "{data}"],
     SUCCESS),
]


def period_snapshot(users, damaged=False):
    """A TALLIX.PER of a last run on 2037-12-31 23:00 UTC (the last year that a 32-bit time
    holds): this week from Monday the 28th and this month from the 1st, the starts at half of
    each record's counters (but a reused record, a reset counter and three records new
    since), last month's lists of November 2037."""
    last_run, week_start, month_start = 2145913200, 2145571200, 2143238400
    states = []
    for i in range(len(users) // RECORD - 3):
        r = users[i * RECORD:(i + 1) * RECORD]
        name = r[1:1 + r[0]]
        if i == 3:
            name = b"before the reuse"
        calls, = struct.unpack_from("<i", r, 215)
        ulfiles, dlfiles, ulbytes, dlbytes = struct.unpack_from("<iidd", r, 227)
        msgs, = struct.unpack_from("<i", r, 259)
        half = lambda x: x / 2 if x == x and abs(x) != float("inf") else x
        start = {"name": name.decode("latin-1"), "calls": calls // 2, "ulfiles": ulfiles // 2,
                 "dlfiles": dlfiles // 2, "ulbytes": half(ulbytes),
                 "dlbytes": half(dlbytes) * (3 if i == 5 else 1), "msgs": msgs // 2}
        states.append(period_model.state_bytes(start, start, start))
    november = {"year": 2037, "month": 11, "start": 2140646400, "first": False,
                "uploads": [("Last \x07month's best", 123456789.0), ("Second", 5.0)],
                "downloads": [("Only one", 42.0)],
                "totals": {"ulbytes": 123456794.0, "dlbytes": 42.0, "ulfiles": 3, "dlfiles": 1,
                           "calls": 9, "msgs": 2}}
    data = period_model.snapshot_bytes(last_run, week_start, month_start, states, None, november)
    return data[:-5] if damaged else data


def read(path):
    try:
        with open(path, "rb") as f:
            return f.read()
    except FileNotFoundError:
        return None


def digest(path):
    if not os.path.exists(path):
        return None
    sha = hashlib.sha256()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            sha.update(block)
    return sha.hexdigest()


class Build:
    def __init__(self, path):
        self.path = os.path.abspath(path)
        self.name = os.path.basename(self.path)
        with open(os.path.join(self.path, "emulator.txt")) as f:
            self.emulator = shlex.split(f.read())
        suffix = ".exe" if os.path.exists(os.path.join(self.path, "tallix.exe")) else ""
        self.tallix_path = os.path.join(self.path, "tallix" + suffix)
        self.mkusers_path = os.path.join(self.path, "tallix-mkusers" + suffix)

    def mkusers(self, options, path):
        subprocess.run([*self.emulator, self.mkusers_path, *options, path], check=True)

    def run(self, args, data, whole_files=True):
        """Everything a run shows: its status, its two streams and the files it leaves."""
        started = time.monotonic()
        completed = subprocess.run([*self.emulator, self.tallix_path, *args], capture_output=True,
                                   stdin=subprocess.DEVNULL, timeout=1800,
                                   env=dict(os.environ, TZ=PERIOD_ZONE))
        seconds = time.monotonic() - started
        look = read if whole_files else digest
        outcome = {"status": completed.returncode, "stdout": completed.stdout,
                   "stderr": completed.stderr}
        for name in ("TOP.TMP", "NMB-TLIX.ANS", "NMB-TLIX.ASC", "NMB-TLIX.HTM",
                     "USERS.DAT") + PERIOD_FILES + PERIOD_COMPANIONS + KIND_FILES + LOOK_FILES:
            outcome[name] = look(os.path.join(data, name))
        if outcome["NMB-TLIX.JSN"] is not None:
            outcome["NMB-TLIX.JSN"] = MADE.sub(b'"made":"(the run\'s)"', outcome["NMB-TLIX.JSN"])
        outcome["files left"] = sorted(os.listdir(data))
        return outcome, seconds


def describe(value):
    if isinstance(value, bytes) and len(value) > 200:
        return "%d bytes, sha256 %s" % (len(value), hashlib.sha256(value).hexdigest()[:16])
    return repr(value)


def compare(board, reference, builds, outcomes):
    failures = []
    for build, outcome in zip(builds, outcomes):
        for key in outcomes[0]:
            if outcome[key] != outcomes[0][key]:
                failures.append("%s: %s differs on %s: %s, %s gives %s" % (
                    board, key, build.name, describe(outcome[key]), reference.name,
                    describe(outcomes[0][key])))
    return failures


def check_expected(board, outcome, status, users, args=()):
    """The reference outcome itself: the status the board must end with, and the files."""
    kinds = [letter for letter, option in KIND_OPTIONS if option in args]
    failures = []
    if outcome["status"] != status:
        failures.append("%s: status %d, expected %d; transcript %r, report %r" % (
            board, outcome["status"], status, outcome["stderr"][-200:], outcome["stdout"]))
    if outcome["USERS.DAT"] != users:
        failures.append("%s: USERS.DAT was changed" % board)
    periods = outcome["TALLIX.PER"] is not None
    # The bulletin first, then the other kinds' lists.
    final = b"Done..  Written NMB-TLIX.ANS in specified path!\r\n"
    if kinds:
        final += b"Done..  Written %s in specified path!\r\n" % b", ".join(
            b"NMB-TL%sA.ANS" % k.encode() for k in kinds)
    for letter in kinds:
        if outcome["NMB-TL%sA.ANS" % letter] is None and status == SUCCESS:
            failures.append("%s: no NMB-TL%sA.ANS" % (board, letter))
    if periods and status == SUCCESS:
        final += b"Done..  Written %s and TALLIX.PER in specified path!\r\n" % b", ".join(
            b"NMB-TL%s%s.ANS" % (letter.encode(), period)
            for letter in ["X"] + kinds for period in (b"W", b"M", b"L"))
        if b"The clock stands before the last run, thu 31 dec 2037 23:00" not in \
                outcome["stderr"]:
            failures.append("%s: the clock before the snapshot's last run was not said" % board)
        for name, subject in (("NMB-TLXW.ANS", b"this week, since mon 28 dec"),
                              ("NMB-TLXM.ANS", b"of december 2037"),
                              ("NMB-TLXL.ANS", b"of november 2037")):
            if b"downloaders " + subject + b"\x1b[s" not in (outcome[name] or b""):
                failures.append("%s: %s does not name %r" % (board, name, subject))
        if b"Last ?month's best" not in outcome["NMB-TLXL.ANS"]:
            failures.append("%s: last month's list is not the snapshot's" % board)
    # A run that fails says last what happened and what to do, after the
    # board's own lines: a damaged snapshot does so after the bulletin's.
    ending = outcome["stderr"]
    if status == DAMAGED_SNAPSHOT:
        ending = ending[:ending.rfind(b"tallix: status 35, ")]
    if status in (SUCCESS, DAMAGED_SNAPSHOT) and users is not None and \
            not ending.endswith(final):
        failures.append("%s: the run did not end with the final line" % board)
    if status == DAMAGED_SNAPSHOT and (outcome["stdout"] != b"" or any(
            outcome[name] is not None for name in PERIOD_FILES[:3])):
        failures.append("%s: a damaged snapshot gave a report or period bulletins" % board)
    if status not in (SUCCESS, DAMAGED_SNAPSHOT) and users is not None and \
            not outcome["stdout"].startswith(b"Runtime error %d" % status):
        failures.append("%s: no run-time error report %d" % (board, status))
    return failures


def write_large_board(path):
    """A user file of 2,200,000 records (2.2 GB, past 2^31 bytes): all but five records at
    each end are excluded, so the scratch copy stays small while both passes read all of
    it.  Gives the sha256 that TOP.TMP must have: the ten ranked records in file order."""
    excluded = bytearray(RECORD)
    excluded[403] = 1
    block = bytes(excluded) * 1000
    scratch = hashlib.sha256()
    with open(path, "wb") as f:
        for i in range(2200):
            data = bytearray(block)
            if i in (0, 2199):
                for j in range(5):
                    r = bytearray(RECORD)
                    r[0:5] = b"\x04U%d%02d" % (i // 2199, j)
                    r[215:219] = struct.pack("<i", j + 1)
                    r[235:251] = struct.pack("<dd", 1000.0 * (j + 1) + i, 7.0 * j)
                    data[j * RECORD:(j + 1) * RECORD] = r
                    scratch.update(r)
            f.write(data)
    return os.path.getsize(path), scratch.hexdigest()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("builds", nargs="+")
    parser.add_argument("--large", action="store_true")
    parser.add_argument("--short-disk-because", metavar="WHY")
    args = parser.parse_args()
    builds = [Build(path) for path in args.builds]
    reference = builds[0]
    failures = []
    seconds = {build.name: 0.0 for build in builds}
    work = tempfile.mkdtemp(prefix="tallix-cross-")
    try:
        board_dir = os.path.join(work, "BOARD")
        data = os.path.join(work, "DATA")
        boards = list(BOARDS)
        # The large board needs its 2.2 GB and a copy's worth of room beside it;
        # a machine without that fails before it fills its disk, unless it was
        # told why the board may be left out there.
        free = shutil.disk_usage(work).free
        if args.large and free < 5 * 10 ** 9:
            if not args.short_disk_because:
                sys.exit("cross comparison: only %.1f GB free for the board over 2 GiB, which "
                         "needs 5 GB (--short-disk-because WHY leaves it out)" % (free / 1e9))
            print("cross comparison: the board over 2 GiB is LEFT OUT, only %.1f GB free: %s"
                  % (free / 1e9, args.short_disk_because))
        elif args.large:
            boards.append(("over 2 GiB", "large", None, SUCCESS))
        for name, options, tallix_args, status in boards:
            os.mkdir(board_dir)
            users_path = os.path.join(board_dir, "USERS.DAT")
            if options == "large":
                size, scratch = write_large_board(users_path)
                assert size > 2 ** 31, size
            elif options is not None:
                reference.mkusers(options, users_path)
                for build in builds[1:]:
                    other = os.path.join(work, "OTHER.DAT")
                    build.mkusers(options, other)
                    if read(other) != read(users_path):
                        failures.append("%s: tallix-mkusers of %s writes other bytes" % (
                            name, build.name))
                    os.remove(other)
            large = options == "large"
            users = digest(users_path) if large else read(users_path)
            if name.startswith("periods"):
                with open(os.path.join(board_dir, "TALLIX.PER"), "wb") as f:
                    f.write(period_snapshot(users, damaged="damaged" in name))
            outcomes = []
            for build in builds:
                if large:
                    os.rename(board_dir, data)
                else:
                    shutil.copytree(board_dir, data)
                # A failed run's last line names the file: given with its
                # separator, the path reads the same on every host.
                arguments = [a.format(data=data)
                             for a in (["{data}/"] if tallix_args is None else tallix_args)]
                outcome, took = build.run(arguments, data, whole_files=not large)
                seconds[build.name] += took
                outcomes.append(outcome)
                if large:
                    for left in ("TOP.TMP", "NMB-TLIX.ANS"):
                        if os.path.exists(os.path.join(data, left)):
                            os.remove(os.path.join(data, left))
                    os.rename(data, board_dir)
                else:
                    shutil.rmtree(data)
            failures += check_expected(name, outcomes[0], status, users, tallix_args or ())
            if "--json" in (tallix_args or []):
                failures += ["%s: %s was not written" % (name, left) for left in LOOK_FILES
                             if outcomes[0][left] is None]
            if large and outcomes[0]["TOP.TMP"] != scratch:
                failures.append("%s: TOP.TMP is not the ten ranked records" % name)
            failures += compare(name, reference, builds, outcomes)
            print("%-32s status %3d on %s" % (name, outcomes[0]["status"],
                                              ", ".join(b.name for b in builds)))
            shutil.rmtree(board_dir)
    finally:
        shutil.rmtree(work)
    print("time in tallix: " + ", ".join("%s %.1fs" % kv for kv in seconds.items()))
    for failure in failures:
        print("FAIL " + failure, file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
