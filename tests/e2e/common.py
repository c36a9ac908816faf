"""Helpers for the end-to-end tests: the built programs on boards in temporary directories."""
import argparse
import os
import re
import shlex
import shutil
import stat
import struct
import subprocess
import sys
import tempfile
import time
import unittest

RECORD = 1000
BANNER = "Tallix Top Ul/Dl v1.0 for SX v1.5  Coded By Morvain/Nimbrel "
SUCCESS = [BANNER, "", "...Checking", "Scanning&Sorting Top Uploaders..",
           "Scanning&Sorting Top downloaders..", "Writeing Top ansi", "Closing Files",
           "Done..  Written NMB-TLIX.ANS in specified path!"]
USAGE = [BANNER, "", " Path to systemX DATA directory required!", "", "  EX: TALLIX C:\\SX\\DATA",
         "  EX: tallix /srv/bbs/DATA  (on Linux)"]
NOT_FOUND = [BANNER, "", "...Checking", "", "Couldnt find users.dat in Specified directory.."]
# The causes of a failed open of USERS.DAT, as the line after NOT_FOUND gives them.
NO_FILE = "no such file (or not a regular file)"
NO_DIRECTORY = "no such directory"
DENIED = ("read-only or permission denied: tallix must be able to read and write it, as the "
          "board does")

REPORT = re.compile(rb"^Runtime error (\d{3}) at [0-9A-F]{4}:[0-9A-F]{4}\.\r\n$")
TEMPORARY = re.compile(r"~[0-9A-Z]{7}\.TLX", re.IGNORECASE)  # a new bulletin being written

TALLIX = MKUSERS = SOURCE = BUILD = None
EMULATOR = []  # what runs a cross build's programs: ["qemu-s390x", "-L", "/usr/s390x-linux-gnu"]


def parse_args():
    """Takes --tallix, --mkusers, --source, --build and --emulator off the command line; the
    rest goes to unittest."""
    global TALLIX, MKUSERS, SOURCE, BUILD, EMULATOR
    parser = argparse.ArgumentParser()
    parser.add_argument("--tallix", required=True)
    parser.add_argument("--mkusers", required=True)
    parser.add_argument("--source", required=True)
    parser.add_argument("--build")
    parser.add_argument("--emulator", default="")
    args, rest = parser.parse_known_args()
    TALLIX, MKUSERS = os.path.abspath(args.tallix), os.path.abspath(args.mkusers)
    SOURCE = os.path.abspath(args.source)
    BUILD = args.build and os.path.abspath(args.build)
    EMULATOR = shlex.split(args.emulator)
    return [sys.argv[0]] + rest


def not_found(data_path, cause):
    """The transcript of a run whose USERS.DAT in `data_path` cannot be opened: the board's
    lines, then the path tried (the DATA path, the host's separator unless it ends in one,
    USERS.DAT) and the cause."""
    windows = TALLIX.endswith(".exe")
    if data_path[-1:] not in ("\\/" if windows else "/"):
        data_path += "\\" if windows else "/"
    return NOT_FOUND + [data_path + "USERS.DAT: " + cause]


def unknown_option(option):
    """The transcript of a run given an unknown option."""
    return USAGE + ["Unknown option %s: see tallix --help (a DATA directory of that name is ./%s)"
                    % (option, option)]


def tallix_command(*args):
    """The command line that runs the built tallix, under the emulator of a cross build."""
    return [*EMULATOR, TALLIX, *args]


def main():
    unittest.main(argv=parse_args(), verbosity=2)


class Run:
    """What one run of tallix did."""

    def __init__(self, completed):
        self.status = completed.returncode
        self.stderr = completed.stderr
        self.stdout = completed.stdout
        text = completed.stderr.decode("latin-1")
        assert text == "" or text.endswith("\r\n"), repr(text[-20:])
        self.lines = text.split("\r\n")[:-1] if text else []


def run_tallix(*args, timeout=120, **kwargs):
    return Run(subprocess.run(tallix_command(*args), capture_output=True,
                              stdin=subprocess.DEVNULL, timeout=timeout, **kwargs))


def mkusers(path, *options):
    subprocess.run([*EMULATOR, MKUSERS, *options, str(path)], check=True)


def is_temporary(name):
    return TEMPORARY.fullmatch(name) is not None


def run_mkusers(*args):
    """The generator's run, whatever its status, with both streams."""
    return subprocess.run([*EMULATOR, MKUSERS, *args], capture_output=True,
                          stdin=subprocess.DEVNULL, timeout=120)


def cmake_version():
    """The version that CMakeLists.txt gives the project."""
    with open(os.path.join(SOURCE, "CMakeLists.txt")) as cmake:
        return re.search(r"project\(tallix VERSION (\S+)", cmake.read()).group(1)


def records(data):
    return [data[i:i + RECORD] for i in range(0, len(data) - len(data) % RECORD, RECORD)]


def ranked(data):
    """The records of a user file that the ranking takes: ExcludeFlag 0."""
    return b"".join(r for r in records(data) if r[403] == 0)


def read(path):
    with open(path, "rb") as f:
        return f.read()


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)


def tmux_screen(command, done, timeout=20):
    """The 25 rows of an 80 by 25 tmux pane that runs `command` (a shell line), with their
    attributes as escape sequences, once `done` shows on it (or after `timeout` seconds)."""
    socket = "tallix-test-%d" % os.getpid()
    tmux = ["tmux", "-L", socket, "-f", "/dev/null"]
    env = dict(os.environ, LANG="C.UTF-8", TERM="xterm")
    subprocess.run(tmux + ["new-session", "-d", "-x", "80", "-y", "25", command + "; sleep 60"],
                   check=True, env=env)
    try:
        deadline = time.time() + timeout
        while True:
            screen = subprocess.run(tmux + ["capture-pane", "-p", "-e"], check=True,
                                    capture_output=True, env=env).stdout.decode()
            if done in screen or time.time() > deadline:
                return screen.split("\n")[:25]
            time.sleep(0.1)
    finally:
        subprocess.run(tmux + ["kill-server"], capture_output=True)


class BoardTest(unittest.TestCase):
    """Each test gets a fresh DATA directory."""

    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="tallix-e2e-")
        self.data = os.path.join(self.tmp, "DATA")
        os.mkdir(self.data)

    def tearDown(self):
        for root, dirs, files in os.walk(self.tmp):
            for name in dirs + files:
                path = os.path.join(root, name)
                if not os.path.islink(path):
                    os.chmod(path, stat.S_IRWXU)
        shutil.rmtree(self.tmp)

    def path(self, name):
        return os.path.join(self.data, name)
