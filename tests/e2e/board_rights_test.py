"""A run started as root works with the board's own rights, in the one DATA directory it
opened: what it reads, creates and renames is what the directory's owner could, a link that
the board user put at USERS.DAT shows nothing only root may read, and a directory of any
size costs no more memory.  Real files, with `nobody` as the board's user."""
import os
import shutil
import stat
import subprocess
import tempfile
import unittest

import common
from common import (BoardTest, DENIED, HeldRun, NOT_FOUND, SUCCESS, mkusers, not_found, ranked,
                    read, run_tallix, write)

NOBODY = 65534


def as_nobody(*command):
    """Runs a command as the board's unprivileged user."""
    subprocess.run(["setpriv", "--reuid=%d" % NOBODY, "--regid=%d" % NOBODY,
                    "--clear-groups", *command], check=True)


def owner(path):
    st = os.lstat(path)
    return st.st_uid, st.st_gid


REFUSED = ("tallix: status 5, USERS.DAT cannot be opened: the path is refused. Change it as "
           "the line above says, and run it again.")
DENIED_ADVICE = ("tallix: status 5, USERS.DAT cannot be opened: read-only or access denied, or a "
                 "path that others than root and the board control. Let the board's user read "
                 "and write USERS.DAT (no read-only attribute, no foreign link) and run it again.")


@unittest.skipUnless(os.geteuid() == 0, "needs root, as the nightly job runs")
class BoardRightsTest(BoardTest):

    def setUp(self):
        super().setUp()
        os.chmod(self.tmp, 0o755)
        # A file only root may read, whose every record would be ranked.
        self.secret = os.path.join(self.tmp, "root-only.dat")
        mkusers(self.secret, "--users", "5", "--set", "1:exclude=0", "--set", "3:exclude=0")
        os.chmod(self.secret, 0o600)

    def board(self, dir_owner, mode=0o755, users_owner=None):
        """USERS.DAT in DATA, the directory given to `dir_owner` with `mode`."""
        mkusers(self.path("USERS.DAT"), "--users", "30")
        uid = dir_owner if users_owner is None else users_owner
        os.chown(self.path("USERS.DAT"), uid, uid)
        os.chown(self.data, dir_owner, dir_owner)
        os.chmod(self.data, mode)
        return read(self.path("USERS.DAT"))

    def test_files_a_root_run_makes_belong_to_the_directorys_owner(self):
        cases = [  # the directory's owner, what the new files belong to
            (NOBODY, (NOBODY, NOBODY)),
            (0, (0, 0)),  # root's own directory: the run keeps root
        ]
        for dir_owner, expected in cases:
            with self.subTest(dir_owner=dir_owner):
                for entry in os.listdir(self.data):
                    os.remove(self.path(entry))
                users = self.board(dir_owner)
                run = run_tallix(self.data)
                self.assertEqual((run.lines, run.status), (SUCCESS, 0))
                self.assertEqual(read(self.path("TOP.TMP")), ranked(users))
                self.assertEqual(owner(self.path("NMB-TLIX.ANS")), expected)
                self.assertEqual(owner(self.path("TOP.TMP")), expected)

    def test_a_link_at_the_user_file_shows_nothing_only_root_may_read(self):
        cases = [  # the directory's owner and mode, who makes the link, to what, the status
            (NOBODY, 0o755, NOBODY, "secret", 5),  # the board's link, read with its rights
            (0, 0o1777, NOBODY, "secret", 5),  # a directory others write: refused at once
            (0, 0o1777, NOBODY, "board's", 5),  # even with a link to a file the board may read
            (NOBODY, 0o755, NOBODY, "board's", 0),  # the board's own link to its own file
            (0, 0o1777, 0, "secret", 5),  # root's own link, in a directory others write
            (0, 0o755, 0, "secret", 0),  # root's own link, in root's own directory
        ]
        board_file = os.path.join(self.tmp, "board-users.dat")
        for dir_owner, mode, link_owner, target, status in cases:
            with self.subTest(dir_owner=dir_owner, mode=oct(mode), link_owner=link_owner,
                              target=target):
                for entry in os.listdir(self.data):
                    os.remove(self.path(entry))
                self.board(dir_owner, mode)
                os.remove(self.path("USERS.DAT"))
                shutil.copy(self.secret, board_file)
                os.chown(board_file, NOBODY, NOBODY)
                path = self.secret if target == "secret" else board_file
                if link_owner == NOBODY:
                    as_nobody("ln", "-s", path, self.path("USERS.DAT"))
                else:
                    os.symlink(path, self.path("USERS.DAT"))
                run = run_tallix(self.data)
                self.assertEqual(run.status, status, run.stdout)
                if status and mode & 0o002:
                    self.assertEqual(run.lines[:-1], not_found(self.data, DENIED)[:-1])
                    self.assertIn("%s (owner root, group 0, mode 1777) may be written by "
                                  "others than root" % self.data, run.lines[-1])
                if status:
                    if not mode & 0o002:
                        self.assertEqual(run.lines, not_found(self.data, DENIED))
                    self.assertEqual(run.stdout, b"")
                    self.assertEqual(os.listdir(self.data), ["USERS.DAT"])
                else:
                    self.assertEqual(run.lines, SUCCESS)
                    self.assertEqual(read(self.path("TOP.TMP")), ranked(read(self.secret)))

    def test_a_root_run_does_nothing_for_the_board_that_the_board_could_not(self):
        """Each way a board user (or a sysop's chgrp) could lend root's rights or another
        group's: the run reads nothing it may not, writes nowhere it may not, and says which
        step of the path to change."""
        foreign = 4242  # a group that the board user is not in
        third = 1001  # another user of the machine
        group_only = os.path.join(self.tmp, "group-only.dat")  # what only that group may read
        shared = os.path.join(self.tmp, "shared")  # root's, everyone's, sticky, as /tmp
        home = os.path.join(self.tmp, "home")  # the board user's own directory

        def group_file():
            shutil.copy(self.secret, group_only)
            os.chown(group_only, 0, foreign)
            os.chmod(group_only, 0o660)

        def chgrp():  # a sysop lets a web server's group read the bulletins
            group_file()
            self.board(NOBODY)
            os.chown(self.data, NOBODY, foreign)
            os.remove(self.path("USERS.DAT"))
            as_nobody("ln", "-s", group_only, self.path("USERS.DAT"))

        def setgid_parent():  # the board user makes DATA where the kernel gives it that group
            group_file()
            os.rmdir(self.data)
            parent = os.path.join(self.tmp, "setgid")
            os.mkdir(parent)
            os.chown(parent, 0, foreign)
            os.chmod(parent, 0o3777)
            data = os.path.join(parent, "DATA")
            as_nobody("mkdir", data)
            as_nobody("ln", "-s", group_only, os.path.join(data, "USERS.DAT"))
            os.symlink(data, self.data)  # the sysop's name for it
            self.assertEqual(os.stat(data).st_gid, foreign)

        def behind_roots_link():  # root's link to the board's file, made a link to root's
            os.mkdir(shared)
            os.chmod(shared, 0o1777)
            self.board(0)
            os.remove(self.path("USERS.DAT"))
            board_file = os.path.join(shared, "users.dat")
            as_nobody("ln", "-s", self.secret, board_file)
            os.symlink(board_file, self.path("USERS.DAT"))

        def into_shared():  # DATA made a link to root's sticky directory of everyone's files
            os.mkdir(shared)
            os.chmod(shared, 0o1777)
            for name, data in (("TOP.TMP", b"another user's scratch"),
                               ("NMB-TLIX.ANS", b"another user's bulletin")):
                write(os.path.join(shared, name), data)
                os.chown(os.path.join(shared, name), third, third)
            mkusers(os.path.join(shared, "USERS.DAT"), "--users", "30")
            os.chown(os.path.join(shared, "USERS.DAT"), NOBODY, NOBODY)
            os.rmdir(self.data)
            os.mkdir(home)
            os.chown(home, NOBODY, NOBODY)
            as_nobody("ln", "-s", shared, os.path.join(home, "DATA"))
            os.symlink(os.path.join(home, "DATA"), self.data)

        def hard_link():  # a root-only file linked into root's shared DATA
            self.board(0, 0o1777)
            os.remove(self.path("USERS.DAT"))
            os.link(self.secret, self.path("USERS.DAT"))  # as protected_hardlinks=0 lets anyone

        def foreign_user_file():  # USERS.DAT 660 in a group the board may not give away
            self.board(NOBODY)
            os.chown(self.path("USERS.DAT"), NOBODY, foreign)
            os.chmod(self.path("USERS.DAT"), 0o660)

        def boards_own_775():  # what works today: the board's own directory and file
            self.board(NOBODY, 0o775)
            os.chmod(self.path("USERS.DAT"), 0o660)

        def roots_own_755():
            self.board(0)

        cases = [  # what, the layout, the status, the words of the refusal (or None)
            ("a chgrp of DATA", chgrp, 5, None),
            ("a setgid parent", setgid_parent, 5, None),
            ("a link behind root's link", behind_roots_link, 5,
             "users.dat is a symbolic link of user 65534"),
            ("DATA linked into root's sticky directory", into_shared, 5,
             "home is owned by user 65534"),
            ("a hard link of a root-only file", hard_link, 5, "may be written by others"),
            ("USERS.DAT 660 in a foreign group", foreign_user_file, 0, None),
            ("the board's own 775 DATA", boards_own_775, 0, None),
            ("root's own 755 DATA", roots_own_755, 0, None),
        ]
        for what, layout, status, words in cases:
            with self.subTest(what):
                subprocess.run(["rm", "-rf", self.data, shared, home, group_only], check=True)
                os.mkdir(self.data)
                layout()
                run = run_tallix(self.data)
                self.assertEqual(run.status, status, run.lines)
                self.assertEqual(run.stdout, b"")
                secret = ranked(read(self.secret))
                for name in ("TOP.TMP", "NMB-TLIX.ANS"):
                    path = self.path(name)
                    if os.path.exists(path) and status:
                        self.assertNotIn(secret[:200], read(path))
                if status:
                    self.assertEqual(run.lines[:-1], NOT_FOUND)
                    self.assertIn(words or DENIED, run.lines[-1])
                    # The last line: the refusal's words said what to change, or the
                    # table's for a plain denial.
                    self.assertEqual(run.advice, REFUSED if words else DENIED_ADVICE)
                    if layout is not into_shared:  # there, another user's stays (below)
                        self.assertNotIn("TOP.TMP", os.listdir(self.path("")))
                else:
                    self.assertEqual(run.lines, SUCCESS)
                    # No file of the run is more readable than USERS.DAT lets anyone read it.
                    users = os.stat(self.path("USERS.DAT"))
                    made = os.stat(self.path("TOP.TMP"))
                    if made.st_gid != users.st_gid:
                        self.assertEqual(stat.S_IMODE(made.st_mode) & 0o070, 0, oct(made.st_mode))
                    self.assertEqual(stat.S_IMODE(made.st_mode) & ~stat.S_IMODE(users.st_mode),
                                     0)
                if layout is into_shared:
                    self.assertEqual(read(os.path.join(shared, "TOP.TMP")),
                                     b"another user's scratch")
                    self.assertEqual(read(os.path.join(shared, "NMB-TLIX.ANS")),
                                     b"another user's bulletin")

    def test_every_new_file_is_no_more_readable_than_the_user_file(self):
        """TALLIX.PER, the period bulletins and every companion, made new, each get the user
        file's group or lose their group bits, as TOP.TMP does: with USERS.DAT 0640 in a group
        of its own, in DATA setgid to a web server's group, or where the run's own primary
        group is another."""
        own, web = 4243, 4244  # USERS.DAT's group; a group the web server reads with

        def setgid_to_web():
            self.board(NOBODY)
            os.chown(self.data, NOBODY, web)
            os.chmod(self.data, 0o2775)

        def primary_group_another():  # the board user's files in its primary group, nogroup
            self.board(NOBODY)

        def roots_own():  # a run that keeps root may give the file the user file's group
            self.board(0)
            os.chmod(self.data, 0o2755)
            os.chown(self.data, 0, web)

        cases = [  # the layout, the group the new files get
            (setgid_to_web, None),
            (primary_group_another, None),
            (roots_own, own),
        ]
        for layout, group in cases:
            with self.subTest(layout.__name__):
                for entry in os.listdir(self.data):
                    os.remove(self.path(entry))
                layout()
                os.chown(self.path("USERS.DAT"), os.stat(self.path("USERS.DAT")).st_uid, own)
                os.chmod(self.path("USERS.DAT"), 0o640)
                run = run_tallix("--periods", "--ascii", "--html", self.data,
                                 preexec_fn=lambda: os.umask(0o002))
                self.assertEqual(run.status, 0, run.lines)
                made = sorted(set(os.listdir(self.data)) - {"USERS.DAT", "NMB-TLIX.ANS"})
                # The last period's own, too, on the day it begins.
                self.assertLessEqual({"NMB-TLIX.ASC", "NMB-TLIX.HTM", "NMB-TLXM.ANS",
                                      "NMB-TLXM.ASC", "NMB-TLXM.HTM", "NMB-TLXW.ANS",
                                      "NMB-TLXW.ASC", "NMB-TLXW.HTM", "TALLIX.PER",
                                      "TOP.TMP"}, set(made))
                for name in made:
                    st = os.stat(self.path(name))
                    if group is None:  # another group than the user file's: no group bits
                        self.assertNotEqual(st.st_gid, own, name)
                        self.assertEqual(stat.S_IMODE(st.st_mode), 0o600, name)
                    else:
                        self.assertEqual((st.st_gid, stat.S_IMODE(st.st_mode)), (own, 0o640),
                                         name)

    def test_a_chain_of_links_costs_no_more_memory_than_the_longest_path(self):
        """The board user makes USERS.DAT a chain of 40 links (the most a walk follows), each
        through `d/../` many times: the run follows it, or refuses it with its words, within
        a memory limit; a way longer than the host takes in one path is refused."""
        limit = 128 << 20
        # A build that cannot start under the limit at all (a sanitizer reserves its shadow
        # memory) is held to its peak resident memory alone.
        limited = subprocess.run(["prlimit", "--as=%d" % limit, *common.tallix_command(
            "--version")], capture_output=True, timeout=60).returncode == 0
        cases = [  # the bytes of `d/../` in each link, the status
            (4000, 5),  # 160 kB of way: refused at the link that goes past 4096 bytes
            (95, 0),  # 40 links of under 4096 bytes all told: followed
        ]
        for size, status in cases:
            with self.subTest(size=size):
                for entry in os.listdir(self.data):
                    subprocess.run(["rm", "-rf", self.path(entry)], check=True)
                users = self.board(NOBODY)
                os.rename(self.path("USERS.DAT"), self.path("real.dat"))
                as_nobody("mkdir", self.path("d"))
                way = "d/../" * (size // 5)
                names = ["USERS.DAT"] + ["l%02d" % i for i in range(1, 40)] + ["real.dat"]
                for name, target in zip(names, names[1:]):
                    as_nobody("ln", "-s", way + target, self.path(name))
                command = ["/usr/bin/time", "-f", "%M", *common.tallix_command(self.data)]
                if limited:
                    command = ["prlimit", "--as=%d" % limit] + command
                result = subprocess.run(command, capture_output=True, stdin=subprocess.DEVNULL,
                                        timeout=120)
                peak_kib = int(result.stderr.decode("latin-1").strip().splitlines()[-1])
                run = common.Run(subprocess.CompletedProcess(
                    command, result.returncode, result.stdout,
                    result.stderr[:result.stderr.rindex(b"\r\n") + 2]))
                self.assertEqual(run.status, status, run.lines[-1:])
                self.assertLess(peak_kib, 64 << 10)
                if status:
                    self.assertEqual(run.lines[:-1], NOT_FOUND)
                    self.assertEqual(run.advice, REFUSED)
                    self.assertRegex(run.lines[-1], r"^%s/USERS.DAT: %s/(d/\.\./)+l01 leads on "
                                     r"through more than 4096 bytes of path and link targets "
                                     r"together" % (self.data, self.data))
                    self.assertNotIn("TOP.TMP", os.listdir(self.data))
                else:
                    self.assertEqual(run.lines, SUCCESS)
                    self.assertEqual(read(self.path("TOP.TMP")), ranked(users))

    def test_a_hostile_name_in_the_words_of_a_refusal_is_text(self):
        """The board user names a directory on the way to USERS.DAT, in root's 1777 pub:
        the refusal shows that name, each control byte as \\xNN, and no line it could forge."""
        self.board(NOBODY)
        os.remove(self.path("USERS.DAT"))
        pub = self.path("pub")
        os.mkdir(pub)
        os.chmod(pub, 0o1777)
        mkusers(os.path.join(pub, "USERS.DAT"), "--users", "3")
        os.chown(os.path.join(pub, "USERS.DAT"), NOBODY, NOBODY)
        name = "x\r\ntallix: status 0, done\x1b]52;c;cm0gLXJm\x07\x1b]0;t\x07\x7f"
        as_nobody("mkdir", os.path.join(pub, name))
        as_nobody("ln", "-s", "pub/%s/../USERS.DAT" % name, self.path("USERS.DAT"))
        shown = ("x\\x0D\\x0Atallix: status 0, done\\x1B]52;c;cm0gLXJm\\x07\\x1B]0;t\\x07"
                 "\\x7F")
        run = run_tallix(self.data)
        self.assertEqual(run.status, 5)
        self.assertEqual(run.lines[:-1], NOT_FOUND)
        self.assertEqual(run.advice, REFUSED)
        self.assertTrue(run.lines[-1].startswith(
            "%s/USERS.DAT: %s/pub/%s/.. (owner root, group 0, mode 1777) may be written by "
            "others than root and user 65534" % (self.data, self.data, shown)), run.lines[-1])
        # Every byte of the console below 32 is a line's end.
        text = run.stderr.replace(b"\r\n", b"")
        self.assertEqual([b for b in text if b < 32 or b == 127], [])
        # A DATA path of such a name that is not there: the not-found lines alike.
        missing = os.path.join(pub, name, "DATA")
        run = run_tallix(missing)
        self.assertEqual(run.lines[:-1], NOT_FOUND)
        self.assertTrue(run.lines[-1].startswith("%s/pub/%s/DATA/USERS.DAT: " % (
            self.data, shown)), run.lines[-1])
        self.assertTrue(run.advice.startswith("tallix: status 3, "), run.advice)
        text = run.stderr.replace(b"\r\n", b"")
        self.assertEqual([b for b in text if b < 32 or b == 127], [])

    @unittest.skipUnless(os.access("/proc/sys/fs/suid_dumpable", os.W_OK),
                         "fs.suid_dumpable cannot be set here")
    def test_the_board_user_cannot_trace_the_run_whatever_suid_dumpable_says(self):
        self.board(NOBODY)
        with open("/proc/sys/fs/suid_dumpable") as f:
            saved = f.read().strip()
        try:
            with open("/proc/sys/fs/suid_dumpable", "w") as f:
                f.write("1")  # the kernel keeps a switched process dumpable
            held = HeldRun(SUCCESS[:3], self.data).held()
            try:
                # Readable by its own user only while the process is dumpable.
                peek = subprocess.run(
                    ["setpriv", "--reuid=%d" % NOBODY, "--regid=%d" % NOBODY, "--clear-groups",
                     "cat", "/proc/%d/environ" % held.process.pid], capture_output=True)
            finally:
                run = held.finish()
        finally:
            with open("/proc/sys/fs/suid_dumpable", "w") as f:
                f.write(saved)
        self.assertEqual(run.status, 0)
        self.assertNotEqual(peek.returncode, 0, "the board user read the run's environment")
        self.assertIn(b"Permission denied", peek.stderr)

    def test_a_run_that_cannot_take_the_boards_rights_does_nothing(self):
        # Root without the capabilities to change its user and groups.
        self.board(NOBODY)
        os.chown(self.path("USERS.DAT"), 0, 0)
        os.chmod(self.path("USERS.DAT"), 0o600)
        write_marker = os.path.join(self.data, "NMB-TLIX.ANS")
        common.write(write_marker, b"old bulletin")
        run = common.Run(subprocess.run(
            ["setpriv", "--bounding-set=-setuid,-setgid", *common.tallix_command(self.data)],
            capture_output=True, stdin=subprocess.DEVNULL, timeout=120))
        self.assertEqual((run.lines, run.status), (not_found(self.data, DENIED), 5))
        self.assertEqual(run.stdout, b"")
        self.assertEqual(sorted(os.listdir(self.data)), ["NMB-TLIX.ANS", "USERS.DAT"])
        self.assertEqual(read(write_marker), b"old bulletin")


@unittest.skipUnless(shutil.which("time") and os.path.exists("/usr/bin/time"),
                     "needs GNU time (Debian's time) for the peak memory")
class CrowdedDirectoryTest(unittest.TestCase):
    """Finding users.dat in another case among many entries keeps only the best match."""

    def peak_kib(self, entries):
        parent = "/dev/shm" if os.access("/dev/shm", os.W_OK) else None
        tmp = tempfile.mkdtemp(prefix="tallix-e2e-", dir=parent)
        try:
            mkusers(os.path.join(tmp, "users.dat"), "--users", "30")
            for i in range(entries):  # long names, each its own entry
                os.symlink("x", os.path.join(tmp, "a board's file of another program %07d" % i))
            result = subprocess.run(["/usr/bin/time", "-f", "%M", *common.tallix_command(tmp)],
                                    capture_output=True, stdin=subprocess.DEVNULL, timeout=300)
            self.assertEqual(result.returncode, 0, result.stderr[-300:])
            self.assertTrue(os.path.exists(os.path.join(tmp, "TOP.TMP")))
            return int(result.stderr.decode().strip().splitlines()[-1])
        finally:
            shutil.rmtree(tmp)

    def test_peak_memory_stays_flat_for_ten_times_the_entries(self):
        small, large = self.peak_kib(10000), self.peak_kib(100000)
        print("peak memory: %d KiB with 10,000 entries, %d KiB with 100,000" % (small, large))
        # Holding the names would cost well over 5 MiB more at 100,000.
        self.assertLess(large - small, 1024, (small, large))


if __name__ == "__main__":
    common.main()
