#!/usr/bin/env python3
"""The last test of a run: lists the end-to-end tests that were skipped, and why.

    skipped_tests.py BUILD

Each end-to-end script keeps what it skipped in BUILD/skipped/SCRIPT.txt (common.py). This
prints them, with what to install or how to run them, and exits with 77, which CTest shows as
a skipped test in its summary, when any was skipped; else it says so and exits with 0.
"""
import glob
import os
import sys

# What a reason asks for, and how to get it on Debian.
REMEDIES = [
    ("root", "run the tests as root"),
    ("mount", "run the tests as root, on a host that allows mount namespaces"),
    ("tmux", "apt-get install tmux"),
    ("mandoc", "apt-get install mandoc"),
    ("systemd-analyze", "apt-get install systemd"),
    ("logrotate", "apt-get install logrotate"),
    ("crontab", "apt-get install cron"),
    ("/usr/bin", "run them on a host without a tallix in /usr/bin (a container)"),
    ("wine", "cmake --workflow --preset windows (apt-get install wine wine64 g++-mingw-w64-x86-64)"),
]


def main():
    build = sys.argv[1]
    lines = []
    for path in sorted(glob.glob(os.path.join(build, "skipped", "*.txt"))):
        script = os.path.splitext(os.path.basename(path))[0]
        with open(path) as f:
            for line in f.read().splitlines():
                remedy = next((r for key, r in REMEDIES if key in line), None)
                lines.append("  e2e.%s %s%s" % (script, line, " (to run it: %s)" % remedy
                                                if remedy else ""))
    if not lines:
        print("no end-to-end test was skipped")
        return 0
    print("%d end-to-end test(s) skipped:" % len(lines))
    print("\n".join(lines))
    return 77


if __name__ == "__main__":
    sys.exit(main())
