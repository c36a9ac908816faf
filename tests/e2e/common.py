"""Helpers for the end-to-end tests: the built programs on boards in temporary directories."""
import argparse
import array
import fcntl
import glob
import itertools
import os
import re
import shlex
import shutil
import stat
import struct
import subprocess
import sys
import tempfile
import termios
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
EMULATOR = []  # what runs a cross build's programs, as emulator.txt of its build names it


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
    if under_wine():
        # Wine's own warnings go to standard error, into the transcripts.
        os.environ["WINEDEBUG"] = "-all"
    return [sys.argv[0]] + rest


def under_wine():
    """Whether the programs run under wine (the Windows build)."""
    return bool(EMULATOR) and os.path.basename(EMULATOR[0]).startswith("wine")


def not_found(data_path, cause):
    """The transcript of a run whose USERS.DAT in `data_path` cannot be opened: the board's
    lines, then the path tried (the DATA path, the host's separator unless it ends in one,
    USERS.DAT) and the cause."""
    windows = TALLIX.endswith(".exe")
    if data_path[-1:] not in ("\\/" if windows else "/"):
        data_path += "\\" if windows else "/"
    return NOT_FOUND + [data_path + "USERS.DAT: " + cause]


def unknown_option(option, meant=None):
    """The transcript of a run given an unknown option, and the known one it names beside it."""
    near = " (did you mean %s?)" % meant if meant else ""
    return USAGE + ["Unknown option %s%s: see tallix --help (a DATA directory of that name is ./%s)"
                    % (option, near, option)]


def tallix_command(*args):
    """The command line that runs the built tallix, under the emulator of a cross build."""
    return [*EMULATOR, TALLIX, *args]


def main():
    program = unittest.main(argv=parse_args(), verbosity=2, exit=False)
    note_skipped(program.result.skipped)
    sys.exit(not program.result.wasSuccessful())


def note_skipped(skipped):
    """Keeps the tests that this script skipped, and why, in BUILD/skipped/SCRIPT.txt, for
    the summary of skipped tests (tests/skipped_tests.py) at the end of the test run."""
    if not BUILD:
        return
    folder = os.path.join(BUILD, "skipped")
    os.makedirs(folder, exist_ok=True)
    path = os.path.join(folder, os.path.splitext(os.path.basename(sys.argv[0]))[0] + ".txt")
    if not skipped:
        if os.path.exists(path):
            os.remove(path)
        return
    with open(path, "w") as f:
        for test, reason in skipped:
            f.write("%s: %s\n" % (test.id().split(".", 1)[-1], reason))


class Run:
    """What one run of tallix did."""

    def __init__(self, completed):
        self.status = completed.returncode
        self.stderr = completed.stderr
        self.stdout = completed.stdout
        text = completed.stderr.decode("latin-1")
        assert text == "" or text.endswith("\r\n"), repr(text[-20:])
        self.lines = text.split("\r\n")[:-1] if text else []
        # The last line after a failure, what happened and what to do; apart from the
        # board's lines.
        self.advice = self.lines.pop() if self.lines and self.lines[-1].startswith(
            "tallix: status ") else None


def run_tallix(*args, timeout=120, **kwargs):
    return Run(subprocess.run(tallix_command(*args), capture_output=True,
                              stdin=subprocess.DEVNULL, timeout=timeout, **kwargs))


F_SETPIPE_SZ, F_GETPIPE_SZ = 1031, 1032


class HeldRun:
    """A run of the built tallix held just before it shows a chosen line of its transcript.

    Its standard error is a pipe shrunk to one page and filled ahead so that exactly the lines
    before that one fit: the run cannot show that line, and so cannot go past it, whatever the
    machine does, until `finish` reads the pipe.  `shown` returns once the lines before it are
    all shown; `held` once the run is seen blocked writing it, as well.

    The pipe tells the first on every kernel.  Only the kernel tells the second, in
    /proc/PID/task/*/wchan; a kernel that hides it ("0" for a sleeping task) cannot tell,
    and then `held` fails, saying so, once DEADLINE has passed, as both fail when the run
    does not get there in that time: no test waits for ever.
    """

    DEADLINE = 180  # seconds: a loaded two-core machine under an emulator

    def __init__(self, before, *args, **kwargs):
        self.read_end, write_end = os.pipe()
        fcntl.fcntl(write_end, F_SETPIPE_SZ, 4096)
        room = sum(len(line) + 2 for line in before)
        self.capacity = fcntl.fcntl(write_end, F_GETPIPE_SZ)
        self.filler = self.capacity - room
        os.write(write_end, b"\0" * self.filler)
        self.process = subprocess.Popen(tallix_command(*args), stdin=subprocess.DEVNULL,
                                        stdout=subprocess.PIPE, stderr=write_end, **kwargs)
        os.close(write_end)

    def _wchans(self):
        """What each thread of the run waits in, as far as the kernel tells."""
        wchans = []
        for task in glob.glob("/proc/%d/task/*/wchan" % self.process.pid):
            try:
                with open(task) as f:
                    wchans.append(f.read().strip())
            except OSError:
                pass
        return wchans

    def _wait(self, blocked):
        waiting = array.array("i", [0])
        deadline = time.monotonic() + self.DEADLINE
        while True:
            if self.process.poll() is not None:
                raise AssertionError("tallix ended with status %d before it was held: %r %r"
                                     % (self.process.returncode, self._shown(),
                                        self.process.stdout.read()))
            # Blocked first, then the count: a run blocked writing to the pipe stays so
            # until the pipe is read, so the count is the one it blocked at.
            wchans = self._wchans()
            in_write = any("pipe_write" in wchan for wchan in wchans)
            fcntl.ioctl(self.read_end, termios.FIONREAD, waiting)
            if in_write and waiting[0] != self.capacity:  # it showed other lines
                self.process.kill()
                raise AssertionError("tallix was held at another line: %r" % self._shown())
            if waiting[0] == self.capacity and (in_write or not blocked):
                return self
            if time.monotonic() > deadline:
                self.process.kill()
                if waiting[0] == self.capacity:
                    raise AssertionError(
                        "tallix showed the lines before its next one, but in %d s it was not "
                        "seen blocked writing that one: the kernel tells its threads' waits as "
                        "%r, and one that hides them cannot tell (%r)"
                        % (self.DEADLINE, wchans, self._shown()))
                raise AssertionError("tallix did not show the lines before its next one in "
                                     "%d s: %r" % (self.DEADLINE, self._shown()))
            # Not there yet: look again.  The run cannot pass the line meanwhile, so how
            # long this takes decides nothing.
            time.sleep(0.002)

    def shown(self):
        return self._wait(blocked=False)

    def held(self):
        return self._wait(blocked=True)

    def kill(self):
        self.process.kill()

    def _shown(self):
        """Everything the run has shown and shows until it ends, without the filler."""
        shown = b""
        while True:
            chunk = os.read(self.read_end, 65536)
            if not chunk:
                break
            shown += chunk
        os.close(self.read_end)
        assert shown[:self.filler] == b"\0" * self.filler
        return shown[self.filler:]

    def finish(self):
        """Lets the run go on to its end; returns what it did, as run_tallix does."""
        shown = self._shown()
        stdout = self.process.stdout.read()
        self.process.stdout.close()
        status = self.process.wait()
        return Run(subprocess.CompletedProcess(self.process.args, status, stdout, shown))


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


_screens = itertools.count()


def tmux_screen(command, done):
    """The 25 rows of an 80 by 25 tmux pane that runs `command` (a shell line), with their
    attributes as escape sequences, once the command has ended and `done` shows on it."""
    # A server of its own for each screen: one that was just killed may still be going.
    socket = "tallix-test-%d-%d" % (os.getpid(), next(_screens))
    tmux = ["tmux", "-L", socket, "-f", "/dev/null"]
    env = dict(os.environ, LANG="C.UTF-8", TERM="xterm")
    # The pane says when its command has ended, and then stays open until the test is done.
    subprocess.run(tmux + ["new-session", "-d", "-x", "80", "-y", "25",
                           command + "; tmux wait-for -S ended; exec tail -f /dev/null"],
                   check=True, env=env)
    try:
        subprocess.run(tmux + ["wait-for", "ended"], check=True, env=env)
        while True:
            screen = subprocess.run(tmux + ["capture-pane", "-p", "-e"], check=True,
                                    capture_output=True, env=env).stdout.decode()
            if done in screen:
                return screen.split("\n")[:25]
            # The command has written everything; tmux may still be drawing it.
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
