#!/usr/bin/env python3
"""Runs the tallix of every build tree on the same boards and fails on any difference.

    cross_compare.py REFERENCE_BUILD OTHER_BUILD... [--large]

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

--large adds a board whose user file is over 2 GiB (about 2.2 GB of disk,
written once): it must run to the end on every build.
"""
import argparse
import hashlib
import os
import shlex
import shutil
import struct
import subprocess
import sys
import tempfile
import time

RECORD = 1000
SUCCESS = 0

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
]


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
                                   stdin=subprocess.DEVNULL, timeout=1800)
        seconds = time.monotonic() - started
        look = read if whole_files else digest
        outcome = {"status": completed.returncode, "stdout": completed.stdout,
                   "stderr": completed.stderr}
        for name in ("TOP.TMP", "NMB-TLIX.ANS", "NMB-TLIX.ASC", "NMB-TLIX.HTM", "USERS.DAT"):
            outcome[name] = look(os.path.join(data, name))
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


def check_expected(board, outcome, status, users):
    """The reference outcome itself: the status the board must end with, and the files."""
    failures = []
    if outcome["status"] != status:
        failures.append("%s: status %d, expected %d; transcript %r, report %r" % (
            board, outcome["status"], status, outcome["stderr"][-200:], outcome["stdout"]))
    if outcome["USERS.DAT"] != users:
        failures.append("%s: USERS.DAT was changed" % board)
    if status == SUCCESS and users is not None and not outcome["stderr"].endswith(
            b"Done..  Written NMB-TLIX.ANS in specified path!\r\n"):
        failures.append("%s: the run did not end with the final line" % board)
    if status != SUCCESS and users is not None and not outcome["stdout"].startswith(
            b"Runtime error %d" % status):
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
        # a machine without that says so instead of failing on a full disk.
        free = shutil.disk_usage(work).free
        if args.large and free < 5 * 10 ** 9:
            print("cross comparison: the board over 2 GiB is left out, only %.1f GB free"
                  % (free / 1e9))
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
            outcomes = []
            for build in builds:
                if large:
                    os.rename(board_dir, data)
                else:
                    shutil.copytree(board_dir, data)
                arguments = [a.format(data=data)
                             for a in (["{data}"] if tallix_args is None else tallix_args)]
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
            failures += check_expected(name, outcomes[0], status, users)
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
