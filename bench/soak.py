#!/usr/bin/env python3
"""A busy board, night after night: tallix runs while the board's nodes write USERS.DAT, and
each run's outcome is checked.

For every board size and write rate asked for, `--runs` runs of tallix on a fresh copy of a
board made by tallix-mkusers, while `--writers` writers each rewrite a random caller's record
in place `--rate` times a second.  A locking writer (--locking) takes an exclusive fcntl lock
on the record and writes it in two halves a millisecond apart, as a record written field by
field is; a plain one writes the record in one call, with no lock.  Every record carries a
checksum of its bytes (in bytes the board does not use), so that a record read half-written
is seen.

A run writes a right bulletin when it ends in 0 and every record of its TOP.TMP is whole, and
its bulletin is byte for byte the one that --reference (a tallix run on a quiet copy) makes of
the same reading: the board's excluded records, which no writer touches, at their places, and
the records of TOP.TMP between them.  A run that ends in 0 otherwise is wrong.  The table
gives, per case, the runs that wrote a right bulletin (and of those, how many said they came
from a changing file), those that kept yesterday's, the wrong ones, and the median and
longest time of a run.

    bench/soak.py --tallix build/default/tallix --mkusers build/default/tallix-mkusers \\
        --users 50000,300000 --rates 1,5,10,20 --runs 10

Bounded: each run has a time limit (--timeout), and nothing here is part of the tests.
"""
import argparse
import fcntl
import os
import random
import shutil
import statistics
import struct
import subprocess
import sys
import tempfile
import threading
import time
import zlib

RECORD = 1000
EXCLUDE = 403
UPLOADED = 235
CHECKSUM = 996  # the record's last four bytes: a CRC of the 996 before them
HALF = 500
OWN_READING = "kept changing:"  # the console's word for a bulletin of a changing file


def seal(record):
    record = bytearray(record)
    struct.pack_into("<I", record, CHECKSUM, zlib.crc32(bytes(record[:CHECKSUM])))
    return bytes(record)


def whole(record):
    return struct.unpack_from("<I", record, CHECKSUM)[0] == zlib.crc32(record[:CHECKSUM])


def make_board(mkusers, users, path):
    subprocess.run([mkusers, "--seed", "29", "--users", str(users), "--force", path],
                   check=True, capture_output=True)
    with open(path, "rb") as f:
        data = f.read()
    sealed = b"".join(seal(data[i:i + RECORD]) for i in range(0, len(data), RECORD))
    with open(path, "wb") as f:
        f.write(sealed)
    excluded = {i: sealed[i * RECORD:(i + 1) * RECORD] for i in range(users)
                if sealed[i * RECORD + EXCLUDE] != 0}
    ranked = [i for i in range(users) if i not in excluded]
    return excluded, ranked


class Writer(threading.Thread):
    """A node of the board: rewrites a random ranked caller's record `rate` times a second."""

    def __init__(self, path, ranked, rate, locking, seed):
        super().__init__(daemon=True)
        self.path, self.ranked, self.rate, self.locking = path, ranked, rate, locking
        self.random = random.Random(seed)
        self.stop = threading.Event()
        self.writes = 0

    def run(self):
        fd = os.open(self.path, os.O_RDWR)
        try:
            next_at = time.monotonic()
            while not self.stop.is_set():
                next_at += self.random.expovariate(self.rate)
                delay = next_at - time.monotonic()
                if delay > 0 and self.stop.wait(delay):
                    break
                self.write_one(fd)
        finally:
            os.close(fd)

    def write_one(self, fd):
        index = self.random.choice(self.ranked)
        at = index * RECORD
        record = bytearray(os.pread(fd, RECORD, at))
        uploaded = struct.unpack_from("<d", record, UPLOADED)[0]
        struct.pack_into("<d", record, UPLOADED, uploaded + self.random.randint(1, 10**7))
        record = seal(record)
        if self.locking:
            fcntl.lockf(fd, fcntl.LOCK_EX, RECORD, at, os.SEEK_SET)
            os.pwrite(fd, record[:HALF], at)
            time.sleep(0.001)
            os.pwrite(fd, record[HALF:], at + HALF)
            fcntl.lockf(fd, fcntl.LOCK_UN, RECORD, at, os.SEEK_SET)
        else:
            os.pwrite(fd, record, at)
        self.writes += 1


def reading_of(scratch, excluded, users):
    """The user file that TOP.TMP was copied from: excluded records at their places."""
    ranked = iter(scratch[i:i + RECORD] for i in range(0, len(scratch), RECORD))
    parts = []
    for i in range(users):
        parts.append(excluded[i] if i in excluded else next(ranked, b""))
    parts.extend(ranked)
    return b"".join(parts)


def check(run_dir, excluded, users, reference, work):
    with open(os.path.join(run_dir, "TOP.TMP"), "rb") as f:
        scratch = f.read()
    if len(scratch) % RECORD or not all(whole(scratch[i:i + RECORD])
                                        for i in range(0, len(scratch), RECORD)):
        return False
    quiet = os.path.join(work, "quiet")
    shutil.rmtree(quiet, ignore_errors=True)
    os.mkdir(quiet)
    with open(os.path.join(quiet, "USERS.DAT"), "wb") as f:
        f.write(reading_of(scratch, excluded, users))
    done = subprocess.run([reference, quiet], capture_output=True)
    if done.returncode != 0:
        return False
    with open(os.path.join(quiet, "NMB-TLIX.ANS"), "rb") as a, \
            open(os.path.join(run_dir, "NMB-TLIX.ANS"), "rb") as b:
        return a.read() == b.read()


def soak(args, users, rate, work):
    board = os.path.join(work, "board-%d.dat" % users)
    excluded, ranked = make_board(args.mkusers, users, board)
    outcome = {"right": 0, "own": 0, "kept": 0, "wrong": 0, "other": 0, "times": []}
    for run in range(args.runs):
        run_dir = os.path.join(work, "DATA")
        shutil.rmtree(run_dir, ignore_errors=True)
        os.mkdir(run_dir)
        path = os.path.join(run_dir, "USERS.DAT")
        shutil.copyfile(board, path)
        with open(os.path.join(run_dir, "NMB-TLIX.ANS"), "wb") as f:
            f.write(b"yesterday")
        writers = [Writer(path, ranked, rate, args.locking, 1000 * run + w)
                   for w in range(args.writers)]
        for w in writers:
            w.start()
        time.sleep(args.warmup)
        began = time.monotonic()
        command = [args.tallix, run_dir]
        if args.retry_minutes is not None:
            command[1:1] = ["--retry-minutes", str(args.retry_minutes)]
        if args.periods:
            command[1:1] = ["--periods"]
        done = subprocess.run(command, capture_output=True, timeout=args.timeout)
        outcome["times"].append(time.monotonic() - began)
        for w in writers:
            w.stop.set()
        for w in writers:
            w.join()
        said = done.stderr.decode("latin-1")
        with open(os.path.join(run_dir, "NMB-TLIX.ANS"), "rb") as f:
            kept = f.read() == b"yesterday"
        if done.returncode == 0 and check(run_dir, excluded, users, args.reference, work):
            outcome["right"] += 1
            outcome["own"] += OWN_READING in said
        elif done.returncode == 0:
            outcome["wrong"] += 1
            shutil.copytree(run_dir, os.path.join(work, "wrong-%d-%g-%d" % (users, rate, run)))
        elif kept:
            outcome["kept"] += 1
        else:
            outcome["other"] += 1
        if args.verbose:
            print("  run %d: status %d, %.2f s" % (run, done.returncode, outcome["times"][-1]),
                  file=sys.stderr)
    return outcome


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--tallix", required=True)
    parser.add_argument("--mkusers", required=True)
    parser.add_argument("--reference", help="the tallix that makes the quiet bulletin "
                        "(default: --tallix)")
    parser.add_argument("--users", default="50000,300000")
    parser.add_argument("--rates", default="1,5,10,20", help="writes a second, per writer")
    parser.add_argument("--writers", type=int, default=1)
    parser.add_argument("--locking", action="store_true")
    parser.add_argument("--runs", type=int, default=10)
    parser.add_argument("--retry-minutes", type=int)
    parser.add_argument("--periods", action="store_true",
                        help="runs with --periods: the all-time bulletin is checked as without")
    parser.add_argument("--warmup", type=float, default=0.2)
    parser.add_argument("--timeout", type=float, default=900)
    parser.add_argument("--work", help="a directory for the boards (default: a temporary one)")
    parser.add_argument("--verbose", action="store_true")
    args = parser.parse_args()
    args.tallix = os.path.abspath(args.tallix)
    args.mkusers = os.path.abspath(args.mkusers)
    args.reference = os.path.abspath(args.reference or args.tallix)
    work = args.work or tempfile.mkdtemp(prefix="tallix-soak-")
    os.makedirs(work, exist_ok=True)
    print("| users | writers x writes/s | locking | runs | right bulletin (of a changing "
          "file) | yesterday's kept | wrong | other | median s | longest s |")
    print("|---:|---:|---|---:|---:|---:|---:|---:|---:|---:|")
    try:
        for users in [int(u) for u in args.users.split(",")]:
            for rate in [float(r) for r in args.rates.split(",")]:
                o = soak(args, users, rate, work)
                print("| %d | %d x %g | %s | %d | %d (%d) | %d | %d | %d | %.2f | %.2f |"
                      % (users, args.writers, rate, "yes" if args.locking else "no",
                         args.runs, o["right"], o["own"], o["kept"], o["wrong"], o["other"],
                         statistics.median(o["times"]), max(o["times"])), flush=True)
    finally:
        if not args.work:
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
