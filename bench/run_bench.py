#!/usr/bin/env python3
"""Whole-run benchmark: tallix against its I/O floor on generated boards.

For each board size, makes a board with tallix-mkusers in a temporary
directory, then runs tallix, tallix-io-floor (the same file operations and
nothing else) and plain_rank.py (the same job as a plain Python script would
do it) in turn, and prints the median wall time of each, the median ratio of
tallix to the floor over paired runs, the peak resident memory of each, and
tallix's time per user, which stays flat when the time grows linearly with
the board.

    bench/run_bench.py --bin build/default                # 1,000 to 1,000,000 users
    bench/run_bench.py --bin build/default --skip-million
    bench/run_bench.py --bin build/default --ten-million  # and 10,000,000
    bench/run_bench.py --bin build/default --sizes 1000 --repeat 1   # a smoke run

The board of a million users takes about 1 GB of disk (2 GB with TOP.TMP),
that of ten million about 20 GB.
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time


GNU_TIME = "/usr/bin/time"  # Debian's package "time"


def timed(command, scratch):
    """Runs `command`; returns its wall time in seconds and its peak RSS in KiB.

    The peak comes from GNU time, a small process of its own: a child forked
    straight from Python would report Python's memory as its peak."""
    report = os.path.join(scratch, "rss")
    start = time.perf_counter()
    result = subprocess.run([GNU_TIME, "-f", "%M", "-o", report] + command,
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    elapsed = time.perf_counter() - start
    if result.returncode != 0:
        sys.exit("%s exited with %d" % (" ".join(command), result.returncode))
    with open(report) as f:
        return elapsed, int(f.read().split()[-1])


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--bin", required=True, help="the build directory with the programs")
    parser.add_argument("--sizes", default="1000,10000,100000,1000000")
    parser.add_argument("--skip-million", action="store_true")
    parser.add_argument("--ten-million", action="store_true",
                        help="add a board of 10,000,000 users (about 20 GB of disk)")
    parser.add_argument("--repeat", type=int, default=9)
    parser.add_argument("--dir", help="where to make the boards (default: a temporary directory)")
    args = parser.parse_args()
    if not os.access(GNU_TIME, os.X_OK):
        sys.exit("needs GNU time (apt-get install time)")

    tallix = os.path.join(args.bin, "tallix")
    floor = os.path.join(args.bin, "tallix-io-floor")
    mkusers = os.path.join(args.bin, "tallix-mkusers")
    plain = [sys.executable, os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                          "plain_rank.py")]
    sizes = [int(s) for s in args.sizes.split(",")]
    if args.skip_million:
        sizes = [s for s in sizes if s < 1000000]
    if args.ten_million and 10000000 not in sizes:
        sizes.append(10000000)
    if max(sizes) >= 1000000:
        print("note: the board of %d users needs about %d GB of disk" % (
            max(sizes), max(sizes) * 2000 // 10**9), flush=True)

    root = tempfile.mkdtemp(prefix="tallix-bench-", dir=args.dir)
    try:
        print("%10s %10s %10s %7s %11s %11s %14s %10s %11s" % (
            "users", "tallix s", "floor s", "ratio", "tallix KiB", "floor KiB",
            "tallix ns/user", "python s", "python KiB"))
        for users in sizes:
            data = os.path.join(root, "DATA%d" % users)
            os.mkdir(data)
            subprocess.run([mkusers, "--seed", "11", "--users", str(users),
                            os.path.join(data, "USERS.DAT")], check=True)
            timed([tallix, data], root)  # warms the cache and leaves the bulletin the floor copies
            timed([floor, data], root)
            programs = (("tallix", [tallix]), ("floor", [floor]), ("python", plain))
            runs = {name: [] for name, _ in programs}
            memory = {name: 0 for name, _ in programs}
            for _ in range(args.repeat):
                for name, program in programs:
                    seconds, kib = timed(program + [data], root)
                    runs[name].append(seconds)
                    memory[name] = max(memory[name], kib)
            t, f, p = (statistics.median(runs[name]) for name in ("tallix", "floor", "python"))
            # The ratio is the median over pairs of runs made one after the other,
            # which cancels most of what the machine does meanwhile.
            ratio = statistics.median(a / b for a, b in zip(runs["tallix"], runs["floor"]))
            print("%10d %10.4f %10.4f %7.3f %11d %11d %14.0f %10.4f %11d" % (
                users, t, f, ratio, memory["tallix"], memory["floor"], t / users * 1e9,
                p, memory["python"]), flush=True)
            shutil.rmtree(data)
    finally:
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    main()
