#!/usr/bin/env python3
"""Whole-run benchmark: tallix beside the physical limit and a plain script.

For each board size, makes a board with tallix-mkusers in a temporary
directory, then runs in turn, round after round: tallix; tallix-io-limit
in each of its ways, the physical limit of the same data movement (the
run's bytes moved in 1 MiB calls, in 128 kB calls, or read in 1 MiB blocks
with the ranked records written straight from the block by writev; the
scratch copy made anew, the bulletin replaced with fsync and rename); and
plain_rank.py, the same job as a plain Python script does it (buffered
reads record by record, TOP.TMP and a bulletin written, a full sort).  It
prints the median wall time of each, the fastest way of the limit, the
medians of the ratios of tallix to that way and to the script over the
rounds (each ratio from runs made one after the other, which cancels most
of what the machine does meanwhile), the peak resident memory of tallix,
the fastest way and the script, and tallix's time per user.
It runs tallix with every option too, --periods --ascii --html --callers
--file-counts --exclude Sysop (the period lists of every kind beside the
bulletins, with TALLIX.PER read and written in the same pass, a handle kept
out, and every bulletin's plain text and web page): its time, its ratio to
the plain run of the same round, and its peak memory.

Each program starts from the same state: USERS.DAT in the page cache, no
TOP.TMP (the one before it left is removed) and nothing left to write back
(the file system is synced first), so that no program pays for what the
one before it left; neither step is timed.

    bench/run_bench.py --bin build/default                # 1,000 to 1,000,000 users
    bench/run_bench.py --bin build/default --skip-million
    bench/run_bench.py --bin build/default --ten-million  # and 10,000,000
    bench/run_bench.py --bin build/default --sizes 1000 --repeat 1   # a smoke run

The board of a million users takes about 2 GB of disk with its TOP.TMP,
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


def timed(command, data, scratch):
    """Runs `command` on the board in `data`, its last argument; returns the
    wall time in seconds and the peak RSS in KiB.

    The peak comes from GNU time, a small process of its own: a child forked
    straight from Python would report Python's memory as its peak."""
    report = os.path.join(scratch, "rss")
    try:
        os.remove(os.path.join(data, "TOP.TMP"))
    except FileNotFoundError:
        pass
    os.sync()
    start = time.perf_counter()
    result = subprocess.run([GNU_TIME, "-f", "%M", "-o", report] + command + [data],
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

    ways = ("1m", "128k", "gather")
    tallix = os.path.join(args.bin, "tallix")
    limit = os.path.join(args.bin, "tallix-io-limit")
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
        print("%10s %9s %9s %9s %9s %7s %9s %8s %9s %8s %8s %8s %11s %10s %9s %8s" % (
            "users", "tallix s", "1m s", "128k s", "gather s", "fastest", "python s",
            "/limit", "/python", "tlx KiB", "lim KiB", "py KiB", "tallix us/u",
            "all opts s", "/tallix", "all KiB"))
        for users in sizes:
            data = os.path.join(root, "DATA%d" % users)
            os.mkdir(data)
            subprocess.run([mkusers, "--seed", "11", "--users", str(users),
                            os.path.join(data, "USERS.DAT")], check=True)
            # Warms the cache, and gives the limit the sizes of a run's files.
            timed([tallix], data, root)
            sizes_of_run = [str(os.path.getsize(os.path.join(data, name)))
                            for name in ("TOP.TMP", "NMB-TLIX.ANS")]
            programs = (("tallix", [tallix]),) + tuple(
                (way, [limit, "--way", way, "--sizes"] + sizes_of_run) for way in ways) + (
                ("python", plain), ("periods", [tallix, "--periods", "--ascii", "--html", "--callers",
                                        "--file-counts", "--exclude", "Sysop"]))
            for _, program in programs:
                timed(program, data, root)
            runs = {name: [] for name, _ in programs}
            memory = {name: 0 for name in runs}
            for _ in range(args.repeat):
                for name, program in programs:
                    seconds, kib = timed(program, data, root)
                    runs[name].append(seconds)
                    memory[name] = max(memory[name], kib)
            median = {name: statistics.median(runs[name]) for name in runs}
            fastest = min(ways, key=lambda way: median[way])

            def ratio(other):
                return statistics.median(a / b for a, b in zip(runs["tallix"], runs[other]))

            periods = statistics.median(a / b for a, b in zip(runs["periods"], runs["tallix"]))
            print("%10d %9.4f %9.4f %9.4f %9.4f %7s %9.4f %8.3f %9.3f %8d %8d %8d %11.2f "
                  "%10.4f %9.3f %8d" % (
                      users, median["tallix"], median["1m"], median["128k"], median["gather"],
                      fastest, median["python"], ratio(fastest), ratio("python"),
                      memory["tallix"], memory[fastest], memory["python"],
                      median["tallix"] / users * 1e6, median["periods"], periods,
                      memory["periods"]), flush=True)
            shutil.rmtree(data)
    finally:
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    main()
