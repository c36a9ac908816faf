"""A nightly job run as root in a DATA directory that the board's own, less privileged user
also writes, while callers read the bulletin: links, closed streams, a second run, a user
file saved mid-run, limits, signals and permissions, all on real files."""
import fcntl
import os
import re
import resource
import shlex
import signal
import stat
import subprocess
import threading
import time
import unittest

import common
from common import BoardTest, SUCCESS, mkusers, ranked, read, run_tallix, write

NOBODY = 65534
OTHER_RUN = "Waiting for another run in Specified directory.."
CHANGED = "USERS.DAT changed during the run, starting over.."


def as_nobody(*command):
    """Runs a command as the board's unprivileged user."""
    subprocess.run(["setpriv", "--reuid=%d" % NOBODY, "--regid=%d" % NOBODY,
                    "--clear-groups", *command], check=True)


def report(run):
    match = re.match(rb"^Runtime error (\d{3}) at ([0-9A-F]{4}:[0-9A-F]{4})\.\r\n$", run.stdout)
    return (int(match.group(1)), match.group(2).decode()) if match else None


def start(data, **kwargs):
    return subprocess.Popen(common.tallix_command(data), stdin=subprocess.DEVNULL,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, **kwargs)


def park_at(data, line):
    """Starts tallix on `data` and holds it where it comes to show `line`.

    Its standard error is a pipe of one page, filled beforehand so that the
    transcript before `line` fits and `line` does not: the run blocks in the
    write of that line, after the phase before it and before the next one.
    Returns the process and the pipe's read end once the run is seen blocked
    there; reading the pipe lets it go on."""
    before = sum(len(shown) + 2 for shown in SUCCESS[:SUCCESS.index(line)])
    out, into = os.pipe()
    page = fcntl.fcntl(into, fcntl.F_SETPIPE_SZ, 4096)
    os.write(into, b"#" * (page - before - len(line) - 1))
    process = subprocess.Popen(common.tallix_command(data), stdin=subprocess.DEVNULL,
                               stdout=subprocess.PIPE, stderr=into)
    os.close(into)
    wchan = "/proc/%d/wchan" % process.pid
    while True:  # a check of where the run is, not a bet on how long it takes
        if process.poll() is not None:
            raise AssertionError("tallix ended before %r" % line)
        with open(wchan) as f:
            if f.read().strip().endswith("pipe_write"):
                return process, out
        time.sleep(0.01)


def drain(out):
    """What the run shows from where it was held to its end."""
    shown = b""
    while chunk := os.read(out, 65536):
        shown += chunk
    os.close(out)
    return shown.lstrip(b"#")


def wait_for_line(process, line):
    """Reads the transcript until `line` has been shown; returns what was read."""
    seen = b""
    while line.encode() + b"\r\n" not in seen:
        chunk = os.read(process.stderr.fileno(), 4096)
        if not chunk:
            raise AssertionError("tallix ended before %r: %r" % (line, seen))
        seen += chunk
    return seen


@unittest.skipUnless(os.geteuid() == 0, "needs root, as the nightly job runs")
class BoardUserTest(BoardTest):
    """The DATA directory belongs to the board user; tallix runs as root."""

    def setUp(self):
        super().setUp()
        os.chmod(self.tmp, 0o755)
        os.chown(self.data, NOBODY, NOBODY)
        mkusers(self.path("USERS.DAT"), "--users", "30")
        os.chown(self.path("USERS.DAT"), NOBODY, NOBODY)
        self.users = read(self.path("USERS.DAT"))
        self.outside = os.path.join(self.tmp, "shadow")  # a file only root may write
        write(self.outside, b"root's own file")
        os.chmod(self.outside, 0o600)

    def test_links_at_the_names_the_run_writes(self):
        cases = [  # the link, where it points, the lines, the report
            ("TOP.TMP", self.outside, 3, (5, "0002:0202")),
            ("top.tmp", self.outside, 3, (5, "0002:0202")),
            ("TOP.TMP", self.path("USERS.DAT"), 3, (5, "0002:0202")),
            ("NMB-TLIX.ANS", self.outside, 6, (5, "0005:0302")),
            ("nmb-tlix.ans", self.outside, 6, (5, "0005:0302")),
        ]
        for name, target, lines, expected in cases:
            with self.subTest(name=name, target=target):
                for entry in os.listdir(self.data):
                    if entry != "USERS.DAT":
                        os.remove(self.path(entry))
                as_nobody("ln", "-s", target, self.path(name))
                run = run_tallix(self.data)
                self.assertEqual(run.lines, SUCCESS[:lines])
                self.assertEqual(report(run), expected)
                self.assertEqual(run.status, 5)
                self.assertEqual(read(self.outside), b"root's own file")
                self.assertEqual(read(self.path("USERS.DAT")), self.users)
                self.assertTrue(os.path.islink(self.path(name)))
                self.assertFalse([e for e in os.listdir(self.data) if common.is_temporary(e)])

    def test_a_hard_link_to_the_user_file_is_not_written_through(self):
        as_nobody("ln", self.path("USERS.DAT"), self.path("TOP.TMP"))
        run = run_tallix(self.data)
        self.assertEqual((run.lines, run.status), (SUCCESS, 0))
        self.assertEqual(read(self.path("USERS.DAT")), self.users)
        self.assertEqual(read(self.path("TOP.TMP")), ranked(self.users))

    def test_the_scratch_copy_is_no_more_readable_than_the_user_file(self):
        for umask in (0o022, 0o077):
            for mode in (0o600, 0o640, 0o644):
                with self.subTest(umask=oct(umask), mode=oct(mode)):
                    os.chmod(self.path("USERS.DAT"), mode)
                    run = run_tallix(self.data, preexec_fn=lambda: os.umask(umask))
                    self.assertEqual(run.status, 0)
                    scratch = os.stat(self.path("TOP.TMP"))
                    self.assertEqual(stat.S_IMODE(scratch.st_mode), mode)
                    self.assertEqual((scratch.st_uid, scratch.st_gid), (NOBODY, NOBODY))
        # A new bulletin gets the ordinary mode; a replaced one keeps its own.
        os.remove(self.path("NMB-TLIX.ANS"))
        run_tallix(self.data, preexec_fn=lambda: os.umask(0o027))
        self.assertEqual(stat.S_IMODE(os.stat(self.path("NMB-TLIX.ANS")).st_mode), 0o640)
        os.chmod(self.path("NMB-TLIX.ANS"), 0o664)
        os.chown(self.path("NMB-TLIX.ANS"), NOBODY, NOBODY)
        run_tallix(self.data)
        bulletin = os.stat(self.path("NMB-TLIX.ANS"))
        self.assertEqual(stat.S_IMODE(bulletin.st_mode), 0o664)
        self.assertEqual((bulletin.st_uid, bulletin.st_gid), (NOBODY, NOBODY))


class StandardStreamsTest(BoardTest):
    """A scheduler that starts the job with a standard stream closed."""

    def test_closed_streams_never_reach_the_files(self):
        mkusers(self.path("USERS.DAT"), "--users", "30")
        users = read(self.path("USERS.DAT"))
        self.assertEqual(run_tallix(self.data).status, 0)
        bulletin = read(self.path("NMB-TLIX.ANS"))
        for redirect in (">&-", "2>&-", ">&- 2>&-", "<&- >&- 2>&-"):
            for empty in (False, True):  # a failing run writes its report
                with self.subTest(redirect=redirect, failing=empty):
                    write(self.path("USERS.DAT"), b"" if empty else users)
                    write(self.path("NMB-TLIX.ANS"), bulletin)
                    status = subprocess.run(
                        "exec %s %s" % (shlex.join(common.tallix_command(self.data)), redirect),
                        shell=True, stdin=subprocess.DEVNULL).returncode
                    self.assertEqual(status, 100 if empty else 0)
                    self.assertEqual(read(self.path("USERS.DAT")), b"" if empty else users)
                    self.assertEqual(read(self.path("TOP.TMP")), b"" if empty else ranked(users))
                    self.assertEqual(read(self.path("NMB-TLIX.ANS")), bulletin)


class BusyBoardTest(BoardTest):
    """Callers online, a second run started by mistake, a board that saves mid-run."""

    def test_a_reader_only_ever_sees_a_whole_bulletin(self):
        boards, bulletins = [], []
        for seed in (1, 2):  # two boards, and the bulletin of each
            mkusers(self.path("USERS.DAT"), "--force", "--seed", str(seed), "--users", "3000")
            boards.append(read(self.path("USERS.DAT")))
            self.assertEqual(run_tallix(self.data).status, 0)
            bulletins.append(read(self.path("NMB-TLIX.ANS")))
        self.assertNotEqual(bulletins[0], bulletins[1])

        seen, stop = {}, threading.Event()

        def reader():
            while not stop.is_set():
                try:
                    shown = read(self.path("NMB-TLIX.ANS"))
                except FileNotFoundError:
                    shown = b"<none>"
                seen[shown] = seen.get(shown, 0) + 1

        thread = threading.Thread(target=reader)
        thread.start()
        try:
            for i in range(20):  # each run replaces the one bulletin by the other
                write(self.path("USERS.DAT"), boards[i % 2])
                self.assertEqual(run_tallix(self.data).status, 0)
        finally:
            stop.set()
            thread.join()
        self.assertEqual(set(seen) - set(bulletins), set(), "a cut-off bulletin was read")
        self.assertGreater(sum(seen.values()), 20)

    def test_a_second_run_waits_for_the_first(self):
        mkusers(self.path("USERS.DAT"), "--users", "30")
        # Another run holds the directory for a second and a half.
        holder = subprocess.Popen(["flock", self.data, "sleep", "1.5"])
        try:
            time.sleep(0.3)
            began = time.monotonic()
            run = run_tallix(self.data)
            waited = time.monotonic() - began
        finally:
            holder.wait()
        self.assertEqual(run.status, 0)
        self.assertEqual(run.lines, SUCCESS[:3] + [OTHER_RUN] + SUCCESS[3:])
        self.assertGreater(waited, 0.5)
        self.assertEqual(sorted(os.listdir(self.data)), ["NMB-TLIX.ANS", "TOP.TMP", "USERS.DAT"])

    def test_two_runs_at_once_do_not_interleave(self):
        mkusers(self.path("USERS.DAT"), "--seed", "4", "--users", "100000")
        users = read(self.path("USERS.DAT"))
        first, second = start(self.data), start(self.data)
        outcomes = [p.communicate(timeout=300) + (p.returncode,) for p in (first, second)]
        self.assertEqual([o[2] for o in outcomes], [0, 0])
        transcripts = [o[1].decode() for o in outcomes]
        self.assertEqual(sum(OTHER_RUN in t for t in transcripts), 1, transcripts)
        self.assertEqual(read(self.path("TOP.TMP")), ranked(users))

    def test_a_user_file_saved_mid_run_is_read_again(self):
        mkusers(self.path("NEW.DAT"), "--seed", "6", "--users", "300")
        new = read(self.path("NEW.DAT"))
        for how in ("replaced", "rewritten"):
            with self.subTest(how):
                mkusers(self.path("USERS.DAT"), "--force", "--seed", "5", "--users", "300")
                # Held after the copy pass, before the ranking and the totals.
                process, out = park_at(self.data, "Scanning&Sorting Top Uploaders..")
                if how == "replaced":  # the board saves a new file and renames it
                    write(self.path("NEW.TMP"), new)
                    os.rename(self.path("NEW.TMP"), self.path("USERS.DAT"))
                else:  # the board writes its file in place
                    with open(self.path("USERS.DAT"), "r+b") as f:
                        f.write(new)
                rest = drain(out).decode("latin-1")
                process.communicate(timeout=300)
                self.assertEqual(process.returncode, 0, rest)
                self.assertIn(CHANGED, rest)
                self.assertTrue(rest.endswith(SUCCESS[-1] + "\r\n"), rest)
                # The bulletin is that of the new file alone.
                fresh = os.path.join(self.tmp, "FRESH")
                os.makedirs(fresh, exist_ok=True)
                write(os.path.join(fresh, "USERS.DAT"), new)
                self.assertEqual(run_tallix(fresh).status, 0)
                self.assertEqual(read(self.path("NMB-TLIX.ANS")),
                                 read(os.path.join(fresh, "NMB-TLIX.ANS")))


class LimitsAndSignalsTest(BoardTest):
    def test_a_file_size_limit_is_a_full_disk(self):
        mkusers(self.path("USERS.DAT"), "--users", "300")
        write(self.path("NMB-TLIX.ANS"), b"old bulletin")

        def limit():
            resource.setrlimit(resource.RLIMIT_FSIZE, (50000, 50000))

        run = run_tallix(self.data, preexec_fn=limit)
        self.assertEqual(run.status, 101)
        self.assertEqual(report(run), (101, "0002:0204"))
        self.assertEqual(sorted(os.listdir(self.data)), ["NMB-TLIX.ANS", "USERS.DAT"])
        self.assertEqual(read(self.path("NMB-TLIX.ANS")), b"old bulletin")

    def test_stop_signals_keep_yesterdays_bulletin(self):
        mkusers(self.path("USERS.DAT"), "--seed", "9", "--users", "200000")
        for sig in (signal.SIGTERM, signal.SIGHUP, signal.SIGINT):
            with self.subTest(signal=sig.name):
                write(self.path("NMB-TLIX.ANS"), b"old bulletin")
                with start(self.data) as process:
                    wait_for_line(process, "Writeing Top ansi")  # the new bulletin is begun
                    process.send_signal(sig)
                    rest = process.stderr.read()
                    status = process.wait(timeout=60)
                    stdout = process.stdout.read()
                self.assertEqual(status, 255)
                self.assertTrue(rest.endswith(b"^C\r\n"), rest)
                self.assertEqual(stdout, b"")
                self.assertEqual(read(self.path("NMB-TLIX.ANS")), b"old bulletin")
                self.assertEqual(sorted(os.listdir(self.data)),
                                 ["NMB-TLIX.ANS", "TOP.TMP", "USERS.DAT"])

    def test_a_killed_run_leaves_the_old_bulletin_and_the_next_cleans_up(self):
        mkusers(self.path("USERS.DAT"), "--seed", "9", "--users", "200000")
        write(self.path("NMB-TLIX.ANS"), b"old bulletin")
        with start(self.data) as process:
            wait_for_line(process, "Writeing Top ansi")
            deadline = time.monotonic() + 10  # until the new bulletin is begun
            while not any(common.is_temporary(e) for e in os.listdir(self.data)):
                self.assertLess(time.monotonic(), deadline)
                time.sleep(0.001)
            process.kill()
            process.wait()
        self.assertEqual(read(self.path("NMB-TLIX.ANS")), b"old bulletin")
        leftovers = [e for e in os.listdir(self.data) if common.is_temporary(e)]
        self.assertEqual(len(leftovers), 1, os.listdir(self.data))
        run = run_tallix(self.data)
        self.assertEqual(run.status, 0)
        self.assertEqual(sorted(os.listdir(self.data)), ["NMB-TLIX.ANS", "TOP.TMP", "USERS.DAT"])


if __name__ == "__main__":
    common.main()
