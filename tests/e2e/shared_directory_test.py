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
import unittest

import common
from common import BoardTest, HeldRun, SUCCESS, mkusers, ranked, read, run_tallix, write

NOBODY = 65534
OTHER_RUN = "Waiting for another run in Specified directory.."


def as_nobody(*command):
    """Runs a command as the board's unprivileged user."""
    subprocess.run(["setpriv", "--reuid=%d" % NOBODY, "--regid=%d" % NOBODY,
                    "--clear-groups", *command], check=True)


def report(run):
    match = re.match(rb"^Runtime error (\d{3}) at ([0-9A-F]{4}:[0-9A-F]{4})\.\r\n$", run.stdout)
    return (int(match.group(1)), match.group(2).decode()) if match else None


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
    """Callers online, a second run started by mistake, a board that saves mid-run; each run
    held at the line where the other party acts."""

    def test_callers_see_yesterdays_bulletin_until_todays_is_whole(self):
        mkusers(self.path("USERS.DAT"), "--seed", "1", "--users", "40")
        self.assertEqual(run_tallix(self.data).status, 0)
        yesterday = read(self.path("NMB-TLIX.ANS"))
        mkusers(self.path("USERS.DAT"), "--force", "--seed", "2", "--users", "40")
        # Held before "Closing Files": the new bulletin is written but for its last bytes.
        held = HeldRun(SUCCESS[:6], self.data).held()
        self.assertEqual(read(self.path("NMB-TLIX.ANS")), yesterday)
        self.assertEqual(len([e for e in os.listdir(self.data) if common.is_temporary(e)]), 1)
        run = held.finish()
        self.assertEqual((run.lines, run.status), (SUCCESS, 0))
        today = read(self.path("NMB-TLIX.ANS"))
        self.assertNotEqual(today, yesterday)
        self.assertEqual(sorted(os.listdir(self.data)), ["NMB-TLIX.ANS", "TOP.TMP", "USERS.DAT"])

    def test_a_second_run_waits_for_the_first(self):
        mkusers(self.path("USERS.DAT"), "--users", "30")
        # Another run holds the directory before this one starts, and lets go once this one
        # says that it waits.
        holder = os.open(self.data, os.O_RDONLY | os.O_DIRECTORY)
        try:
            fcntl.flock(holder, fcntl.LOCK_EX)
            held = HeldRun(SUCCESS[:3] + [OTHER_RUN], self.data).shown()
            self.assertEqual(sorted(os.listdir(self.data)), ["USERS.DAT"])
        finally:
            os.close(holder)
        run = held.finish()
        self.assertEqual(run.status, 0)
        self.assertEqual(run.lines, SUCCESS[:3] + [OTHER_RUN] + SUCCESS[3:])
        self.assertEqual(sorted(os.listdir(self.data)), ["NMB-TLIX.ANS", "TOP.TMP", "USERS.DAT"])

    def test_two_runs_at_once_do_not_interleave(self):
        mkusers(self.path("USERS.DAT"), "--seed", "4", "--users", "100")
        users = read(self.path("USERS.DAT"))
        # The first, held after its copy pass, holds the directory; the second says it waits.
        first = HeldRun(SUCCESS[:3], self.data).held()
        second = HeldRun(SUCCESS[:3] + [OTHER_RUN], self.data).shown()
        self.assertEqual(first.finish().lines, SUCCESS)
        self.assertEqual(second.finish().lines, SUCCESS[:3] + [OTHER_RUN] + SUCCESS[3:])
        self.assertEqual((first.process.returncode, second.process.returncode), (0, 0))
        self.assertEqual(read(self.path("TOP.TMP")), ranked(users))

    def test_a_user_file_saved_between_the_passes_is_tomorrows(self):
        """Held after the copy pass, before the totals pass reads USERS.DAT again, the board
        saves it: replaced by rename, rewritten and grown, truncated, removed, or removed and
        then renamed into place.  The bulletin takes every figure from the copy's reading:
        no failure, no start over, the bulletin of the file as the copy read it."""
        mkusers(self.path("NEW.DAT"), "--seed", "6", "--users", "40")
        new = read(self.path("NEW.DAT"))
        os.remove(self.path("NEW.DAT"))

        def replaced():
            write(self.path("NEW.TMP"), new)
            os.rename(self.path("NEW.TMP"), self.path("USERS.DAT"))

        def rewritten():
            with open(self.path("USERS.DAT"), "r+b") as f:
                f.write(new)

        def truncated():
            os.truncate(self.path("USERS.DAT"), 2500)

        def removed():
            os.remove(self.path("USERS.DAT"))

        def removed_and_renamed():
            write(self.path("NEW.TMP"), new)
            os.remove(self.path("USERS.DAT"))
            os.rename(self.path("NEW.TMP"), self.path("USERS.DAT"))

        for how in (replaced, rewritten, truncated, removed, removed_and_renamed):
            with self.subTest(how.__name__):
                for name in os.listdir(self.data):
                    os.remove(self.path(name))
                mkusers(self.path("USERS.DAT"), "--seed", "5", "--users", "30")
                old = read(self.path("USERS.DAT"))
                fresh = os.path.join(self.tmp, "FRESH")  # the bulletin of the old file alone
                os.makedirs(fresh, exist_ok=True)
                write(os.path.join(fresh, "USERS.DAT"), old)
                self.assertEqual(run_tallix(fresh).status, 0)
                held = HeldRun(SUCCESS[:3], self.data).held()
                how()
                run = held.finish()
                self.assertEqual(run.status, 0, run.lines)
                self.assertEqual(run.lines, SUCCESS)
                self.assertEqual(read(self.path("NMB-TLIX.ANS")),
                                 read(os.path.join(fresh, "NMB-TLIX.ANS")))
                self.assertEqual(read(self.path("TOP.TMP")), ranked(old))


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
        mkusers(self.path("USERS.DAT"), "--seed", "9", "--users", "40")
        for sig in (signal.SIGTERM, signal.SIGHUP, signal.SIGINT):
            with self.subTest(signal=sig.name):
                write(self.path("NMB-TLIX.ANS"), b"old bulletin")
                # Held before "Closing Files", the new bulletin written: the signal arrives
                # while the run shows that line, and takes effect once it is shown.
                held = HeldRun(SUCCESS[:6], self.data).held()
                held.process.send_signal(sig)
                run = held.finish()
                self.assertEqual(run.status, 255)
                self.assertEqual(run.lines, SUCCESS[:7] + ["^C"])
                self.assertEqual(run.stdout, b"")
                self.assertEqual(read(self.path("NMB-TLIX.ANS")), b"old bulletin")
                self.assertEqual(sorted(os.listdir(self.data)),
                                 ["NMB-TLIX.ANS", "TOP.TMP", "USERS.DAT"])

    def test_a_killed_run_leaves_the_old_bulletin_and_the_next_cleans_up(self):
        mkusers(self.path("USERS.DAT"), "--seed", "9", "--users", "40")
        write(self.path("NMB-TLIX.ANS"), b"old bulletin")
        # Held before "Closing Files": the new bulletin is written but not in place.
        held = HeldRun(SUCCESS[:6], self.data).held()
        held.kill()
        self.assertEqual(held.finish().status, -signal.SIGKILL)
        self.assertEqual(read(self.path("NMB-TLIX.ANS")), b"old bulletin")
        leftovers = [e for e in os.listdir(self.data) if common.is_temporary(e)]
        self.assertEqual(len(leftovers), 1, os.listdir(self.data))
        run = run_tallix(self.data)
        self.assertEqual(run.status, 0)
        self.assertEqual(sorted(os.listdir(self.data)), ["NMB-TLIX.ANS", "TOP.TMP", "USERS.DAT"])


if __name__ == "__main__":
    common.main()
