"""The built tallix on generated boards: transcript, report, exit status and files."""
import os
import re
import shlex
import struct
import subprocess

import common
from common import (BANNER, DENIED, NO_DIRECTORY, NO_FILE, REPORT, SUCCESS, USAGE, BoardTest, Run,
                    main, mkusers, not_found, ranked, read, records, run_tallix, unknown_option,
                    write)

NOBODY = 65534


class CommandLineTest(BoardTest):
    def assert_report(self, run, number):
        match = REPORT.match(run.stdout)
        self.assertIsNotNone(match, run.stdout)
        self.assertEqual(int(match.group(1)), number)
        self.assertEqual(run.status, number)

    def test_usage(self):
        for args in ([], [self.data, self.data]):
            run = run_tallix(*args)
            self.assertEqual(run.lines, USAGE)
            self.assertEqual(run.stdout, b"")
            self.assertEqual(run.status, 1)
        self.assertEqual(os.listdir(self.data), [])

    def test_mistakes_named(self):
        """A DATA path that cannot be the directory, said for what it is after the board's
        lines, with the status of the open check; two paths, how to quote one."""
        mkusers(self.path("USERS.DAT"), "--users", "12")
        users = self.data + "/USERS.DAT"
        cases = [([users], 3, "tallix: status 3, %s is a file, not a directory. Give the "
                  "directory that holds it, %s/." % (users, self.data)),
                 ([self.data, "x"], 1, "tallix: status 1, more than one DATA directory: %s and "
                  "x. Give one; a path with a space goes in quotes, as %s." % (
                      self.data, "tallix \"C:\\MY BBS\\DATA\"" if common.under_wine()
                      else "tallix '/srv/my bbs/DATA'"))]
        if not common.under_wine():
            cases.append((["C:\\SX\\DATA"], 3, "tallix: status 3, C:\\SX\\DATA is a DOS path, "
                          "and this host has no drives. Give the directory as this host names "
                          "it, such as /srv/bbs/DATA; for a board in a DOS emulator, the host's "
                          "directory that the emulator shows as the drive."))
        for args, status, advice in cases:
            with self.subTest(args=args):
                run = run_tallix(*args)
                self.assertEqual((run.status, run.advice, run.stdout), (status, advice, b""))
                if status == 1:
                    self.assertEqual(run.lines, USAGE)
                else:
                    self.assertEqual(run.lines, not_found(args[0], NO_DIRECTORY))
        self.assertEqual(sorted(os.listdir(self.data)), ["USERS.DAT"])

    def test_help_and_version(self):
        """Unix-style texts on standard output; the transcript's console stays silent."""
        version = common.cmake_version()
        texts = {}
        for flag in ("--help", "-h", "--version"):
            run = run_tallix(flag, cwd=self.data)
            self.assertEqual((run.status, run.stderr), (0, b""), flag)
            texts[flag] = run.stdout.decode("ascii")
            self.assertTrue(texts[flag].endswith("\n") and "\r" not in texts[flag], flag)
        self.assertEqual(texts["--version"], BANNER + "\ntallix " + version + "\n")
        help_text = texts["--help"]
        self.assertEqual(texts["-h"], help_text)
        self.assertTrue(help_text.startswith("Usage: tallix DATA_DIR\n"), help_text)
        for what in ("USERS.DAT", "TOP.TMP", "NMB-TLIX.ANS", "Exit status:", "--help",
                     "--version", "tallix(1)", "tallix-mkusers(1)"):
            self.assertIn(what, help_text)
        statuses = re.findall(r"^  (\d+) ", help_text, re.M)
        self.assertEqual(statuses, ["0", "1", "2", "33", "34", "35", "255"])
        self.assertEqual(os.listdir(self.data), [])
        # Into a pipe that closes early, as with head.
        piped = subprocess.run(shlex.join(common.tallix_command("--help")) + " | head -n 1",
                               shell=True, capture_output=True)
        self.assertEqual(piped.stdout, b"Usage: tallix DATA_DIR\n")
        # A directory really named --help is a DATA path when written as ./--help.
        os.mkdir(self.path("--help"))
        mkusers(self.path("--help/USERS.DAT"))
        run = run_tallix("./--help", cwd=self.data)
        self.assertEqual((run.lines, run.status, run.stdout), (SUCCESS, 0, b""))
        # With anything beside it, an option is one argument of two: the usage lines.
        for args in (["--help", self.data], ["--version", "--help"]):
            run = run_tallix(*args)
            self.assertEqual((run.lines, run.stdout), (USAGE, b""), args)

    def test_user_file_cannot_be_opened(self):
        """The board's lines, then the path tried and the cause."""
        os.mkdir(self.path("RO"))
        mkusers(self.path("RO/USERS.DAT"))
        os.chmod(self.path("RO/USERS.DAT"), 0o444)  # the read-only attribute, even for root
        # The status is the number of the failed open, so that cron sees it.
        # Where the host knows owners and modes, the words name them.
        read_only = DENIED if common.TALLIX.endswith(".exe") else (
            "read-only: %s belongs to root (group root), mode 0444, with no write permission "
            "at all; tallix must be able to write it, as the board does. Let its owner make "
            "it writable (chmod u+w)" % self.path("RO/USERS.DAT"))
        cases = [(self.data, NO_FILE, 2), (self.path("NOWHERE"), NO_DIRECTORY, 3),
                 (self.path("NOWHERE") + "/", NO_DIRECTORY, 3), (self.path("RO"), read_only, 5)]
        for where, cause, status in cases:
            run = run_tallix(where)
            self.assertEqual(run.lines, not_found(where, cause), where)
            self.assertEqual((run.status, run.stdout), (status, b""), where)
        self.assertEqual(sorted(os.listdir(self.data)), ["RO"])
        self.assertEqual(os.listdir(self.path("RO")), ["USERS.DAT"])

    def test_user_file_that_the_run_may_not_write(self):
        """Run as another user than the owner of USERS.DAT: permission denied, whether the
        user may read it or not; the owner's run of the same board goes through."""
        if os.geteuid() != 0 or common.TALLIX.endswith(".exe"):
            self.skipTest("needs root, to run tallix as a second user")
        os.chmod(self.tmp, 0o755)
        os.chmod(self.data, 0o755)
        mkusers(self.path("USERS.DAT"))
        users = read(self.path("USERS.DAT"))
        for mode in (0o644, 0o600):
            os.chmod(self.path("USERS.DAT"), mode)
            run = Run(subprocess.run(
                ["setpriv", "--reuid=%d" % NOBODY, "--regid=%d" % NOBODY, "--clear-groups",
                 *common.tallix_command(self.data)],
                capture_output=True, stdin=subprocess.DEVNULL, timeout=120))
            # Who the run was, and whose the file is: the cure is the right account, not
            # chmod.
            self.assertEqual(run.lines, not_found(self.data, (
                "permission denied to nobody, the account tallix ran as: %s belongs to root "
                "(group root), mode %04o. Run tallix as root") % (self.path("USERS.DAT"), mode)),
                oct(mode))
            self.assertEqual((run.status, run.stdout), (5, b""), oct(mode))
            self.assertEqual(os.listdir(self.data), ["USERS.DAT"])
        # A directory it may not enter names the directory.
        os.chmod(self.data, 0o700)
        run = Run(subprocess.run(
            ["setpriv", "--reuid=%d" % NOBODY, "--regid=%d" % NOBODY, "--clear-groups",
             *common.tallix_command(self.data)],
            capture_output=True, stdin=subprocess.DEVNULL, timeout=120))
        self.assertEqual((run.lines, run.status), (not_found(self.data, (
            "permission denied to nobody, the account tallix ran as: %s belongs to root "
            "(group root), mode 0700. Run tallix as root") % self.data), 5))
        run = run_tallix(self.data)
        self.assertEqual((run.lines, run.status), (SUCCESS, 0))
        self.assertEqual(read(self.path("USERS.DAT")), users)

    def test_a_directory_named_in_another_case(self):
        """Names of files are found in any case, those of the path are not: the words name
        the directory that is there."""
        if common.TALLIX.endswith(".exe"):
            self.skipTest("Windows finds every name in any case")
        os.makedirs(self.path("SX/DATA"))
        mkusers(self.path("SX/DATA/USERS.DAT"))
        for given in (self.path("sx/data"), self.path("sx/data") + "/", self.path("SX/data")):
            with self.subTest(given):
                run = run_tallix(given)
                self.assertEqual((run.lines, run.status), (not_found(given, NO_DIRECTORY), 3))
                self.assertEqual(run.advice, "tallix: status 3, %s is not there, but %s is: the "
                                 "directories of a path are found in their own case only. "
                                 "Give %s." % (given, self.path("SX/DATA"), self.path("SX/DATA")))
        run = run_tallix(self.path("sx/nowhere"))  # no twin: the words as before
        self.assertNotIn("is not there, but", run.advice)

    def test_unknown_option(self):
        """Never taken for a DATA directory, even where one of that name exists."""
        os.mkdir(self.path("-v"))
        mkusers(self.path("-v/USERS.DAT"))
        for args, meant in ((["-v"], None), (["--bogus"], None), (["-"], None),
                            (["--Help"], "--help"), ([self.data, "-x"], None),
                            (["-periods", self.data], "--periods")):
            run = run_tallix(*args, cwd=self.data)
            option = [a for a in args if a.startswith("-")][0]
            self.assertEqual((run.lines, run.status, run.stdout),
                             (unknown_option(option, meant), 1, b""), args)
        self.assertEqual(os.listdir(self.path("-v")), ["USERS.DAT"])
        run = run_tallix("./-v", cwd=self.data)
        self.assertEqual((run.lines, run.status), (SUCCESS, 0))

    def test_success(self):
        mkusers(self.path("USERS.DAT"), "--seed", "7", "--users", "60")
        users = read(self.path("USERS.DAT"))
        write(self.path("NMB-TLIX.ANS"), b"x" * 10000)
        run = run_tallix(self.data)
        self.assertEqual(run.lines, SUCCESS)
        self.assertEqual((run.status, run.stdout), (0, b""))
        self.assertNotIn(b"\x1b", run.stderr)  # no screen clearing into a log
        self.assertEqual(read(self.path("USERS.DAT")), users)
        self.assertEqual(read(self.path("TOP.TMP")), ranked(users))
        bulletin = read(self.path("NMB-TLIX.ANS"))
        self.assertTrue(bulletin.startswith(b"\x1b[?7h\x1b[40m\x1b[2J"))
        self.assertEqual(bulletin.count(b"\r\n"), 26)
        self.assertTrue(bulletin.endswith(b"----- -"))
        # The top uploader, found independently of the program.
        best = max(records(ranked(users)), key=lambda r: struct.unpack_from("<d", r, 235)[0])
        name = best[1:1 + best[0]]
        self.assertIn(b"  01\x1b[0;34m|\x1b[0;37m " + name + b" ", bulletin)

    def test_trailing_slash_and_lower_case_names(self):
        mkusers(self.path("users.dat"))
        run = run_tallix(self.data + "/")
        self.assertEqual(run.lines, SUCCESS)
        self.assertTrue(os.path.exists(self.path("TOP.TMP")))
        self.assertFalse(os.path.exists(self.path("USERS.DAT")))

    def test_runs_that_end_early(self):
        cases = [
            ("empty user file", [], 100, 3, lambda p: write(p, b"")),
            ("partial record", ["--extra-bytes", "500"], 100, 3, None),
            ("NaN upload", ["--set", "5:ulbytes=nan"], 207, 4, None),
            ("NaN download", ["--set", "9:dlbytes=nan"], 207, 5, None),
            ("byte sum overflows", ["--set", "1:ulbytes=1.7e308", "--set", "2:ulbytes=1.7e308"],
             205, 6, None),
        ]
        for what, options, number, lines, make in cases:
            with self.subTest(what):
                for name in os.listdir(self.data):
                    os.remove(self.path(name))
                mkusers(self.path("USERS.DAT"), "--users", "30", *options)
                if make:
                    make(self.path("USERS.DAT"))
                users = read(self.path("USERS.DAT"))
                write(self.path("NMB-TLIX.ANS"), b"old bulletin")
                run = run_tallix(self.data)
                self.assertEqual(run.lines, SUCCESS[:lines])
                self.assert_report(run, number)
                self.assertEqual(read(self.path("USERS.DAT")), users)
                self.assertEqual(read(self.path("TOP.TMP")), ranked(users))
                # Yesterday's bulletin stays whole, even when the run ends while
                # writing the new one, and no temporary is left.
                self.assertEqual(read(self.path("NMB-TLIX.ANS")), b"old bulletin")
                self.assertEqual(sorted(os.listdir(self.data)),
                                 ["NMB-TLIX.ANS", "TOP.TMP", "USERS.DAT"])

    def test_read_only_bulletin(self):
        mkusers(self.path("USERS.DAT"))
        write(self.path("NMB-TLIX.ANS"), b"old bulletin")
        os.chmod(self.path("NMB-TLIX.ANS"), 0o444)
        run = run_tallix(self.data)
        self.assertEqual(run.lines, SUCCESS[:6])
        self.assert_report(run, 5)
        self.assertEqual(read(self.path("NMB-TLIX.ANS")), b"old bulletin")

    def test_a_read_only_period_file_is_named_and_keeps_nothing_back(self):
        # Each read-only in turn, on real files: the run ends with 5 and names it, and
        # the all-time bulletin and its plain text are today's.
        mkusers(self.path("USERS.DAT"))
        self.assertEqual(run_tallix("--ascii", self.data).status, 0)
        today = read(self.path("NMB-TLIX.ANS")), read(self.path("NMB-TLIX.ASC"))
        for name in ("NMB-TLXW.ANS", "NMB-TLXW.ASC", "NMB-TLXM.ANS", "NMB-TLXM.ASC"):
            with self.subTest(name):
                for made in ("NMB-TLIX.ANS", "NMB-TLIX.ASC", "TALLIX.PER", "NMB-TLXW.ANS",
                             "NMB-TLXW.ASC", "NMB-TLXM.ANS", "NMB-TLXM.ASC"):
                    if os.path.exists(self.path(made)):
                        os.chmod(self.path(made), 0o644)
                        os.remove(self.path(made))
                write(self.path(name), b"yesterday's")
                os.chmod(self.path(name), 0o444)
                run = run_tallix("--periods", "--ascii", self.data)
                self.assert_report(run, 5)
                # The DATA path as the host writes it, then the file's name.
                self.assertRegex(run.advice, r"[\\/]%s\)" % re.escape(name))
                self.assertEqual(read(self.path(name)), b"yesterday's")
                self.assertEqual((read(self.path("NMB-TLIX.ANS")),
                                  read(self.path("NMB-TLIX.ASC"))), today)
                self.assertFalse(os.path.exists(self.path("TALLIX.PER")))

    def test_fewer_than_ten_and_thousands_of_ranked_users(self):
        for users, ranked_rows in ((4, None), (3000, 10)):
            with self.subTest(users=users):
                mkusers(self.path("USERS.DAT"), "--force", "--users", str(users))
                run = run_tallix(self.data)
                self.assertEqual((run.lines, run.status), (SUCCESS, 0))
                data = read(self.path("USERS.DAT"))
                active = len(records(ranked(data)))
                lines = read(self.path("NMB-TLIX.ANS")).split(b"\r\n")
                rows = lines[12:22]
                visible = [re.sub(rb"\x1b\[[0-9;]*m", b"", row) for row in rows]
                empty = b" " * 34
                for i, row in enumerate(visible, 1):
                    self.assertEqual(len(row), 79, row)
                    self.assertEqual(row[4:5] + row[41:42] + row[78:79], b"|||")
                    self.assertEqual(row[5:39] == empty, i > active, row)

    def test_old_scratch_file_is_replaced(self):
        write(self.path("TOP.TMP"), b"s" * 50 * 1000)
        mkusers(self.path("USERS.DAT"), "--users", "3", "--set", "1:exclude=0")
        run = run_tallix(self.data)
        self.assertEqual(run.status, 0)
        self.assertEqual(read(self.path("TOP.TMP")), read(self.path("USERS.DAT")))


if __name__ == "__main__":
    main()
