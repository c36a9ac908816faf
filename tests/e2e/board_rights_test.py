"""A run started as root works with the board's own rights, in the one DATA directory it
opened: what it reads, creates and renames is what the directory's owner could, a link that
the board user put at USERS.DAT shows nothing only root may read, and a directory of any
size costs no more memory.  Real files, with `nobody` as the board's user."""
import os
import shutil
import subprocess
import tempfile
import unittest

import common
from common import BoardTest, DENIED, SUCCESS, mkusers, not_found, ranked, read, run_tallix

NOBODY = 65534


def as_nobody(*command):
    """Runs a command as the board's unprivileged user."""
    subprocess.run(["setpriv", "--reuid=%d" % NOBODY, "--regid=%d" % NOBODY,
                    "--clear-groups", *command], check=True)


def owner(path):
    st = os.lstat(path)
    return st.st_uid, st.st_gid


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
            (0, 0o1777, NOBODY, "secret", 5),  # another's link, refused before any open
            (0, 0o1777, NOBODY, "board's", 5),  # even to a file the board may read
            (NOBODY, 0o755, NOBODY, "board's", 0),  # the board's own link to its own file
            (0, 0o1777, 0, "secret", 0),  # root's own link, in root's own directory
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
                if status:
                    self.assertEqual(run.lines, not_found(self.data, DENIED))
                    self.assertEqual(run.stdout, b"")
                    self.assertEqual(os.listdir(self.data), ["USERS.DAT"])
                else:
                    self.assertEqual(run.lines, SUCCESS)
                    self.assertEqual(read(self.path("TOP.TMP")), ranked(read(self.secret)))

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
