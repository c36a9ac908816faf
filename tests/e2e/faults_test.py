"""The built tallix under real faults: a full disk, an interruption, odd files, hostile names."""
import errno
import hashlib
import os
import re
import signal
import subprocess

from common import (NO_DIRECTORY, NO_FILE, REPORT, SUCCESS, BoardTest, HeldRun, main, mkusers,
                    not_found, read, run_tallix, under_wine, write)


def report_of(run):
    match = REPORT.match(run.stdout)
    return (int(match.group(1)), run.stdout[-12:-3].decode()) if match else None


def fill(path):
    """Writes into `path` until the file system is full."""
    with open(path, "wb", buffering=0) as f:
        block = b"\0" * 4096
        try:
            while True:
                f.write(block)
        except OSError as e:
            if e.errno != errno.ENOSPC:
                raise
        try:
            while True:
                f.write(b"\0")
        except OSError as e:
            if e.errno != errno.ENOSPC:
                raise


def full_disk(data, name, kilobytes):
    """The console's last line after a full disk while `name` was written: how much more
    room it takes, from what is free now (the run gave back what it took), and what a run
    needs in all."""
    sep = "\\" if under_wine() else "/"
    room = os.statvfs(data)
    free = room.f_bavail * room.f_frsize // 1024
    assert free < kilobytes, (free, kilobytes)
    return ("tallix: status 101, the disk is full (%s%s%s). Free %d kB more in %s%s and run it "
            "again: %d kB are free there, and a run needs about %d kB in all (a TOP.TMP about "
            "the size of USERS.DAT, plus the bulletin)."
            % (data, sep, name, kilobytes - free, data, sep, free, kilobytes))


class FullDiskTest(BoardTest):
    def setUp(self):
        super().setUp()
        result = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=1m,mode=755", "tmpfs", self.data],
                                capture_output=True, text=True)
        if result.returncode != 0:
            self.skipTest("cannot mount a tmpfs here: " + (result.stderr.strip() or "refused"))

    def tearDown(self):
        subprocess.run(["umount", self.data], capture_output=True)
        super().tearDown()

    def test_disk_fills_during_the_copy_pass(self):
        mkusers(self.path("USERS.DAT"), "--seed", "3", "--users", "200")
        users = read(self.path("USERS.DAT"))
        write(self.path("NMB-TLIX.ANS"), b"old bulletin")
        fill(self.path("FILL"))
        os.truncate(self.path("FILL"), os.path.getsize(self.path("FILL")) - 8192)
        run = run_tallix(self.data)
        self.assertEqual(run.lines, SUCCESS[:3])
        self.assertEqual(report_of(run), (101, "0002:0204"))
        self.assertEqual(run.status, 101)
        # What to do, with the room a run needs: USERS.DAT's 200,000 bytes for TOP.TMP,
        # 8 kB for the bulletin.
        self.assertEqual(run.advice, full_disk(self.data, "TOP.TMP", 204))
        # The run gives back the room it took: no scratch copy, no temporary.
        self.assertEqual(sorted(os.listdir(self.data)), ["FILL", "NMB-TLIX.ANS", "USERS.DAT"])
        self.assertEqual(read(self.path("USERS.DAT")), users)
        self.assertEqual(read(self.path("NMB-TLIX.ANS")), b"old bulletin")

    def test_disk_fills_during_the_bulletin(self):
        mkusers(self.path("USERS.DAT"), "--seed", "3", "--users", "40")
        users = read(self.path("USERS.DAT"))
        self.assertEqual(run_tallix(self.data).status, 0)
        yesterday = read(self.path("NMB-TLIX.ANS"))
        fill(self.path("FILL"))  # TOP.TMP is rewritten in its own space; the bulletin has none
        run = run_tallix(self.data)
        self.assertEqual(run.lines, SUCCESS[:6])
        number, where = report_of(run)
        self.assertEqual((number, run.status), (101, 101))
        self.assertTrue(where.endswith(":0304"), where)
        self.assertEqual(run.advice, full_disk(self.data, "NMB-TLIX.ANS", 48))
        self.assertEqual(read(self.path("NMB-TLIX.ANS")), yesterday)
        self.assertEqual(sorted(os.listdir(self.data)), ["FILL", "NMB-TLIX.ANS", "USERS.DAT"])
        self.assertEqual(read(self.path("USERS.DAT")), users)


class InterruptionTest(BoardTest):
    def test_ctrl_c_mid_run(self):
        if under_wine():
            # Wine hands a SIGINT to the program as a console event, on a thread of its own
            # that runs when it runs: no test can hold the run until that thread has.  The
            # run's handling of an interruption at every line is tested at the seam.
            self.skipTest("the console event of Windows comes at a moment no test can hold")
        mkusers(self.path("USERS.DAT"), "--seed", "9", "--users", "40")
        digest = hashlib.sha256(read(self.path("USERS.DAT"))).hexdigest()
        # Held after the copy pass: Ctrl-C while it shows the next line ends it there.
        held = HeldRun(SUCCESS[:3], self.data).held()
        held.process.send_signal(signal.SIGINT)
        run = held.finish()
        self.assertEqual(run.status, 255, run.lines)
        self.assertEqual(run.lines, SUCCESS[:4] + ["^C"])
        self.assertEqual(run.stdout, b"")
        self.assertEqual(hashlib.sha256(read(self.path("USERS.DAT"))).hexdigest(), digest)


class OddFilesTest(BoardTest):
    def test_odd_files(self):
        def board():
            mkusers(self.path("USERS.DAT"))

        def link():
            mkusers(self.path("real.dat"))
            os.symlink(self.path("real.dat"), self.path("USERS.DAT"))

        cases = [
            ("USERS.DAT is a directory", lambda: os.mkdir(self.path("USERS.DAT")), None, 2),
            ("USERS.DAT is a FIFO", lambda: os.mkfifo(self.path("USERS.DAT")), None, 2),
            ("USERS.DAT is a link to a file", link, SUCCESS, 0),
            ("USERS.DAT is empty", lambda: write(self.path("USERS.DAT"), b""), SUCCESS[:3], 100),
            ("TOP.TMP is a directory", lambda: (board(), os.mkdir(self.path("TOP.TMP"))),
             SUCCESS[:3], 5),
            ("TOP.TMP is a link to nothing",
             lambda: (board(), os.symlink(self.path("nowhere"), self.path("TOP.TMP"))),
             SUCCESS[:3], 5),
            ("NMB-TLIX.ANS is a directory",
             lambda: (board(), os.mkdir(self.path("NMB-TLIX.ANS"))), SUCCESS[:6], 5),
        ]
        for what, make, lines, status in cases:
            with self.subTest(what):
                subprocess.run(["rm", "-rf", self.data], check=True)
                os.mkdir(self.data)
                make()
                run = run_tallix(self.data, timeout=20)
                self.assertEqual(run.lines, lines or not_found(self.data, NO_FILE))
                self.assertEqual(run.status, status)
                reported = lines is not None and status != 0
                self.assertEqual(report_of(run)[0] if reported else run.stdout,
                                 status if reported else b"")
        # A DATA path that is a file.
        write(self.path("AFILE"), b"x")
        run = run_tallix(self.path("AFILE"))
        self.assertEqual((run.lines, run.status, run.stdout),
                         (not_found(self.path("AFILE"), NO_DIRECTORY), 3, b""))


class HostileNameTest(BoardTest):
    def test_control_bytes_in_names_show_as_question_marks(self):
        hostile = r"\x1b[2J\x1b[31mX\x0d\x0a\x08\x09\x1a\x00Z"
        mkusers(self.path("USERS.DAT"), "--users", "12", "--set", "2:name=" + hostile,
                "--set", "2:ulbytes=9e8", "--set", "2:dlbytes=9e8")
        run = run_tallix(self.data)
        self.assertEqual(run.status, 0)
        bulletin = read(self.path("NMB-TLIX.ANS"))
        rows = bulletin.split(b"\r\n")[12:22]
        self.assertEqual(len(bulletin.split(b"\r\n")), 27)
        shown = b"?[2J?[31mX??????Z"
        self.assertIn(b" " + shown + b" ", rows[0])
        visible = re.sub(rb"\x1b\[[0-9;]*m", b"", rows[0])
        self.assertEqual(len(visible), 79)
        self.assertEqual(visible[4:5] + visible[41:42] + visible[78:79], b"|||")
        self.assertNotIn(b"\x1b[2J", b"".join(rows))


if __name__ == "__main__":
    main()
