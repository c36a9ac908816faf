"""The Windows build under wine: DATA paths in every form a sysop may write, non-ASCII
directory names through the wide command line, two runs at once, leftovers, closed handles.

Drive letters and shares are made the way wine makes them, as links in the prefix's
dosdevices directory (WINEPREFIX, else ~/.wine)."""
import os
import re
import shutil
import subprocess
import unittest

from common import (NO_FILE, SUCCESS, BoardTest, HeldRun, main, mkusers, not_found, ranked,
                    read, run_tallix)
import common


def dosdevices():
    prefix = os.environ.get("WINEPREFIX") or os.path.expanduser("~/.wine")
    return os.path.join(prefix, "dosdevices")


def windows_path(path):
    """The name of a host path on wine's drive Z:, which is the host's root."""
    return "Z:" + path.replace("/", "\\")


class WineTest(BoardTest):
    def setUp(self):
        super().setUp()
        if not (common.EMULATOR and os.path.basename(common.EMULATOR[0]).startswith("wine")):
            self.skipTest("for the Windows build under wine")


class WindowsPathTest(WineTest):
    def setUp(self):
        super().setUp()
        # The wide command line carries the name whatever the code page; wine reads the
        # host's arguments as UTF-8 only in a UTF-8 locale.
        os.environ.setdefault("LC_ALL", "C.UTF-8")
        self.links = []

    def tearDown(self):
        for link in self.links:
            os.remove(link)
        shutil.rmtree(os.path.join(dosdevices(), "unc", "tallix-test"), ignore_errors=True)
        super().tearDown()

    def link(self, where, target):
        os.makedirs(os.path.dirname(where), exist_ok=True)
        os.symlink(target, where)
        self.links.append(where)

    def free_drive(self):
        for letter in "tuvwxyrsqp":
            if not os.path.lexists(os.path.join(dosdevices(), letter + ":")):
                return letter.upper() + ":"
        self.skipTest("no free drive letter in " + dosdevices())

    def assert_success(self, arg, data, **kwargs):
        for name in os.listdir(data):
            if name != "USERS.DAT":
                os.remove(os.path.join(data, name))
        run = run_tallix(arg, **kwargs)
        self.assertEqual((run.lines, run.status, run.stdout), (SUCCESS, 0, b""), arg)
        self.assertEqual(sorted(os.listdir(data)), ["NMB-TLIX.ANS", "TOP.TMP", "USERS.DAT"], arg)
        self.assertEqual(read(os.path.join(data, "TOP.TMP")),
                         ranked(read(os.path.join(data, "USERS.DAT"))), arg)

    def test_every_form_of_the_data_path(self):
        mkusers(self.path("USERS.DAT"), "--seed", "11", "--users", "30")
        share = self.free_drive()
        self.link(os.path.join(dosdevices(), share.lower()), self.data)
        self.link(os.path.join(dosdevices(), "unc", "tallix-test", "board"), self.tmp)
        win = windows_path(self.data)
        forms = [
            win,                                  # C:\SX\DATA
            win + "\\",                           # C:\SX\DATA\
            win.replace("\\", "/"),               # C:/SX/DATA
            win.replace("\\", "/") + "/",         # C:/SX/DATA/
            "\\\\tallix-test\\board\\DATA",       # a share, by its UNC name
            "\\\\tallix-test\\board\\DATA\\",
            "//tallix-test/board/DATA",
            share,                                # a bare drive: its root, T:\
            share + "\\",
        ]
        for form in forms:
            with self.subTest(form):
                self.assert_success(form, self.data)
        with self.subTest("relative"):
            self.assert_success("DATA", self.data, cwd=self.tmp)
            self.assert_success(".\\DATA\\", self.data, cwd=self.tmp)

    def test_a_name_beyond_the_code_page(self):
        data = os.path.join(self.tmp, "D\u00c4TA \u65e5\u672c \u0416")
        os.mkdir(data)
        mkusers(self.path("USERS.DAT"), "--users", "20")  # a tool that takes ASCII names
        os.rename(self.path("USERS.DAT"), os.path.join(data, "USERS.DAT"))
        self.assert_success(data, data)
        self.assert_success(windows_path(data) + "\\", data)


class WindowsRunTest(WineTest):
    def test_a_second_run_waits_for_the_first(self):
        mkusers(self.path("USERS.DAT"), "--seed", "9", "--users", "40")
        waiting = "Waiting for another run in Specified directory.."
        # The first, held after its copy pass, holds the directory; the second, given the
        # same directory by another name, says that it waits.
        first = HeldRun(SUCCESS[:3], self.data).held()
        second = HeldRun(SUCCESS[:3] + [waiting],
                         windows_path(self.data).lower().replace("\\", "/") + "/").shown()
        self.assertEqual(first.finish().lines, SUCCESS)
        run = second.finish()
        self.assertEqual((run.status, first.process.returncode), (0, 0), run.lines)
        self.assertEqual(run.lines, SUCCESS[:3] + [waiting] + SUCCESS[3:])
        self.assertEqual(sorted(os.listdir(self.data)), ["NMB-TLIX.ANS", "TOP.TMP", "USERS.DAT"])

    def test_leftovers_of_a_killed_run_go(self):
        mkusers(self.path("USERS.DAT"))
        # Only the run's own temporary names, in any case; names of other forms stay.
        for name in ("~0A1B2C3.TLX", "~0a1b2c4.tlx", "~TLX1A2B.TMP", "~TLX1A2B.TMP.KEEP"):
            with open(self.path(name), "wb") as f:
                f.write(b"half a bulletin")
        os.mkdir(self.path("~ZZZZZZZ.TLX"))  # no file: somebody else's
        run = run_tallix(self.data)
        self.assertEqual((run.lines, run.status), (SUCCESS, 0))
        self.assertEqual(sorted(os.listdir(self.data)), ["NMB-TLIX.ANS", "TOP.TMP", "USERS.DAT",
                                                         "~TLX1A2B.TMP", "~TLX1A2B.TMP.KEEP",
                                                         "~ZZZZZZZ.TLX"])

    def test_a_directory_crowded_with_directories(self):
        # Sixty-five thousand entries that are no leftovers: the run lists them all for its
        # leftovers, passes over each, and goes on.
        mkusers(self.path("USERS.DAT"), "--users", "30")
        for n in range(65536):
            os.mkdir(self.path("~TLX%04X.TMP" % n))
        run = run_tallix(self.data, timeout=300)
        self.assertEqual((run.lines, run.status), (SUCCESS, 0))
        self.assertEqual(len(os.listdir(self.data)), 65536 + 3)
        self.assertEqual(read(self.path("TOP.TMP")), ranked(read(self.path("USERS.DAT"))))

    def test_closed_standard_handles(self):
        mkusers(self.path("USERS.DAT"))
        command = " ".join("'%s'" % part for part in common.tallix_command(self.data))
        # One at a time: with two of them closed, wine itself fails to start.
        for closed in ("<&-", ">&-", "2>&-"):
            with self.subTest(closed):
                for name in os.listdir(self.data):
                    if name != "USERS.DAT":
                        os.remove(self.path(name))
                status = subprocess.run(["sh", "-c", command + " " + closed],
                                        cwd=self.tmp, timeout=60).returncode
                self.assertEqual(status, 0)
                self.assertEqual(sorted(os.listdir(self.data)),
                                 ["NMB-TLIX.ANS", "TOP.TMP", "USERS.DAT"])
                self.assertEqual(sorted(os.listdir(self.tmp)), ["DATA"])


class TaskAccountTest(unittest.TestCase):
    """The Task Scheduler recipe runs the task as the board's own account, never as SYSTEM,
    and the README shows the same line."""

    def test_the_task_runs_as_the_boards_account(self):
        recipe = read(os.path.join(common.SOURCE, "examples", "windows",
                                   "tallix-nightly.cmd")).decode()
        readme = read(os.path.join(common.SOURCE, "README.md")).decode()
        line = next(text for text in recipe.splitlines() if "schtasks /Create" in text)
        command = line[len("rem"):].strip()
        self.assertIn("\n    " + command + "\n", readme)
        account = command.split(" /RU ")[1].split()[0].upper()
        self.assertNotIn(account.split("\\")[-1], ("SYSTEM", "LOCALSYSTEM"))
        self.assertIn(" /RP ", command)


class NightlyRecipeTest(WineTest):
    """examples/windows/tallix-nightly.cmd, as the Task Scheduler runs it: from its folder,
    beside tallix.exe, writing tallix.log there."""

    def test_the_recipe_runs_and_logs(self):
        folder = os.path.join(self.tmp, "TALLIX")
        os.mkdir(folder)
        shutil.copy(common.TALLIX, os.path.join(folder, "tallix.exe"))
        shutil.copy(os.path.join(common.SOURCE, "examples", "windows", "tallix-nightly.cmd"),
                    folder)
        script = windows_path(os.path.join(folder, "tallix-nightly.cmd"))
        log = os.path.join(folder, "tallix.log")
        data = windows_path(self.data)

        def run(argument=data):
            """One run of the recipe, started as the Task Scheduler starts it, with the
            command line `script ARGUMENT` as written: its status, and the lines that it
            added to the log."""
            before = read(log) if os.path.exists(log) else b""
            task = os.path.join(self.tmp, "task.bat")
            with open(task, "w", newline="") as f:
                # The Task Scheduler starts the script's line in a cmd of its own,
                # whose exit status is the script's: the line runs it without call.
                f.write('@"%s" %s\r\n' % (script, argument))
            status = subprocess.run([*common.EMULATOR, "cmd", "/c", windows_path(task)],
                                    stdin=subprocess.DEVNULL, timeout=120).returncode
            added = read(log)[len(before):]
            self.assertTrue(added.endswith(b"\r\n"), added)
            lines = added.decode("latin-1").split("\r\n")[:-1]
            # Every run between two dated lines (%DATE% %TIME%, in the form of the
            # host's settings): what it ran, and how it ended.
            stamp = r"^\S*\d\S* \d?\d:\d\d\S*(?: [AP]M)? "
            self.assertRegex(lines[0], stamp + "tallix ")
            self.assertRegex(lines[-1], stamp + "status %d: " % status)
            return status, lines[1:-1], lines[-1].split(": ", 1)[1]

        mkusers(self.path("USERS.DAT"), "--users", "25")
        self.assertEqual(run(), (0, SUCCESS, "done"))
        # The path as a sysop writes it on the task's line: with a backslash at the end,
        # quoted, and with the closing quote that Windows keeps after such a backslash.
        for argument in (data + "\\", '"%s\\"' % data, data + '\\"', '"%s"' % data):
            with self.subTest(argument=argument):
                self.assertEqual(run(argument), (0, SUCCESS, "done"))
        # Options before the path go to tallix.exe.
        status, body, meaning = run("--periods " + data)
        self.assertEqual((status, meaning), (0, "done"))
        self.assertTrue(os.path.exists(self.path("NMB-TLXW.ANS")))
        os.remove(self.path("TALLIX.PER"))
        for name in ("NMB-TLXW.ANS", "NMB-TLXM.ANS"):
            os.remove(self.path(name))
        self.assertEqual(sorted(os.listdir(self.data)), ["NMB-TLIX.ANS", "TOP.TMP", "USERS.DAT"])
        # After the path too, and a quoted option stays one word.
        for argument in ('%s --ascii' % data, '"--board-name=Night Owl BBS" %s --ascii' % data):
            with self.subTest(argument=argument):
                self.assertEqual(run(argument)[0::2], (0, "done"))
                self.assertTrue(os.path.exists(self.path("NMB-TLIX.ASC")))
                os.remove(self.path("NMB-TLIX.ASC"))
        self.assertIn(b"of Night Owl BBS", read(self.path("NMB-TLIX.ANS")))
        # The board's TALLIX.CFG: the plain line makes what the options made.
        with_options = read(self.path("NMB-TLIX.ANS"))
        with open(self.path("TALLIX.CFG"), "wb") as f:
            f.write(b"board-name = Night Owl BBS\r\n")
        os.remove(self.path("NMB-TLIX.ANS"))
        self.assertEqual(run()[0::2], (0, "done"))
        self.assertEqual(read(self.path("NMB-TLIX.ANS")), with_options)
        os.remove(self.path("TALLIX.CFG"))
        self.assertEqual(sorted(os.listdir(folder)), ["tallix-nightly.cmd", "tallix.exe",
                                                      "tallix.log"])  # no report file left

        # A failing run: its report and its status, with what it means, reach the log and
        # the task.
        os.truncate(self.path("USERS.DAT"), 0)
        status, body, meaning = run()
        self.assertEqual(status, 100)
        self.assertEqual(body[:3], SUCCESS[:3])
        self.assertRegex(body[4], r"^Runtime error 100 at [0-9A-F]{4}:[0-9A-F]{4}\.$")
        self.assertEqual(len(body), 5)
        self.assertEqual(meaning, "a record read came up short: USERS.DAT is empty or not "
                                  "whole 1000-byte records")
        self.assertRegex(body[3], r"^tallix: status 100, a record read came up short")
        # Without a report, 2 to 5 are a USERS.DAT that cannot be opened.
        os.remove(self.path("USERS.DAT"))
        status, body, meaning = run()
        self.assertEqual((status, body[:-1]), (2, not_found(data, NO_FILE)))
        self.assertRegex(body[-1], r"^tallix: status 2, USERS.DAT cannot be opened")
        self.assertEqual(meaning, "USERS.DAT cannot be opened: no such file")
        # No DATA directory, or two: the usage lines, status 1, and the log says so.
        for argument in ("", data + " " + data):
            with self.subTest(argument=argument):
                status, body, meaning = run(argument)
                self.assertEqual(status, 1)
                self.assertIn(" Path to systemX DATA directory required!", body)
                self.assertEqual(meaning, "usage: tallix was not called with one DATA directory, "
                                          "or TALLIX.CFG holds a line it does not take")
        # The zip's instructions show the task's line with its path, as the script does.
        with open(os.path.join(common.SOURCE, "examples", "windows", "README.txt")) as f:
            instructions = f.read()
        self.assertIn('/TR "C:\\TALLIX\\tallix-nightly.cmd C:\\SX\\DATA"', instructions)

if __name__ == "__main__":
    main()
