"""The lists of every kind: --callers (NMB-TLC?.ANS) and --file-counts (NMB-TLF?.ANS), for all
time and, with --periods, for each period, and --exclude NAME, against the independent model
of period_model.py: a table of boards for the all-time lists, nights under a clock held by
faketime for the period lists, and a snapshot written by the release before these lists."""
import os
import shutil
import unittest

import common
from common import BoardTest, main, read, run_tallix, write
import periods_test
from periods_test import FAKETIME_LIB, add, board, clock_env, parse_bulletin, user
import companions_test
import snapshot_reader
from period_model import FIELDS, RANKED, Model, kept_out, record_bytes

INT32_MAX, INT32_MIN = 2 ** 31 - 1, -2 ** 31

# Each kind: the letter of its files, its heading, the model's left and right lists, and the
# titles over them.
KINDS = [
    ("X", b"top uploaders & downloaders", "uploads", "downloads", b"TOP UPLOAD",
     b"TOP DOWNLOAD"),
    ("C", b"top callers & posters", "callers", "posters", b"TOP CALLERS", b"TOP POSTERS"),
    ("F", b"most files up & down", "files_up", "files_down", b"FILES UP", b"FILES DOWN"),
]
EVERY_KIND = ("--callers", "--file-counts")


def counts(name, calls=0, msgs=0, ulfiles=0, dlfiles=0, exclude=0, ul=0, dl=0):
    return {"name": name, "calls": calls, "msgs": msgs, "ulfiles": ulfiles,
            "dlfiles": dlfiles, "ulbytes": ul, "dlbytes": dl, "exclude": exclude}


def all_time_bytes(records, excluded):
    """The all-time bytes lists: every user not kept out, zero figures too (as a run without
    --exclude ranks them), best first, ties in record order."""
    ranked = [(i, r) for i, r in enumerate(records) if not kept_out(r, excluded)]

    def best(field):
        order = sorted(ranked, key=lambda e: (-e[1][field], e[0]))[:10]
        return [(r["name"], r[field]) for _, r in order]
    return best("ulbytes"), best("dlbytes")


# The boards: what each shows of the rules.  Each is its records and the names excluded.
BOARDS = [
    ("ties in record order, zero figures left out", [
        counts("Ann", calls=5, msgs=0, ulfiles=2, dlfiles=0),
        counts("Bob", calls=7, msgs=3, ulfiles=2, dlfiles=1),
        counts("Cy", calls=5, msgs=3, ulfiles=0, dlfiles=1),
        counts("Di", calls=0, msgs=0, ulfiles=0, dlfiles=0),
        counts("Ed", calls=7, msgs=1, ulfiles=2, dlfiles=4)], []),
    ("excluded by the flag and by name, case and spaces ignored", [
        counts("Sysop", calls=900, msgs=90, ulfiles=40, dlfiles=40, ul=10 ** 9, dl=10 ** 9),
        counts("  GUEST ", calls=800, msgs=80, ulfiles=30, dlfiles=30, ul=10 ** 8),
        counts("Guest User", calls=3, msgs=2, ulfiles=1, dlfiles=1, ul=500),
        counts("Flagged", calls=700, msgs=70, ulfiles=20, dlfiles=20, exclude=1, ul=10 ** 7),
        counts("Caller", calls=4, msgs=1, ulfiles=2, dlfiles=3, ul=100, dl=200),
        counts("sys op", calls=2, msgs=1, ulfiles=1, dlfiles=1, ul=50, dl=60)],
     [" sysop", "guest  "]),
    ("fewer than ten with a figure, more than ten users", [
        counts("User %02d" % i, calls=(i if i % 4 == 0 else 0), msgs=i % 3, ulfiles=i // 7,
               dlfiles=(1 if i == 13 else 0))
        for i in range(1, 15)], []),
    ("32-bit extremes, negative counts never ranked", [
        counts("Max", calls=INT32_MAX, msgs=INT32_MAX, ulfiles=INT32_MAX, dlfiles=1),
        counts("Min", calls=INT32_MIN, msgs=INT32_MIN, ulfiles=INT32_MIN, dlfiles=INT32_MIN),
        counts("Minus one", calls=-1, msgs=-1, ulfiles=-1, dlfiles=-1),
        counts("One", calls=1, msgs=1, ulfiles=1, dlfiles=INT32_MAX)], []),
    ("ties at the tenth rank", [counts("Tied %02d" % i, calls=9, msgs=9 - i % 2, ulfiles=1,
                                       dlfiles=i) for i in range(1, 14)], ["tied 05"]),
]


class AllTimeKindsTest(BoardTest):
    def run_board(self, records, excluded, *more):
        write(self.path("USERS.DAT"), b"".join(record_bytes(r) for r in records))
        args = [arg for name in excluded for arg in ("--exclude", name)]
        return run_tallix(*EVERY_KIND, "--ascii", *args, *more, self.data)

    def test_each_board_against_the_model(self):
        for what, records, excluded in BOARDS:
            with self.subTest(what):
                for name in os.listdir(self.data):
                    os.remove(self.path(name))
                run = self.run_board(records, excluded)
                self.assertEqual(run.status, 0, run.lines)
                # The bulletin first, then the lists of the other kinds.
                self.assertEqual(run.lines[-2:], [
                    "Done..  Written NMB-TLIX.ANS in specified path!",
                    "Done..  Written NMB-TLCA.ANS, NMB-TLFA.ANS in specified path!"])
                model = Model("UTC", excluded).lists(records, None)
                uploads, downloads = all_time_bytes(records, excluded)
                model["uploads"], model["downloads"] = uploads, downloads
                for letter, heading, left, right, left_title, right_title in KINDS:
                    name = "NMB-TL%s.ANS" % ("IX" if letter == "X" else letter + "A")
                    data = read(self.path(name))
                    got = parse_bulletin(data, heading)
                    self.assertEqual(got["subject"], "of the board", name)
                    self.assertEqual((got["uploads"], got["downloads"]),
                                     (model[left], model[right]), name)
                    # Excluded users still count in the box, the whole board's.
                    self.assertEqual(got["totals"], model["totals"], name)
                    titles = b"".join(data.split(b"\r\n")[9:11])
                    self.assertIn(b"Nr  " + left_title + b"\x1b[", titles, name)
                    self.assertIn(b"\x1b[37m" + right_title + b"\x1b[9;1H", titles, name)
                    # The header's lines stay within 79 bytes.
                    for line in data.split(b"\r\n")[:12]:
                        self.assertLessEqual(len(line), 79, name)
                    self.assertTrue(os.path.exists(self.path(name[:-4] + ".ASC")), name)

    def test_a_name_on_no_record_changes_nothing(self):
        records = BOARDS[1][1]
        self.assertEqual(self.run_board(records, []).status, 0)
        plain = read(self.path("NMB-TLIX.ANS"))
        self.assertEqual(self.run_board(records, ["Nobody", "Sysop2"]).status, 0)
        self.assertEqual(read(self.path("NMB-TLIX.ANS")), plain)
        self.assertEqual(self.run_board(records, ["sysop"]).status, 0)
        self.assertNotEqual(read(self.path("NMB-TLIX.ANS")), plain)

    def test_the_board_name_and_the_file_of_the_board(self):
        records = BOARDS[1][1]
        # The file's names and the command line's both count.
        write(self.path("TALLIX.CFG"), b"callers = yes\nexclude = sysop\nexclude = nobody\n")
        run = self.run_board(records, ["GUEST"], "--board-name", "Night Owl BBS")
        self.assertEqual(run.status, 0, run.lines)
        got = parse_bulletin(read(self.path("NMB-TLCA.ANS")), b"top callers & posters")
        self.assertEqual(got["subject"], "of Night Owl BBS")
        self.assertEqual(got["uploads"],
                         Model("UTC", ["sysop", "GUEST"]).lists(records, None)["callers"])


def calls_reset(records):
    records[7]["calls"] = 2  # the sysop reset a caller's calls
    add(records, 9, ul=4000, calls=3)


def files_burst(records):
    for i in (2, 4, 6):
        records[i]["ulfiles"] += 5 * i
        records[i]["dlfiles"] += 7
    add(records, 3, dl=300, calls=4)


NIGHTS = [
    ("2026-12-01 04:30", periods_test.nothing, "first run"),
    ("2026-12-02 04:30", periods_test.uploads_and_downloads, ""),
    ("2026-12-03 04:30", periods_test.ties, "ties"),
    ("2026-12-04 04:30", periods_test.excluded_uploader, "excluded by the flag"),
    ("2026-12-07 04:30", calls_reset, "new week, a reset counter"),
    ("2026-12-08 04:30", periods_test.reused_record_and_reset, "reused record"),
    ("2026-12-09 04:30", files_burst, ""),
    ("2026-12-11 04:30", periods_test.new_records, "new records"),
    ("2027-01-05 04:30", files_burst, "the month's end missed"),
    ("2027-01-06 04:30", calls_reset, "last month kept"),
    ("2027-02-01 04:30", periods_test.ties, "a new month"),
]
EXCLUDED = ["caller 03", " CALLER 05 "]


class PeriodKindsTest(BoardTest):
    def setUp(self):
        if FAKETIME_LIB is None:
            self.skipTest("faketime is not installed")
        super().setUp()

    def test_each_kind_night_after_night(self):
        model = Model("UTC", EXCLUDED)
        records = board()
        args = [arg for name in EXCLUDED for arg in ("--exclude", name)]
        for when, change, what in NIGHTS:
            with self.subTest(night=when, what=what):
                change(records)
                write(self.path("USERS.DAT"), b"".join(record_bytes(r) for r in records))
                run = run_tallix("--periods", *EVERY_KIND, *args, self.data,
                                 env=clock_env("UTC", when + ":00"))
                self.assertEqual(run.status, 0, run.lines)
                expected = model.run(PeriodNights.moment(when), records)
                written = [letter + period for letter in "XCF" for period in "WML"
                           if period != "L" or expected["NMB-TLXL.ANS"]]
                self.assertEqual(run.lines[-1], "Done..  Written %s and TALLIX.PER in "
                                 "specified path!" % ", ".join("NMB-TL%s.ANS" % w
                                                               for w in written))
                for letter, heading, left, right, _, _ in KINDS:
                    for period in "WML":
                        name = "NMB-TL%s%s.ANS" % (letter, period)
                        want = expected["NMB-TLX%s.ANS" % period]
                        if want is None:
                            self.assertFalse(os.path.exists(self.path(name)), name)
                            continue
                        got = parse_bulletin(read(self.path(name)), heading)
                        self.assertEqual(got, {"subject": want["subject"],
                                               "uploads": want[left], "downloads": want[right],
                                               "totals": want["totals"]}, name)
                # Last month's final lists of every kind are kept in the snapshot.
                month = snapshot_reader.read(read(self.path("TALLIX.PER")))["this_month"]
                for key, _ in RANKED:
                    self.assertEqual([(n.decode("latin-1"), f) for n, f in month[key]],
                                     expected["NMB-TLXM.ANS"][key], key)

    def test_a_snapshot_of_the_release_before(self):
        """TALLIX.PER as the release before these lists wrote it (version 1, the bytes lists
        alone), on Dec 30 and 31: the new month's first run takes its states and last month's
        bytes lists; the other kinds' last month has its totals and nobody listed."""
        fixture = os.path.join(common.SOURCE, "tests", "e2e", "fixtures", "snapshot-v1")
        for name in ("USERS.DAT", "TALLIX.PER"):
            shutil.copy(os.path.join(fixture, name), self.path(name))
            os.chmod(self.path(name), 0o644)
        old = snapshot_reader.read(read(self.path("TALLIX.PER")))
        records = board()
        periods_test.uploads_and_downloads(records)
        self.assertEqual(read(self.path("USERS.DAT")),
                         b"".join(record_bytes(r) for r in records))
        periods_test.ties(records)
        write(self.path("USERS.DAT"), b"".join(record_bytes(r) for r in records))
        run = run_tallix("--periods", *EVERY_KIND, self.data,
                         env=clock_env("UTC", "2027-01-01 04:30:00"))
        self.assertEqual(run.status, 0, run.lines)
        december = old["this_month"]
        for letter, heading, left, right, _, _ in KINDS:
            got = parse_bulletin(read(self.path("NMB-TL%sL.ANS" % letter)), heading)
            subject = Model("UTC").month_subject(2026, 12, december["start"], december["first"])
            self.assertEqual((got["subject"], got["totals"]), (subject, december["totals"]),
                             letter)
            want = [[(n.decode("latin-1"), int(f)) for n, f in december.get(key, [])]
                    for key in (left, right)]
            self.assertEqual([got["uploads"], got["downloads"]], want, letter)
        # This month counts from the states of Dec 31's run.
        start = board()
        periods_test.uploads_and_downloads(start)
        model = Model("UTC").lists(records, start)
        for letter, heading, left, right, _, _ in KINDS:
            got = parse_bulletin(read(self.path("NMB-TL%sM.ANS" % letter)), heading)
            self.assertEqual((got["uploads"], got["downloads"], got["totals"]),
                             (model[left], model[right], model["totals"]), letter)
        self.assertEqual(snapshot_reader.read(read(self.path("TALLIX.PER")))["this_month"]
                         ["callers"], [(r.encode(), f) for r, f in model["callers"]])


@unittest.skipIf(shutil.which("tmux") is None, "tmux is not installed")
@unittest.skipIf(shutil.which("iconv") is None, "iconv is not installed")
class KindsOnATerminalTest(BoardTest):
    def setUp(self):
        if FAKETIME_LIB is None:
            self.skipTest("faketime is not installed")
        super().setUp()

    def test_every_new_bulletin_replayed(self):
        """Each bulletin of the sample board, of every kind and period, on an 80 by 25
        terminal: the bars of its ten rows in columns 5, 42 and 79, and its plain text and
        its page line by line the terminal's rows."""
        shutil.copy(os.path.join(common.SOURCE, "sample", "DATA", "USERS.DAT"), self.data)
        for when in ("2026-12-30 04:30:00", "2027-01-02 04:30:00"):
            run = run_tallix("--periods", "--ascii", "--html", *EVERY_KIND, "--exclude",
                             "nobody", self.data, env=clock_env("UTC", when))
            self.assertEqual(run.status, 0, run.lines)
        for letter in "CF":
            for period in "AWML":
                name = "NMB-TL%s%s" % (letter, period)
                with self.subTest(name):
                    rows = companions_test.CompanionsOnATerminalTest.terminal(
                        None, self.path(name + ".ANS"))
                    self.assertIn("TOTAL CALLS", rows[-2][0] + rows[-1][0], name)
                    for text, _ in rows[9:19]:
                        self.assertEqual((text[4], text[41], text[78]), ("|", "|", "|"), text)
                    plain = read(self.path(name + ".ASC"))
                    self.assertTrue(plain.endswith(b"\r\n"), name)
                    self.assertEqual([line.decode("cp437") for line in
                                      plain[:-2].split(b"\r\n")], [r[0] for r in rows], name)
                    with open(self.path(name + ".HTM"), encoding="utf-8") as f:
                        page = companions_test.page_rows(f.read())
                    self.assertEqual([text for text, _ in page], [r[0] for r in rows], name)


class PeriodNights:
    @staticmethod
    def moment(when):
        return periods_test.PeriodNightsTest.moment("UTC", when)


if __name__ == "__main__":
    main()
