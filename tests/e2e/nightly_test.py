"""tallix-nightly, the wrapper of the nightly job: a log of every run, a word on every
failure (another run holding the directory among them), tallix's status; options that run
nothing; a log that cannot be written."""
import fcntl
import os
import re
import shutil
import subprocess
import unittest

from common import (BANNER, NO_FILE, BoardTest, main, mkusers, not_found, read, run_tallix,
                    write)
import common


def nightly():
    """The wrapper as built, with its version filled in."""
    return os.path.join(common.BUILD, "tallix-nightly")


class WrapperBase(BoardTest):
    """A board, a log and a mail(1) of the test's own for the wrapper."""

    def setUp(self):
        super().setUp()
        self.log = os.path.join(self.tmp, "tallix.log")
        # A mail(1) that keeps what it was given.
        self.bin = os.path.join(self.tmp, "bin")
        os.mkdir(self.bin)
        self.mailed = os.path.join(self.tmp, "mailed")
        write(os.path.join(self.bin, "mail"),
              ('#!/bin/sh\n{ echo "$@"; cat; } >> "%s"\n' % self.mailed).encode())
        os.chmod(os.path.join(self.bin, "mail"), 0o755)

    def wrapper(self, args=None, account=None, **env):
        """Runs the wrapper with `args`, by default the test's board, as root or as
        `account`."""
        args = [self.data] if args is None else args
        environment = dict(os.environ, TALLIX=common.TALLIX, TALLIX_LOG=self.log,
                           PATH=self.bin + ":/usr/bin:/bin")
        environment.pop("TALLIX_MAILTO", None)
        environment.update(env)
        prefix = [] if account is None else [
            "setpriv", "--reuid=%d" % account, "--regid=%d" % account, "--clear-groups"]
        return subprocess.run([*prefix, nightly(), *args], capture_output=True,
                              env=environment, timeout=300)


class WrapperTest(WrapperBase):
    """tallix-nightly: a log of every run, a word on each failure, tallix's status."""

    def test_each_outcome_by_its_status(self):
        cases = [  # what, how the board is made, what the log says of it
            ("success", lambda: mkusers(self.path("USERS.DAT")), "done"),
            ("empty user file", lambda: write(self.path("USERS.DAT"), b""),
             "a record read came up short"),
            ("NaN upload", lambda: mkusers(self.path("USERS.DAT"), "--set", "5:ulbytes=nan"),
             "a byte count in USERS.DAT is not a number"),
            ("no user file", lambda: None, None),
        ]
        for what, make, meaning in cases:
            with self.subTest(what):
                for name in os.listdir(self.data):
                    os.remove(self.path(name))
                for path in (self.log, self.mailed):
                    if os.path.exists(path):
                        os.remove(path)
                make()
                direct = run_tallix(self.data)
                for name in ("TOP.TMP", "NMB-TLIX.ANS"):
                    if os.path.exists(self.path(name)):
                        os.remove(self.path(name))
                run = self.wrapper(TALLIX_MAILTO="sysop@localhost")
                self.assertEqual(run.returncode, direct.status)  # the status of tallix
                self.assertEqual(run.stdout, b"")
                log = read(self.log).decode("latin-1")
                self.assertNotIn("\r", log)
                head, *body, tail = log.split("\n")[:-1]
                self.assertRegex(head, r"^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d tallix %s$"
                                 % re.escape(self.data))
                self.assertEqual(body, direct.lines + direct.stdout.decode().splitlines()
                                 + [direct.advice] * bool(direct.advice))
                self.assertRegex(tail, r"^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d status %d: "
                                 % direct.status)
                if meaning:
                    self.assertIn(meaning, tail)
                if direct.status == 0:
                    self.assertEqual(run.stderr, b"")
                    self.assertFalse(os.path.exists(self.mailed))
                else:
                    said = run.stderr.decode()
                    # The wrapper's line, then what tallix said to do.
                    self.assertEqual(said.count("\n"), 1 + bool(direct.advice), said)
                    self.assertIn("%s: status %d: " % (self.data, direct.status), said)
                    if direct.advice:
                        self.assertTrue(said.endswith("\n" + direct.advice + "\n"), said)
                    mail = read(self.mailed).decode()
                    self.assertTrue(mail.startswith("-s tallix: %s: status %d sysop@localhost\n"
                                                    % (self.data, direct.status)), mail)
                    self.assertIn(direct.stdout.decode().strip(), mail)
        # The last case is the not-found run.
        self.assertEqual(not_found(self.data, NO_FILE), direct.lines)

    def test_log_only_without_a_mail_address(self):
        write(self.path("USERS.DAT"), b"")
        run = self.wrapper()
        self.assertEqual(run.returncode, 100)
        self.assertIn(b"status 100", run.stderr)
        self.assertFalse(os.path.exists(self.mailed))
        self.assertIn("Runtime error 100 at", read(self.log).decode())

    def test_the_log_grows_run_by_run(self):
        mkusers(self.path("USERS.DAT"))
        for _ in range(2):
            self.assertEqual(self.wrapper().returncode, 0)
        self.assertEqual(read(self.log).decode().count("status 0: done\n"), 2)


    def test_options_go_to_tallix(self):
        """tallix-nightly --periods DATA_DIR: the period lists too; a damaged snapshot is a
        failure of its own, said with what it means."""
        mkusers(self.path("USERS.DAT"))
        run = self.wrapper(["--periods", self.data])
        self.assertEqual(run.returncode, 0, run.stderr)
        for name in ("NMB-TLIX.ANS", "NMB-TLXW.ANS", "NMB-TLXM.ANS", "TALLIX.PER"):
            self.assertTrue(os.path.exists(self.path(name)), name)
        log = read(self.log).decode()
        self.assertIn(" tallix --periods %s\n" % self.data, log)
        self.assertIn("Done..  Written NMB-TLXW.ANS, NMB-TLXM.ANS and TALLIX.PER", log)
        write(self.path("TALLIX.PER"), b"not a snapshot")
        run = self.wrapper(["--periods", self.data])
        self.assertEqual(run.returncode, 35)
        self.assertIn("status 35: TALLIX.PER is damaged and was kept", run.stderr.decode())

    def test_options_run_nothing(self):
        said = subprocess.run(common.tallix_command("--version"), capture_output=True,
                              text=True).stdout.splitlines()[-1]
        usage = "usage: tallix-nightly DATA_DIR\nTry 'tallix-nightly --help' for more " \
                "information.\n"
        cases = [  # arguments, status, standard output (its start), standard error
            (["--help"], 0, "Usage: tallix-nightly DATA_DIR\n", ""),
            (["-h"], 0, "Usage: tallix-nightly DATA_DIR\n", ""),
            (["--version"], 0, said.replace("tallix ", "tallix-nightly ") + "\n", ""),
            (["--bogus"], 1, "", usage),
            (["-v"], 1, "", usage),
            ([], 1, "", usage),
            ([self.data, self.data], 1, "", usage),
        ]
        for args, status, out, err in cases:
            with self.subTest(args):
                # A tallix that is not there: had the wrapper run it, it would end in 127.
                run = self.wrapper(args, TALLIX=os.path.join(self.tmp, "no-tallix"))
                self.assertEqual((run.returncode, run.stderr.decode()), (status, err))
                self.assertTrue(run.stdout.decode().startswith(out), run.stdout)
                self.assertEqual(out == "", run.stdout == b"")
                self.assertFalse(os.path.exists(self.log))  # not a run: nothing logged

    def test_a_log_that_cannot_be_written(self):
        """Said on standard error with the whole entry, then why and what to do."""
        good = lambda: mkusers(self.path("USERS.DAT"))
        root_only = os.path.join(self.tmp, "root-only.log")
        missing = os.path.join(self.tmp, "no-dir")
        cases = [  # what, the log, how the board is made, tallix's status, the wrapper's,
            # the account it runs as, why and what to do
            ("no such directory", os.path.join(missing, "tallix.log"), good, 0, 73, None,
             "its directory %s does not exist. Make it, or set TALLIX_LOG to a log that "
             "root may write." % missing),
            ("a directory", self.tmp, good, 0, 73, None,
             "it is a directory. Set TALLIX_LOG to a file in it."),
            ("a full disk", "/dev/full", good, 0, 73, None,
             "No space left on device. Free room on its file system, or set TALLIX_LOG to a "
             "log elsewhere."),
            ("a full disk after a failed run", "/dev/full",
             lambda: write(self.path("USERS.DAT"), b""), 100, 100, None,
             "No space left on device. Free room on its file system, or set TALLIX_LOG to a "
             "log elsewhere."),
            ("the log of another account", root_only, good, 0, 73, NOBODY,
             "nobody, the account this job runs as, may not write it (owner root, mode 644). "
             "As root: chown nobody %s, or set TALLIX_LOG." % root_only),
        ]
        write(root_only, b"")
        os.chmod(root_only, 0o644)
        os.chmod(self.tmp, 0o755)
        for what, log, make, ran, status, account, why in cases:
            with self.subTest(what):
                for path in [self.path(n) for n in os.listdir(self.data)] + [self.mailed]:
                    if os.path.exists(path):
                        os.remove(path)
                make()
                if account is not None:
                    if subprocess.run(["setpriv", "--reuid=%d" % account, "--regid=%d" % account,
                                       "--clear-groups", "test", "-x", nightly()]).returncode:
                        self.skipTest("the wrapper as built lies where account %d cannot reach "
                                      "it (a checkout in root's home)" % account)
                    os.chown(self.data, account, account)
                    os.chown(self.path("USERS.DAT"), account, account)
                    write(self.mailed, b"")  # for the stand-in mail(1) to fill
                    os.chmod(self.mailed, 0o666)
                run = self.wrapper(TALLIX_LOG=log, TALLIX_MAILTO="sysop@localhost",
                                   account=account)
                self.assertEqual(run.returncode, status, run.stderr)
                first, *entry, trouble = run.stderr.decode().splitlines()
                self.assertRegex(first, r"^tallix-nightly: %s: status %d: .*, but the log %s "
                                 r"cannot be written; the run was:$"
                                 % (re.escape(self.data), status, re.escape(log)))
                # The entry the log did not get, as the log would have had it.
                self.assertRegex(entry[0], r"^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d tallix %s$"
                                 % re.escape(self.data))
                self.assertEqual(entry[1], BANNER)
                self.assertRegex(entry[-1], r" status %d: " % ran)
                self.assertEqual(trouble, "tallix-nightly: the log %s cannot be written: %s"
                                 % (log, why))
                mail = read(self.mailed).decode()
                self.assertTrue(mail.startswith("-s tallix: %s: status %d sysop@localhost\n%s\n"
                                                % (self.data, status, first)), mail)
                self.assertIn("\n".join(entry + [trouble]), mail)

    def test_the_arguments_of_tallix_as_they_are(self):
        """Before or after the path, each word whole and never globbed: the same files as
        tallix given the same words, and the log's dated line shows them as a shell would
        take them."""
        mkusers(self.path("USERS.DAT"), "--seed", "5")
        direct = os.path.join(self.tmp, "DIRECT")
        os.mkdir(direct)
        # Files that a glob of B* in the wrapper's working directory would find.
        for name in ("B1", "B2"):
            write(os.path.join(self.tmp, name), b"")
        cases = [  # the arguments, DATA standing for the board; the log's words
            ([self.data, "--periods"], "%s --periods"),
            (["--ascii", self.data, "--html"], "--ascii %s --html"),
            (["--board-name=Night Owl BBS", self.data], "'--board-name=Night Owl BBS' %s"),
            ([self.data, "--board-name", "Night Owl BBS"], "%s --board-name 'Night Owl BBS'"),
            (["--board-name=B*", self.data], "'--board-name=B*' %s"),
        ]
        for args, logged in cases:
            with self.subTest(args):
                for board in (self.data, direct):
                    for name in os.listdir(board):
                        if name != "USERS.DAT":
                            os.remove(os.path.join(board, name))
                shutil.copy(self.path("USERS.DAT"), direct)
                if os.path.exists(self.log):
                    os.remove(self.log)
                run = subprocess.run(
                    [nightly(), *args], capture_output=True, cwd=self.tmp, timeout=300,
                    env=dict(os.environ, TALLIX=common.TALLIX, TALLIX_LOG=self.log))
                self.assertEqual((run.returncode, run.stderr), (0, b""))
                by_hand = run_tallix(*[direct if a == self.data else a for a in args])
                self.assertEqual(by_hand.status, 0)
                self.assertEqual(sorted(os.listdir(self.data)), sorted(os.listdir(direct)))
                for name in os.listdir(direct):
                    self.assertEqual(read(self.path(name)), read(os.path.join(direct, name)),
                                     name)
                head = read(self.log).decode().split("\n")[0]
                self.assertRegex(head, r"^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d tallix %s$"
                                 % re.escape(logged % self.data))

    def test_the_wrapper_knows_which_options_take_a_value(self):
        """The wrapper finds the board among the arguments by passing over each option's
        value: its list is that of tallix --help, the options shown with a value."""
        help_text = subprocess.run(common.tallix_command("--help"), capture_output=True,
                                   text=True, check=True).stdout
        options = help_text[help_text.index("\nOptions:\n"):]
        valued = sorted(re.findall(r"^  (--[a-z-]+) [A-Z]+ ", options, re.M))
        self.assertEqual(valued, ["--board-name", "--exclude", "--logo", "--retry-minutes",
                                  "--web-dir"])
        wrapper = read(os.path.join(common.SOURCE, "tools", "tallix-nightly.in")).decode()
        listed = re.search(r"^\s*(--\S+(?: \| --\S+)*)\) value=yes ;;$", wrapper, re.M)
        self.assertEqual(sorted(listed.group(1).split(" | ")), valued)

    def test_the_board_config_through_the_wrapper(self):
        """A board whose TALLIX.CFG holds its options: the plain nightly line makes what the
        options on the line make."""
        mkusers(self.path("USERS.DAT"), "--seed", "9")
        direct = os.path.join(self.tmp, "DIRECT")
        os.mkdir(direct)
        shutil.copy(self.path("USERS.DAT"), direct)
        write(self.path("TALLIX.CFG"), b"ascii = yes\r\nboard-name = Night Owl BBS\r\n")
        self.assertEqual(self.wrapper().returncode, 0)
        self.assertEqual(self.wrapper(["--ascii", "--board-name", "Night Owl BBS", direct])
                         .returncode, 0)
        for name in ("NMB-TLIX.ANS", "NMB-TLIX.ASC", "TOP.TMP"):
            self.assertEqual(read(self.path(name)), read(os.path.join(direct, name)), name)
        self.assertIn(b"of Night Owl BBS", read(self.path("NMB-TLIX.ANS")))
        # A line it does not take: a failure, said with what it means and what to do.
        write(self.path("TALLIX.CFG"), b"period = yes\r\n")
        run = self.wrapper(TALLIX_MAILTO="sysop@localhost")
        self.assertEqual(run.returncode, 1)
        said = run.stderr.decode().splitlines()
        self.assertEqual(said[0], "tallix-nightly: %s: status 1: usage: tallix was not called "
                         "with one DATA directory, or TALLIX.CFG holds a line it does not "
                         "take (see %s)" % (self.data, self.log))
        self.assertTrue(said[1].startswith("tallix: status 1, %s/TALLIX.CFG is not a "
                                           "configuration tallix takes. Correct line 1"
                                           % self.data), said)
        self.assertIn('TALLIX.CFG line 1: unknown key "period" (did you mean periods?)\n',
                      read(self.log).decode())

    def test_the_start_is_logged_as_the_run_starts(self):
        """The dated line is in the log before tallix starts: a stand-in that keeps the log as
        it finds it, then runs tallix."""
        mkusers(self.path("USERS.DAT"))
        seen = os.path.join(self.tmp, "seen")
        stand_in = os.path.join(self.tmp, "tallix-stand-in")
        write(stand_in, ('#!/bin/sh\ncp "%s" "%s"\nexec "%s" "$@"\n'
                         % (self.log, seen, common.TALLIX)).encode())
        os.chmod(stand_in, 0o755)
        write(self.log, b"")
        run = self.wrapper(TALLIX=stand_in)
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertRegex(read(seen).decode(),
                         r"^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d tallix %s\n$" % re.escape(self.data))
        log = read(self.log).decode().splitlines()
        self.assertEqual(log[0] + "\n", read(seen).decode())  # once, at the start
        self.assertEqual(log[1], BANNER)
        self.assertTrue(log[-1].endswith(" status 0: done"), log)

    def test_names_are_text_in_the_log_and_the_mail(self):
        """A path with control bytes (a title, a clipboard write, a line of its own) reaches
        the log, standard error and the mail with each such byte as '?'."""
        hostile = os.path.join(self.tmp, "D\x1b]0;owned\x07\ntallix: status 0, done\r\x7f")
        os.mkdir(hostile)
        write(os.path.join(hostile, "USERS.DAT"), b"")  # status 100: every word is said
        run = self.wrapper([hostile], TALLIX_MAILTO="sysop@localhost")
        self.assertEqual(run.returncode, 100)
        shown = os.path.join(self.tmp, "D?]0;owned??tallix: status 0, done??")
        for what, text in (("log", read(self.log)), ("stderr", run.stderr),
                           ("mail", read(self.mailed))):
            with self.subTest(what):
                self.assertIsNone(re.search(rb"[\x00-\x09\x0b-\x1f\x7f]", text), text)
                for line in text.decode().splitlines():
                    self.assertFalse(line.startswith("tallix: status 0"), line)
                self.assertIn(shown, text.decode())
        self.assertIn("tallix-nightly: %s: status 100: " % shown, run.stderr.decode())

    def test_a_run_kept_out_by_another_is_reported(self):
        mkusers(self.path("USERS.DAT"))
        # Another run holds the DATA directory the whole time.  tallix would wait its whole
        # bound (a minute) for it; a stand-in ends at once as such a run ends, with its
        # transcript and its status (the run's own tests hold the real one to both).
        standin = os.path.join(self.bin, "tallix-kept-out")
        advice = ("tallix: status 33, another run held the DATA directory the whole time: the "
                  "bulletin was not made (%s/, held by process 4242). See which process holds "
                  "the lock on %s/, let it end or stop it, and run it again." % (self.data,
                                                                                self.data))
        transcript = [BANNER, "", "...Checking", "Waiting for another run in Specified directory..",
                      "Another run is still busy in Specified directory..", advice]
        write(standin, ("#!/bin/sh\nprintf '%s' >&2\nexit 33\n"
                        % "".join(line + "\\r\\n" for line in transcript)).encode())
        os.chmod(standin, 0o755)
        run = self.wrapper(TALLIX=standin, TALLIX_MAILTO="sysop@localhost", TALLIX_RETRIES="0")
        self.assertEqual(run.returncode, 33)
        self.assertEqual(run.stderr.decode(), "tallix-nightly: %s: status 33: another run held "
                         "the DATA directory the whole time: the bulletin was not made (see %s)"
                         "\n%s\n" % (self.data, self.log, advice))
        self.assertTrue(read(self.mailed).decode().startswith(
            "-s tallix: %s: status 33 sysop@localhost\n" % self.data))
        self.assertTrue(read(self.log).decode().endswith(" status 33: another run held the "
                                                         "DATA directory the whole time: the "
                                                         "bulletin was not made\n"))
        self.assertIn("\n".join(transcript) + "\n", read(self.log).decode())


    def test_a_busy_board_is_tried_again_later(self):
        """A tallix that finds the board busy the first times: the wrapper tries again later,
        logs each try, and reports only what the last one left."""
        count = os.path.join(self.tmp, "count")
        fake = os.path.join(self.tmp, "fake-tallix")
        # Busy for the first `busy` runs, then done.
        write(fake, ('#!/bin/sh\necho x >> "%s"\nn=$(wc -l < "%s")\n'
                     'if [ "$n" -le "$BUSY" ]; then\n'
                     '  printf "USERS.DAT kept changing, bulletin not written..\\r\\n" >&2\n'
                     '  exit 34\nfi\nprintf "Done..\\r\\n" >&2\n' % (count, count)).encode())
        os.chmod(fake, 0o755)
        for busy, status, tries in [(1, 0, 2), (2, 0, 3), (3, 34, 3)]:
            with self.subTest(busy=busy):
                for path in (count, self.log):
                    if os.path.exists(path):
                        os.remove(path)
                run = self.wrapper(TALLIX=fake, BUSY=str(busy), TALLIX_RETRY_AFTER="0")
                self.assertEqual(run.returncode, status)
                self.assertEqual(read(count).count(b"x"), tries)
                log = read(self.log).decode()
                self.assertEqual(log.count("the board was busy; trying again in 0 s"),
                                 tries - 1)
                if status == 0:
                    self.assertEqual(run.stderr, b"")
                else:
                    self.assertIn("status 34: USERS.DAT kept changing", run.stderr.decode())


NOBODY = 65534


@unittest.skipUnless(os.geteuid() == 0, "needs root, as the nightly job runs")
class SignalledRunTest(WrapperBase):
    """The board user signals the run, which has the board's uid once it took the board's
    rights: every such end reaches the sysop, and a stopped run does not hold the job."""

    def held_tallix(self):
        """A stand-in for TALLIX that runs the real one with its transcript on a pipe the
        test reads, after a first line with its pid (the stand-in becomes the run)."""
        fifo = self.path("transcript.fifo")
        os.mkfifo(fifo)
        stand_in = os.path.join(self.bin, "held-tallix")
        write(stand_in, ('#!/bin/sh\nexec 2>"%s"\necho "pid $$" >&2\nexec "%s" "$@"\n' %
                         (fifo, common.TALLIX)).encode())
        os.chmod(stand_in, 0o755)
        return stand_in, fifo

    @staticmethod
    def until_waiting(transcript):
        """The run's pid, once it says it waits for the lock: it has the board's uid then."""
        pid = int(transcript.readline().split()[1])
        for line in transcript:
            if line.startswith(b"Waiting for another run in Specified directory.."):
                return pid
        raise AssertionError("the run ended before it waited for the lock")

    def test_a_signal_from_the_board_user_is_reported(self):
        mkusers(self.path("USERS.DAT"))
        os.chmod(self.tmp, 0o755)
        os.chown(self.data, NOBODY, NOBODY)
        os.chown(self.path("USERS.DAT"), NOBODY, NOBODY)
        # The bound of the stopped run is long enough that the run, slow as it
        # may start on a loaded machine under the sanitizers, is stopped before
        # the bound ends it; a stop that came after the bound's SIGCONT would
        # hold it until the kill.
        cases = [  # the signal, the bound, the status, what the sysop reads
            ("TERM", "1800", 255, "interrupted: a signal"),
            ("STOP", "45", 124, "did not end within its bound of 45 seconds"),
        ]
        for sig, bound, status, meaning in cases:
            with self.subTest(sig):
                # Another run holds the directory: the run waits for it, as the board's user.
                holder = os.open(self.data, os.O_RDONLY | os.O_DIRECTORY)
                try:
                    fcntl.flock(holder, fcntl.LOCK_EX)
                    stand_in, fifo = self.held_tallix()
                    environment = dict(os.environ, TALLIX=stand_in, TALLIX_LOG=self.log,
                                       TALLIX_TIMEOUT=bound, PATH=self.bin + ":/usr/bin:/bin")
                    wrapper = subprocess.Popen([nightly(), self.data], env=environment,
                                               stdout=subprocess.PIPE, stderr=subprocess.PIPE)
                    with open(fifo, "rb") as transcript:
                        pid = self.until_waiting(transcript)
                        subprocess.run(["setpriv", "--reuid=%d" % NOBODY,
                                        "--regid=%d" % NOBODY, "--clear-groups", "kill",
                                        "-" + sig, str(pid)], check=True)
                        out, err = wrapper.communicate(timeout=120)
                    os.remove(fifo)
                finally:
                    os.close(holder)
                self.assertEqual(wrapper.returncode, status, err)
                self.assertEqual(out, b"")
                said = err.decode()
                self.assertTrue(said.startswith("tallix-nightly: %s: status %d: " %
                                                (self.data, status)), said)
                self.assertIn(meaning, said)
                self.assertTrue(read(self.log).decode().rstrip("\n").endswith(
                    "status %d: %s" % (status, said.split(": ", 3)[3].split(" (see ")[0])))
                self.assertFalse(os.path.exists(self.path("NMB-TLIX.ANS")))


if __name__ == "__main__":
    main()
