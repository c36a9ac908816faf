"""The nightly job as installed, run as written: the crontab lines under cron's own
environment, the systemd units, the log rotation."""
import os
import re
import shlex
import shutil
import stat
import subprocess
import tempfile
import unittest

from common import SUCCESS, BoardTest, main, mkusers, read, run_tallix, write
import common

CRON_ENV = "env -i PATH=/usr/bin:/bin SHELL=/bin/sh HOME=/ LOGNAME=root"
BOARD = "/srv/bbs/DATA"  # the board of every recipe
NOBODY = 65534  # the board's own user, as the tests have it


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
    """tallix installed both ways, once: cmake --install into /usr/local, and into /usr as
    the Debian package's build installs it (its programs are these, stripped; CI checks the
    packages themselves)."""
    local = package = tmp = None

    @classmethod
    def make(cls):
        if cls.tmp:
            return
        cls.tmp = tempfile.mkdtemp(prefix="tallix-recipes-")
        cls.local = os.path.join(cls.tmp, "local")
        cls.package = os.path.join(cls.tmp, "package")
        for root, prefix in ((cls.local, "/usr/local"), (cls.package, "/usr")):
            subprocess.run(["cmake", "--install", common.BUILD, "--prefix", prefix],
                           env=dict(os.environ, DESTDIR=root), check=True, capture_output=True)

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
        # The wrapper in every recipe: a line for each install method, with no
        # option: the board's options are in its TALLIX.CFG.
        self.assertEqual(len(lines), 2, lines)
        self.assertFalse([line for line in lines if " --" in line], lines)
        readme = cron_lines(read(os.path.join(common.SOURCE, "README.md")).decode())
        # The wrapper comes first, so that every failure reaches the sysop.
        for first in (lines[0], readme[0]):
            self.assertIn("/usr/bin/tallix-nightly /srv/bbs/DATA", first)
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

    def methods(self, program):
        """For each install method, the program's full path (`program` ends in a space, so
        that tallix does not match tallix-nightly) and the directory laid over its own."""
        return [("/usr/local/bin/" + program,
                 {"/usr/local/bin": os.path.join(Installed.local, "usr/local/bin")}),
                ("/usr/bin/" + program, {"/usr/bin": os.path.join(Installed.package, "usr/bin")})]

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

    def test_cron_path_does_not_reach_usr_local(self):
        if shutil.which("tallix", path="/usr/bin:/bin"):
            self.skipTest("this host has a tallix in /usr/bin")
        mkusers(self.board("USERS.DAT"))
        over = {"/usr/local/bin": os.path.join(Installed.local, "usr/local/bin")}
        run = self.cron("30 4 * * *  tallix /srv/bbs/DATA 2>>/var/log/tallix.log", over)
        self.assertEqual(run.returncode, 127)  # not found: why the lines give full paths
        self.assertFalse(os.path.exists(self.board("NMB-TLIX.ANS")))

    def test_the_wrapper_lines(self):
        lines = cron_lines(read(example("crontab")).decode())
        for program, over in self.methods("tallix-nightly "):
            with self.subTest(program.strip()):
                line = [l for l in lines if program in l][0]
                log = os.path.join(self.log, "tallix.log")
                for path in [self.board(n) for n in os.listdir(self.board(""))] + [log]:
                    if os.path.exists(path):
                        os.remove(path)
                mkusers(self.board("USERS.DAT"))
                run = self.cron(line, over)
                self.assertEqual((run.returncode, run.stdout, run.stderr), (0, b"", b""))
                text = read(log).decode()
                self.assertIn("tallix %s\n" % BOARD, text)
                self.assertIn("\n".join(SUCCESS[2:]) + "\n", text)
                self.assertTrue(text.endswith(" status 0: done\n"), text)
                self.assertTrue(os.path.exists(self.board("NMB-TLIX.ANS")))
                # A mistyped DATA path ends with no report, and still reaches the sysop: cron
                # mails what the job writes to standard error.
                data = os.path.dirname(self.board("USERS.DAT"))
                os.rename(data, data + "-moved")
                try:
                    run = self.cron(line, over)
                finally:
                    os.rename(data + "-moved", data)
                self.assertEqual(run.returncode, 3)
                self.assertEqual(run.stderr.decode(), "tallix-nightly: %s: status 3: USERS.DAT "
                                 "cannot be opened: no such directory (see /var/log/tallix.log)"
                                 "\ntallix: status 3, USERS.DAT cannot be opened: no such "
                                 "directory. Check the path: give the board's DATA directory, "
                                 "the one that holds USERS.DAT.\n" % BOARD)


@unittest.skipIf(shutil.which("systemd-analyze") is None, "systemd is not installed")
class SystemdTest(BoardTest):
    def test_installed_units_verify(self):
        """The installed units as they are, for both install methods, with the installed
        programs laid over the system's in a mount namespace: systemd finds the bare name of
        ExecStart= in its own fixed path only."""
        if not can_make_a_view():
            self.skipTest("no private mount namespace here (needs root, and / a mount point)")
        Installed.make()
        timer = subprocess.run(["systemd-escape", "--path", "--template=tallix@.timer", BOARD],
                               check=True, capture_output=True, text=True).stdout.strip()
        self.assertEqual(timer, "tallix@srv-bbs-DATA.timer")
        for root, prefix in ((Installed.local, "usr/local"), (Installed.package, "usr")):
            with self.subTest(prefix):
                units = os.path.join(root, prefix, "lib/systemd/system")
                verify = ["systemd-analyze", "verify", "--man=yes"] + [
                    os.path.join(units, name) for name in
                    ("tallix@.service", timer, timer.replace(".timer", ".service"))]
                script = "mount -t overlay overlay -o lowerdir=%s:/%s/bin /%s/bin && exec %s" % (
                    shlex.quote(os.path.join(root, prefix, "bin")), prefix, prefix,
                    shlex.join(verify))
                run = subprocess.run(["unshare", "--mount", "--propagation", "private", "sh",
                                      "-c", script], capture_output=True, text=True,
                                     env=dict(os.environ,
                                              MANPATH=os.path.join(root, prefix, "share/man")))
                self.assertEqual((run.returncode, run.stdout + run.stderr), (0, ""))

    def test_the_instance_names_the_board(self):
        service = read(example("tallix@.service")).decode()
        command = re.search(r"^ExecStart=(.*)$", service, re.M).group(1).split()
        # The wrapper, found in /usr/local/bin and /usr/bin, so that every end is reported;
        # the options (--periods) come from a drop-in, none by default: an empty variable
        # gives systemd no word at all.
        self.assertEqual(command, ["tallix-nightly", "$TALLIX_OPTIONS", "%f"])
        self.assertIn("\nEnvironment=TALLIX_LOG=-\n", service)  # its log: the journal
        self.assertIn("\nEnvironment=TALLIX_OPTIONS=\n", service)
        # The timer starts the service of its own instance: it names no other unit.
        self.assertNotIn("Unit=", read(example("tallix@.timer")).decode())
        # %f of an instance is the directory that systemd-escape named it after.
        mkusers(self.path("USERS.DAT"))
        name = subprocess.run(["systemd-escape", "--path", self.data], check=True,
                              capture_output=True, text=True).stdout.strip()
        path = subprocess.run(["systemd-escape", "--unescape", "--path", name], check=True,
                              capture_output=True, text=True).stdout.strip()
        run = run_tallix(path)
        self.assertEqual(run.status, 0)
        self.assertEqual(run.lines, SUCCESS)
        self.assertTrue(os.path.exists(self.path("NMB-TLIX.ANS")))


    def test_a_held_run_is_ended_before_the_unit_would_hang(self):
        """The unit's start timeout, as systemd reads it, bounds a held run; the wrapper's own
        bound, shorter, ends the run first, so that the wrapper reports it."""
        service = read(example("tallix@.service")).decode()
        value = re.search(r"^TimeoutStartSec=(.*)$", service, re.M).group(1)
        span = subprocess.run(["systemd-analyze", "timespan", value], check=True,
                              capture_output=True, text=True).stdout
        unit_us = int(re.search(r"μs: (\d+)", span).group(1))
        wrapper = read(os.path.join(common.SOURCE, "tools", "tallix-nightly.in")).decode()
        bound = int(re.search(r"bound=\$\{TALLIX_TIMEOUT:-(\d+)\}", wrapper).group(1))
        kill_after = int(re.search(r"--kill-after=(\d+)", wrapper).group(1))
        self.assertGreater(unit_us, (bound + kill_after) * 10**6)
        self.assertLess(unit_us, 3600 * 10**6)  # a held run ends well before the next night


def exec_start_words(service, environment, instance_path):
    """The words of the unit's ExecStart= as systemd makes them: $NAME is the variable's
    value split at blanks (no word at all when it is empty), ${NAME} one word, %f the
    instance's path (see systemd.service(5), "Command lines")."""
    line = re.search(r"^ExecStart=(.*)$", service, re.M).group(1)
    words = []
    for word in line.split():
        if re.fullmatch(r"\$\w+", word):
            words += environment.get(word[1:], "").split()
        elif re.fullmatch(r"\$\{\w+\}", word):
            words.append(environment.get(word[2:-1], ""))
        else:
            words.append(word.replace("%f", instance_path))
    return words


class UnitCommandLineTest(BoardTest):
    def test_a_board_name_with_spaces_through_the_unit(self):
        """The unit's command line carries no name: the board's TALLIX.CFG does, whole, as the
        unit's comment shows; a drop-in's TALLIX_OPTIONS still go to tallix, each word its
        own."""
        service = read(example("tallix@.service")).decode()
        environment = dict(re.findall(r"^Environment=(\w+)=(.*)$", service, re.M))
        mkusers(self.path("USERS.DAT"))
        sample = re.search(r"^#   (board-name = .*)$", service, re.M).group(1)
        write(self.path("TALLIX.CFG"), (sample + "\n").encode())
        for options, made in (("", ["NMB-TLIX.ANS"]),
                              ("--periods --ascii", ["NMB-TLXW.ANS", "NMB-TLIX.ASC"])):
            with self.subTest(options):
                words = exec_start_words(service, dict(environment, TALLIX_OPTIONS=options),
                                         self.data)
                self.assertEqual(words[0], "tallix-nightly")
                run = subprocess.run(
                    [os.path.join(common.BUILD, words[0]), *words[1:]], capture_output=True,
                    timeout=300, env=dict(os.environ, TALLIX=common.TALLIX, TALLIX_LOG="-"))
                self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
                self.assertIn(b"of Night Owl BBS", read(self.path("NMB-TLIX.ANS")))
                for name in made:
                    self.assertTrue(os.path.exists(self.path(name)), name)


@unittest.skipIf(shutil.which("logrotate") is None, "logrotate is not installed")
class LogRotationTest(BoardTest):
    def test_the_log_is_rotated_and_stays_writable_for_its_user(self):
        Installed.make()
        rule = read(os.path.join(Installed.local, "usr/local/share/doc/tallix/examples/logrotate"))
        self.assertIn(b"\n/var/log/tallix.log {\n", rule)
        log = os.path.join(self.tmp, "tallix.log")
        config = os.path.join(self.tmp, "tallix.logrotate")
        write(config, rule.replace(b"/var/log/tallix.log", log.encode()))
        write(log, b"last month\n")
        os.chown(log, NOBODY, NOBODY)
        os.chmod(log, 0o640)
        run = subprocess.run(["logrotate", "--force", "--state", os.path.join(self.tmp, "state"),
                              config], capture_output=True, text=True)
        self.assertEqual((run.returncode, run.stderr), (0, ""))
        self.assertEqual(read(log + ".1"), b"last month\n")  # compressed from the next time on
        made = os.stat(log)
        self.assertEqual((made.st_size, made.st_uid, made.st_gid, stat.S_IMODE(made.st_mode)),
                         (0, NOBODY, NOBODY, 0o640))


if __name__ == "__main__":
    main()
