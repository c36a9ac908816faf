"""TALLIX.CFG on real files: a board configured by its file makes what the same options
make on the command line; the command line goes over the file; each line the file may not
hold ends the run before anything is written; --settings shows and writes nothing."""
import os
import shutil

from common import BANNER, BoardTest, main, mkusers, read, run_tallix, under_wine, write

SAMPLE = (b"; Night Owl's nightly bulletin: every run of this board reads this file.\r\n"
          b"# Lines end in CR LF here, as a DOS editor leaves them.\r\n"
          b"\r\n"
          b"ascii = yes\r\n"
          b"html = yes\r\n"
          b"board-name = Night Owl BBS\r\n"
          b"retry-minutes = 10\r\n")
OPTIONS = ["--ascii", "--html", "--board-name", "Night Owl BBS", "--retry-minutes", "10"]
KEYS = ("periods, ascii, html, board-name, retry-minutes, callers, file-counts, exclude, "
        "logo, utf8, sauce, json, web-dir")


def shown(data, name=""):
    """A path in the DATA directory as the run names it, with the host's separator."""
    return data + ("\\" if under_wine() else "/") + name


class BoardConfigTest(BoardTest):
    def setUp(self):
        super().setUp()
        mkusers(os.path.join(self.data, "USERS.DAT"), "--seed", "3", "--users", "40")
        self.given = os.path.join(self.tmp, "GIVEN")
        os.mkdir(self.given)
        shutil.copy(os.path.join(self.data, "USERS.DAT"), self.given)

    def files(self, directory, without=()):
        return {name: read(os.path.join(directory, name)) for name in os.listdir(directory)
                if name not in without}

    def test_the_file_makes_what_the_options_make(self):
        write(os.path.join(self.data, "tallix.cfg"), SAMPLE)  # found in any case
        by_file = run_tallix(self.data)
        by_options = run_tallix(*OPTIONS, self.given)
        self.assertEqual((by_file.status, by_file.lines), (by_options.status, by_options.lines))
        self.assertEqual(by_file.status, 0)
        made = self.files(self.data, without=["tallix.cfg"])
        self.assertEqual(sorted(made), ["NMB-TLIX.ANS", "NMB-TLIX.ASC", "NMB-TLIX.HTM",
                                        "TOP.TMP", "USERS.DAT"])
        self.assertEqual(made, self.files(self.given))
        self.assertIn(b"of Night Owl BBS", made["NMB-TLIX.ANS"])

    def test_without_the_file_the_run_is_as_before(self):
        plain = run_tallix(self.data)
        write(os.path.join(self.given, "TALLIX.CFG"), b"; nothing set\n\n")
        commented = run_tallix(self.given)
        self.assertEqual((plain.status, plain.lines), (commented.status, commented.lines))
        self.assertEqual(self.files(self.data),
                         self.files(self.given, without=["TALLIX.CFG"]))

    def test_the_command_line_goes_over_the_file(self):
        write(os.path.join(self.data, "TALLIX.CFG"), SAMPLE)
        run = run_tallix("--board-name=Day Owl", self.data, "--periods")
        self.assertEqual(run.status, 0, run.lines)
        bulletin = read(os.path.join(self.data, "NMB-TLIX.ANS"))
        self.assertIn(b"of Day Owl", bulletin)
        self.assertNotIn(b"Night Owl", bulletin)
        for name in ("NMB-TLIX.ASC", "NMB-TLXW.ANS", "NMB-TLXM.ANS", "TALLIX.PER"):
            self.assertTrue(os.path.exists(os.path.join(self.data, name)), name)

    def test_settings_shows_each_and_whence_and_writes_nothing(self):
        write(os.path.join(self.data, "TALLIX.CFG"), SAMPLE)
        before = self.files(self.data)
        run = run_tallix("--settings", self.data, "--periods", "--retry-minutes=0")
        self.assertEqual((run.status, run.stderr), (0, b""))
        config = shown(self.data, "TALLIX.CFG")
        self.assertEqual([line.split() for line in run.stdout.decode().splitlines()], [
            ["The", "settings", "of", "a", "run", "of", shown(self.data) + ":"],
            ["periods", "=", "yes", "(command", "line)"],
            ["ascii", "=", "yes", "(%s" % config, "line", "4)"],
            ["html", "=", "yes", "(%s" % config, "line", "5)"],
            ["board-name", "=", "Night", "Owl", "BBS", "(%s" % config, "line", "6)"],
            ["retry-minutes", "=", "0", "(command", "line)"],
            ["callers", "=", "no", "(default)"],
            ["file-counts", "=", "no", "(default)"],
            ["exclude", "=", "none:", "only", "users", "with", "the", "record's", "flag",
             "(default)"],
            ["logo", "=", "none:", "the", "header's", "own", "(default)"],
            ["utf8", "=", "no", "(default)"],
            ["sauce", "=", "no", "(default)"],
            ["json", "=", "no", "(default)"],
            ["web-dir", "=", "none", "(default)"]])
        self.assertEqual(self.files(self.data), before)

    def test_each_line_it_does_not_take(self):
        cases = [  # the line, what the run says of it
            (b"periods", '"periods" is not key = value'),
            (b"period = yes", 'unknown key "period" (did you mean periods?)'),
            (b"show = yes", 'unknown key "show" (--show is for one run only)'),
            (b"html = on", 'html takes yes or no, not "on"'),
            (b"retry-minutes = 2000",
             'retry-minutes takes a whole number of minutes from 0 to 1440, not "2000"'),
            (b"board-name = " + b"N" * 30,
             'board-name takes a name of 1 to 29 characters, not "%s"' % ("N" * 30)),
            (b"ascii = no", "ascii is set twice, here and on line 2"),
            (b"board-name = \x1b]52;c;ZWNobyBoaQ==\x07",
             "the line holds a control character (byte 27)"),
            (b"; " + b"x" * 300, "the line is longer than 255 characters"),
        ]
        config = os.path.join(self.data, "TALLIX.CFG")
        named = shown(self.data, "TALLIX.CFG")
        for line, what in cases:
            with self.subTest(line):
                text = b"# a board\r\nascii = yes\r\n" + line + b"\r\n"
                write(config, text)
                before = self.files(self.data)
                run = run_tallix(self.data)
                number = 3
                self.assertEqual(run.status, 1)
                self.assertEqual(run.lines, [
                    BANNER, "", "...Checking", "", "TALLIX.CFG not taken, bulletin not written..",
                    "%s line %d: %s" % (named, number, what)])
                self.assertEqual(run.advice, "tallix: status 1, %s is not a configuration tallix "
                                 "takes. Correct line %d or remove it; its keys are %s, each "
                                 "as key = value (see tallix --help), and run it again."
                                 % (named, number, KEYS))
                self.assertEqual(run.stdout, b"")
                self.assertEqual(self.files(self.data), before)  # nothing written
        write(config, b"\n" * (16 * 1024 + 1))
        run = run_tallix(self.data)
        self.assertEqual((run.status, run.lines[-1]),
                         (1, "%s: the file is larger than 16384 bytes" % named))


if __name__ == "__main__":
    main()
