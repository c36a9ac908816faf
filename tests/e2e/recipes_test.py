"""The nightly-job recipes of examples/, run as written: the crontab lines under cron's own
environment, the logging wrapper, the systemd units."""
import os
import re
import shlex
import shutil
import subprocess
import tempfile
import unittest

from common import (NO_FILE, SUCCESS, BoardTest, main, mkusers, not_found, read, run_tallix,
                    write)
import common

CRON_ENV = "env -i PATH=/usr/bin:/bin SHELL=/bin/sh HOME=/ LOGNAME=root"
BOARD = "/srv/bbs/DATA"  # the board of every recipe


def example(name):
    return os.path.join(common.SOURCE, "examples", name)


def cron_lines(text):
    """The crontab lines (commented or not) of a text: 'MIN HOUR * * * COMMAND'."""
    return [m.group(1) for m in re.finditer(r"^[#\s]*(30 4 \* \* \*\s+.*\S)\s*$", text, re.M)]


def can_make_a_view():
    """Whether this host lets a test lay files over /usr/bin in a mount namespace of its own."""
    probe = subprocess.run(["unshare", "--mount", "--propagation", "private", "true"],
                           capture_output=True) if shutil.which("unshare") else None
    return probe is not None and probe.returncode == 0


class Installed:
    """tallix installed both ways, once: cmake --install into /usr/local, the Debian package."""
    local = package = tmp = None

    @classmethod
    def make(cls):
        if cls.tmp:
            return
        cls.tmp = tempfile.mkdtemp(prefix="tallix-recipes-")
        cls.local = os.path.join(cls.tmp, "local")
        subprocess.run(["cmake", "--install", common.BUILD, "--prefix", "/usr/local"],
                       env=dict(os.environ, DESTDIR=cls.local), check=True, capture_output=True)
        if shutil.which("dpkg-deb") and shutil.which("dpkg-shlibdeps"):
            out = os.path.join(cls.tmp, "package")
            subprocess.run(["cpack", "-G", "DEB", "-B", out, "--config",
                            os.path.join(common.BUILD, "CPackConfig.cmake")],
                           check=True, capture_output=True)
            deb = [n for n in os.listdir(out) if n.endswith(".deb")][0]
            cls.package = os.path.join(cls.tmp, "root")
            subprocess.run(["dpkg-deb", "-x", os.path.join(out, deb), cls.package], check=True)

    @classmethod
    def remove(cls):
        if cls.tmp:
            shutil.rmtree(cls.tmp)
            cls.tmp = None


def tearDownModule():
    Installed.remove()


class CrontabTest(unittest.TestCase):
    def test_the_documents_give_the_same_lines(self):
        lines = cron_lines(read(example("crontab")).decode())
        self.assertEqual(len(lines), 3, lines)
        readme = cron_lines(read(os.path.join(common.SOURCE, "README.md")).decode())
        page = read(os.path.join(common.SOURCE, "doc", "tallix.1")).decode()
        for line in lines:
            self.assertIn(line, readme)
            self.assertIn(line, cron_lines(page.replace("\\-", "-")))
        # Any other line in the README is one of these for another board.
        for line in readme:
            self.assertIn(re.sub(r"/\S*/DATA", BOARD, line), lines)


@unittest.skipUnless(can_make_a_view(),
                     "no private mount namespace here (needs root, and / a mount point)")
class CronTest(BoardTest):
    """Each crontab line runs, unchanged, with cron's PATH, in a mount namespace where the
    files of one install method lie over /usr/bin or /usr/local/bin, and /srv and /var/log are
    scratch directories."""

    def setUp(self):
        super().setUp()
        Installed.make()
        self.srv = os.path.join(self.tmp, "srv")
        self.log = os.path.join(self.tmp, "log")
        os.makedirs(os.path.join(self.srv, "bbs", "DATA"))
        os.mkdir(self.log)

    def board(self, name):
        return os.path.join(self.srv, "bbs", "DATA", name)

    def cron(self, line, over):
        """Runs the command of a crontab line as cron does; `over` maps /usr/bin or
        /usr/local/bin to the directory laid over it."""
        command = re.match(r"30 4 \* \* \*\s+(.*)", line).group(1)
        mounts = ["mount --bind %s /srv" % shlex.quote(self.srv),
                  "mount --bind %s /var/log" % shlex.quote(self.log)]
        for target, source in over.items():
            mounts.append("mount -t overlay overlay -o lowerdir=%s:%s %s"
                          % (shlex.quote(source), target, target))
        script = " && ".join(mounts) + " || exit 97\nexec %s /bin/sh -c %s" % (
            CRON_ENV, shlex.quote(command))
        run = subprocess.run(["unshare", "--mount", "--propagation", "private", "sh", "-c",
                              script], capture_output=True, timeout=120)
        self.assertNotEqual(run.returncode, 97, run.stderr)
        return run

    def test_a_line_for_each_install_method(self):
        lines = cron_lines(read(example("crontab")).decode())
        methods = [("/usr/local/bin/tallix ", {"/usr/local/bin":
                                               os.path.join(Installed.local, "usr/local/bin")})]
        if Installed.package:
            methods.append(("/usr/bin/tallix ", {"/usr/bin":
                                                 os.path.join(Installed.package, "usr/bin")}))
        for program, over in methods:
            with self.subTest(program.strip()):
                line = [l for l in lines if program in l][0]
                for name in os.listdir(os.path.dirname(self.board("x"))):
                    os.remove(self.board(name))
                write(os.path.join(self.log, "tallix.log"), b"yesterday\n")
                # A good board: nothing on standard output, so cron mails nothing.
                mkusers(self.board("USERS.DAT"), "--users", "30")
                run = self.cron(line, over)
                self.assertEqual((run.returncode, run.stdout, run.stderr), (0, b"", b""))
                self.assertTrue(os.path.exists(self.board("NMB-TLIX.ANS")))
                log = read(os.path.join(self.log, "tallix.log")).decode("latin-1")
                self.assertEqual(log, "yesterday\n" + "".join(l + "\r\n" for l in SUCCESS))
                # A broken board: the report is the output that cron mails.
                write(self.board("USERS.DAT"), b"")
                run = self.cron(line, over)
                self.assertRegex(run.stdout, common.REPORT)
                self.assertIn(b"Runtime error 100", run.stdout)
                self.assertEqual(run.returncode, 100)

    def test_cron_path_does_not_reach_usr_local(self):
        if shutil.which("tallix", path="/usr/bin:/bin"):
            self.skipTest("this host has a tallix in /usr/bin")
        mkusers(self.board("USERS.DAT"))
        over = {"/usr/local/bin": os.path.join(Installed.local, "usr/local/bin")}
        run = self.cron("30 4 * * *  tallix /srv/bbs/DATA 2>>/var/log/tallix.log", over)
        self.assertEqual(run.returncode, 127)  # not found: why the lines give full paths
        self.assertFalse(os.path.exists(self.board("NMB-TLIX.ANS")))

    def test_the_wrapper_line(self):
        line = [l for l in cron_lines(read(example("crontab")).decode()) if "nightly" in l][0]
        # As the crontab says: the wrapper copied from the installed examples.
        bin_dir = os.path.join(self.tmp, "bin")
        os.mkdir(bin_dir)
        subprocess.run(["install", "-m", "755", os.path.join(
            Installed.local, "usr/local/share/doc/tallix/examples/tallix-nightly"), bin_dir],
            check=True)
        shutil.copy(os.path.join(Installed.local, "usr/local/bin/tallix"), bin_dir)
        mkusers(self.board("USERS.DAT"))
        run = self.cron(line, {"/usr/local/bin": bin_dir})
        self.assertEqual((run.returncode, run.stdout, run.stderr), (0, b"", b""))
        log = read(os.path.join(self.log, "tallix.log")).decode()
        self.assertIn("tallix %s\n" % BOARD, log)
        self.assertIn("\n".join(SUCCESS[2:]) + "\n", log)
        self.assertTrue(log.endswith(" status 0: done\n"), log)
        self.assertTrue(os.path.exists(self.board("NMB-TLIX.ANS")))


class WrapperTest(BoardTest):
    """examples/tallix-nightly: a log of every run, a word on each failure, tallix's status."""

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

    def wrapper(self, **env):
        environment = dict(os.environ, TALLIX=common.TALLIX, TALLIX_LOG=self.log,
                           PATH=self.bin + ":/usr/bin:/bin")
        environment.pop("TALLIX_MAILTO", None)
        environment.update(env)
        return subprocess.run([example("tallix-nightly"), self.data], capture_output=True,
                              env=environment, timeout=120)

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
                self.assertEqual(body, direct.lines + direct.stdout.decode().splitlines())
                self.assertRegex(tail, r"^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d status %d: "
                                 % direct.status)
                if meaning:
                    self.assertIn(meaning, tail)
                if direct.status == 0:
                    self.assertEqual(run.stderr, b"")
                    self.assertFalse(os.path.exists(self.mailed))
                else:
                    said = run.stderr.decode()
                    self.assertEqual(said.count("\n"), 1, said)
                    self.assertIn("%s: status %d: " % (self.data, direct.status), said)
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


@unittest.skipIf(shutil.which("systemd-analyze") is None, "systemd is not installed")
class SystemdTest(BoardTest):
    def test_units_verify_and_run_their_command(self):
        Installed.make()
        units = os.path.join(self.tmp, "units")
        os.mkdir(units)
        service = read(example("tallix@.service")).decode()
        command = re.search(r"^ExecStart=(.*)$", service, re.M).group(1).split()
        self.assertEqual(command, ["tallix", "%f"])  # found in /usr/local/bin and /usr/bin
        # systemd looks for a bare name in its own fixed path only, so the copy to verify names
        # the installed program by its full path.
        tallix = os.path.join(Installed.local, "usr/local/bin/tallix")
        write(os.path.join(units, "tallix@.service"),
              service.replace("ExecStart=tallix ", "ExecStart=%s " % tallix).encode())
        shutil.copy(example("tallix.timer"), units)
        # The timer's Unit= is the service of the board in /srv/bbs/DATA.
        instance = subprocess.run(["systemd-escape", "--path", "--template=tallix@.service",
                                   BOARD], check=True, capture_output=True, text=True)
        self.assertIn("Unit=%s\n" % instance.stdout.strip(), read(example("tallix.timer"))
                      .decode())
        man = os.path.join(Installed.local, "usr/local/share/man")
        verify = subprocess.run(["systemd-analyze", "verify", "--man=yes",
                                 os.path.join(units, "tallix.timer"),
                                 os.path.join(units, instance.stdout.strip())],
                                capture_output=True, text=True, env=dict(os.environ,
                                                                         MANPATH=man))
        self.assertEqual((verify.returncode, verify.stdout + verify.stderr), (0, ""))
        # %f of an instance is the directory that systemd-escape named it after.
        mkusers(self.path("USERS.DAT"))
        name = subprocess.run(["systemd-escape", "--path", self.data], check=True,
                              capture_output=True, text=True).stdout.strip()
        path = subprocess.run(["systemd-escape", "--unescape", "--path", name], check=True,
                              capture_output=True, text=True).stdout.strip()
        run = subprocess.run([tallix, path], capture_output=True)
        self.assertEqual(run.returncode, 0)
        self.assertEqual(run.stderr.decode().split("\r\n")[:-1], SUCCESS)
        self.assertTrue(os.path.exists(self.path("NMB-TLIX.ANS")))


if __name__ == "__main__":
    main()
