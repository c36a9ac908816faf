"""tallix --periods night after night on real files, the clock set by faketime: each night's
week, month and last-month bulletins (subject, both lists, totals) against the model of the
rules in period_model.py; the all-time bulletin as a plain run makes it; a plain run between
two period runs touches no period file; a damaged snapshot kept and reported."""
import datetime
import os
import re
import shutil
import struct
import subprocess
import unittest

import common
from common import BoardTest, SUCCESS, main, read, run_tallix, tallix_command, write
import snapshot_reader
from period_model import (FIELDS, Model, counters_bytes, read_snapshot, record_bytes,
                          snapshot_bytes, state_bytes)

PERIOD_FILES = ("NMB-TLXW.ANS", "NMB-TLXM.ANS", "NMB-TLXL.ANS", "TALLIX.PER")
ESCAPE = re.compile(rb"\x1b\[[0-9;?]*[A-Za-z]")
BOX = re.compile(r"TOTAL UPLOADED BYTES: (\S+) +TOTAL DOWNLOADED BYTES: (\S+)|"
                 r"TOTAL UPLOADED FILES: (\S+) +TOTAL DOWNLOADED FILES: (\S+)|"
                 r"TOTAL CALLS: (\S+) +TOTAL MESS: (\S+)")


def parse_bulletin(data, heading=b"top uploaders & downloaders"):
    """The subject, the two lists and the totals that a bulletin shows; the lists as
    "uploads" (the left one) and "downloads" (the right one) whatever their kind."""
    lines = data.split(b"\r\n")
    assert len(lines) == 27, len(lines)
    subject = re.search(re.escape(heading) + rb" (.*?)\x1b\[s", lines[6]).group(1)
    uploads, downloads = [], []
    for rank, line in enumerate(lines[12:22], 1):
        text = ESCAPE.sub(b"", line).decode("latin-1")
        assert text[:6] == "  %02d| " % rank and text[40:43] == " | " and text[77:] == " |", text
        for half, into in ((text[6:40], uploads), (text[43:77], downloads)):
            if half.strip():
                count = half.split(" ")[-1]
                into.append((half[:len(half) - len(count) - 1].rstrip(" "), int(count)))
    box = ESCAPE.sub(b"", b" ".join(lines[22:27])).decode("latin-1")
    values = [v for m in BOX.finditer(box) for v in m.groups() if v is not None]
    totals = dict(zip(FIELDS, (int(v) for v in values)))
    return {"subject": subject.decode(), "uploads": uploads, "downloads": downloads,
            "totals": totals}


def clock_env(zone, when):
    """The environment of a run whose clock faketime holds at `when` (local time of `zone`).
    A sanitized build's runtime must come first among the libraries loaded: told that the
    preload before it is meant, it stands aside."""
    asan = os.environ.get("ASAN_OPTIONS", "")
    return dict(os.environ, TZ=zone, FAKETIME=when, FAKETIME_DONT_FAKE_MONOTONIC="1",
                LD_PRELOAD=FAKETIME_LIB,
                ASAN_OPTIONS=(asan + ":" if asan else "") + "verify_asan_link_order=0")


def user(name, ul=0, dl=0, exclude=0, calls=1):
    return {"name": name, "calls": calls, "ulfiles": ul // 1000, "dlfiles": dl // 1000,
            "ulbytes": ul, "dlbytes": dl, "msgs": calls // 2, "exclude": exclude}


def board():
    users = [user("Sysop", 10 ** 9, 10 ** 9, exclude=1, calls=900)]
    users += [user("Caller %02d" % i, 1000 * i * i, 700 * (20 - i) * i, calls=10 * i)
              for i in range(1, 16)]
    return users


def add(records, index, ul=0, dl=0, calls=1):
    r = records[index]
    r["ulbytes"] += ul
    r["dlbytes"] += dl
    r["ulfiles"] += 1 if ul else 0
    r["dlfiles"] += 1 if dl else 0
    r["calls"] += calls
    r["msgs"] += 1


def uploads_and_downloads(records):
    add(records, 3, ul=50000, dl=1000)
    add(records, 7, ul=20000)
    add(records, 12, dl=90000)
    add(records, 14, ul=5000, dl=5000)


def ties(records):
    add(records, 2, ul=30000, dl=4000)
    add(records, 9, ul=30000, dl=4000)  # the same figures as record 2: record order
    add(records, 5, ul=30000)


def excluded_uploader(records):
    add(records, 0, ul=10 ** 8, dl=10 ** 8)  # the sysop: in the totals, never in the lists
    add(records, 4, ul=1000)


def reused_record_and_reset(records):
    records[5] = user("New Caller", 3000, 2000, calls=2)  # a new caller in a reused record
    records[6]["ulbytes"] = 100  # the sysop reset the upload counter
    records[6]["calls"] += 1
    add(records, 8, dl=64000)


def new_records(records):
    records.append(user("Newcomer One", 45000, 1000))
    records.append(user("Newcomer Two", 0, 77000, calls=3))


def gone_records(records):
    del records[-1]  # the user file cut back: the last record is gone
    add(records, 1, ul=12345, dl=54321)


def records_back(records):
    records.append(user("Newcomer Two", 10, 78000, calls=4))  # put back: counts as before
    add(records, 10, ul=9000)


def past_the_reset(records):
    add(records, 6, ul=60000)  # the reset counter grows past its start: never a fall


def quiet(records):
    add(records, 11, ul=1, dl=2)


def nothing(records):
    pass


# Each night: when (local time of the scenario's zone), what changed since the last night,
# and whether the run is a plain one.
NIGHTS_BERLIN = [
    ("2026-12-01 04:30", nothing, "first run"),
    ("2026-12-02 04:30", uploads_and_downloads, ""),
    ("2026-12-03 04:30", ties, "ties"),
    ("2026-12-04 04:30", excluded_uploader, "excluded uploader"),
    ("2026-12-07 04:30", uploads_and_downloads, "new week"),
    ("2026-12-08 04:30", reused_record_and_reset, "reused record, reset counter"),
    ("2026-12-09 04:30", new_records, "plain"),
    ("2026-12-10 04:30", ties, "new records, after a plain run"),
    ("2026-12-11 04:30", gone_records, "a record gone"),
    ("2026-12-12 04:30", records_back, "the record back"),
    ("2026-12-13 04:30", past_the_reset, "the reset counter past its start"),
    ("2026-12-22 04:30", uploads_and_downloads, "a week missed"),
    ("2027-01-02 04:30", ties, "the night of the 1st missed"),
    ("2027-01-03 04:30", quiet, "last month kept"),
    ("2027-01-02 23:00", excluded_uploader, "clock back"),
    ("2027-01-04 04:30", uploads_and_downloads, "new week after the clock"),
    ("2027-03-01 04:30", ties, "a month missed whole"),
]

# A month's end at local midnight nine hours east of UTC: in UTC both runs are on Dec 31.
NIGHTS_TOKYO = [
    ("2026-12-30 22:00", nothing, "first run"),
    ("2026-12-31 23:59", uploads_and_downloads, "last run of the month"),
    ("2027-01-01 00:01", ties, "first run of the new month"),
    ("2027-01-01 12:00", quiet, ""),
]


class PeriodNightsTest(BoardTest):
    def setUp(self):
        if FAKETIME_LIB is None:
            self.skipTest("faketime is not installed")
        super().setUp()

    def run_at(self, zone, when, *args):
        return run_tallix(*args, env=clock_env(zone, when + ":00"))

    def plain_bulletin(self, users):
        """NMB-TLIX.ANS as a plain run without faketime makes it from `users`."""
        other = os.path.join(self.tmp, "PLAIN")
        shutil.rmtree(other, ignore_errors=True)
        os.mkdir(other)
        write(os.path.join(other, "USERS.DAT"), users)
        self.assertEqual(run_tallix(other).status, 0)
        return read(os.path.join(other, "NMB-TLIX.ANS"))

    def nights(self, zone, nights):
        model = Model(zone)
        records = board()
        header = None
        for when, change, what in nights:
            with self.subTest(night=when, what=what):
                change(records)
                users = b"".join(record_bytes(r) for r in records)
                write(self.path("USERS.DAT"), users)
                before = {n: read(self.path(n)) if os.path.exists(self.path(n)) else None
                          for n in PERIOD_FILES}
                if what == "plain":
                    run = self.run_at(zone, when, self.data)
                    self.assertEqual((run.status, run.lines), (0, SUCCESS))
                    after = {n: read(self.path(n)) if os.path.exists(self.path(n)) else None
                             for n in PERIOD_FILES}
                    self.assertEqual(after, before)
                    continue
                run = self.run_at(zone, when, "--periods", self.data)
                expected = model.run(self.moment(zone, when), records)
                self.assertEqual(run.status, 0, run.lines)
                self.assertEqual(run.stdout, b"")
                self.assertEqual(read(self.path("NMB-TLIX.ANS")), self.plain_bulletin(users))
                written = "NMB-TLXW.ANS, NMB-TLXM.ANS" + (
                    ", NMB-TLXL.ANS" if expected["NMB-TLXL.ANS"] else "") + " and TALLIX.PER"
                self.assertEqual(run.lines[-2:], [
                    SUCCESS[-1], "Done..  Written %s in specified path!" % written])
                notes = [line for line in run.lines if line.startswith(("No TALLIX.PER",
                                                                        "The clock"))]
                self.assertEqual(len(notes), 1 if what in ("first run", "clock back") else 0,
                                 notes)
                if what == "clock back":
                    self.assertIn("the periods are kept as they were", notes[0])
                for name in ("NMB-TLXW.ANS", "NMB-TLXM.ANS", "NMB-TLXL.ANS"):
                    want = expected[name]
                    if want is None:
                        self.assertFalse(os.path.exists(self.path(name)), name)
                        continue
                    got = parse_bulletin(read(self.path(name)))
                    self.assertEqual(got, {k: want[k] for k in got}, name)
                    # The same screen as the all-time bulletin but for the subject.
                    mine = read(self.path(name)).split(b"\r\n")
                    if header is None:
                        header = read(self.path("NMB-TLIX.ANS")).split(b"\r\n")
                    self.assertEqual(mine[:6] + mine[8:12], header[:6] + header[8:12])
                    move = 29 + len("of the board") - len(want["subject"])
                    self.assertIn(b"\x1b[u\x1b[%dC" % move, mine[7])
                # The snapshot, read by the reader written from doc/periods.md alone.
                snapshot = snapshot_reader.read(read(self.path("TALLIX.PER")))
                self.assertGreaterEqual(len(snapshot["states"]), len(records))
                for r, state in zip(records, snapshot["states"]):
                    name = r["name"].encode("latin-1")
                    self.assertEqual(state["last"]["digest"], snapshot_reader.name_digest(name))
                    self.assertEqual((state["last"]["ulbytes"], state["last"]["calls"]),
                                     (r["ulbytes"], r["calls"]))
                month = snapshot["this_month"]
                self.assertEqual([(n.decode("latin-1"), f) for n, f in month["uploads"]],
                                 [(n, f) for n, f in expected["NMB-TLXM.ANS"]["uploads"]])
                self.assertEqual(month["totals"], expected["NMB-TLXM.ANS"]["totals"])
                mode = os.stat(self.path("USERS.DAT")).st_mode & 0o777
                for name in PERIOD_FILES:
                    if os.path.exists(self.path(name)):
                        self.assertEqual(os.stat(self.path(name)).st_mode & 0o777, mode, name)

    @staticmethod
    def moment(zone, when):
        from zoneinfo import ZoneInfo
        local = datetime.datetime.strptime(when, "%Y-%m-%d %H:%M").replace(tzinfo=ZoneInfo(zone))
        return int(local.timestamp())

    def test_nights_in_berlin(self):
        os.chmod(self.data, 0o755)
        self.nights("Europe/Berlin", NIGHTS_BERLIN)

    def test_month_end_at_midnight_east_of_utc(self):
        self.nights("Asia/Tokyo", NIGHTS_TOKYO)


class SnapshotLayoutTest(BoardTest):
    """TALLIX.PER as doc/periods.md documents it: what tallix writes reads back with the layout,
    and a snapshot another tool writes with it is taken."""

    def setUp(self):
        if FAKETIME_LIB is None:
            self.skipTest("faketime is not installed")
        super().setUp()

    def test_written_and_read_by_the_documented_layout(self):
        records = board()
        write(self.path("USERS.DAT"), b"".join(record_bytes(r) for r in records))
        env = clock_env("UTC", "2026-12-23 04:30:00")
        self.assertEqual(run_tallix("--periods", self.data, env=env).status, 0)
        snapshot = read_snapshot(read(self.path("TALLIX.PER")))
        moment = PeriodNightsTest.moment("UTC", "2026-12-23 04:30")
        self.assertEqual((snapshot["last_run"], snapshot["week_start"], snapshot["flags"]),
                         (moment, moment, 3))
        for r, state in zip(records, snapshot["states"]):
            self.assertEqual(state["flags"], 3)
            self.assertEqual(counters_bytes(r), struct.pack("<Qddiiii", *state["last"]))
            self.assertEqual(state["last"], state["week"])
        # A snapshot of Monday's run, written here: the week since Monday, the month since
        # the 1st, and last month's lists as another tool left them.
        start = [dict(r, ulbytes=r["ulbytes"] // 2, dlbytes=r["dlbytes"] // 3) for r in records]
        start[4]["name"] = "Before the reuse"
        states = [state_bytes(s, s, s) for s in start[:-2]]  # the last two are new since
        monday = PeriodNightsTest.moment("UTC", "2026-12-21 00:00")
        first = PeriodNightsTest.moment("UTC", "2026-12-01 00:00")
        november = {"year": 2026, "month": 11, "start": first - 30 * 86400, "first": False,
                    "uploads": [("Old \x01Winner", 5000)], "downloads": [],
                    "totals": dict.fromkeys(FIELDS, 7)}
        write(self.path("TALLIX.PER"), snapshot_bytes(monday + 3600, monday, first, states,
                                                      None, november))
        run = run_tallix("--periods", self.data, env=env)
        self.assertEqual(run.status, 0, run.lines)
        model = Model("UTC")
        model.runs = [(monday + 3600, start[:-2], None)]
        week = model.lists(records, start[:-2])
        got = parse_bulletin(read(self.path("NMB-TLXW.ANS")))
        self.assertEqual(got["subject"], "this week, since mon 21 dec")
        self.assertEqual((got["uploads"], got["downloads"], got["totals"]),
                         (week["uploads"], week["downloads"], week["totals"]))
        self.assertEqual(parse_bulletin(read(self.path("NMB-TLXM.ANS")))["subject"],
                         "of december 2026")
        last = parse_bulletin(read(self.path("NMB-TLXL.ANS")))
        self.assertEqual((last["subject"], last["uploads"], last["totals"]),
                         ("of november 2026", [("Old ?Winner", 5000)], dict.fromkeys(FIELDS, 7)))


class DamagedSnapshotTest(BoardTest):
    """A snapshot that cannot be used is kept, byte for byte, and said; the all-time bulletin
    is still written; the run ends with 35."""

    def setUp(self):
        if FAKETIME_LIB is None:
            self.skipTest("faketime is not installed")
        super().setUp()

    def damaged(self, mangle):
        write(self.path("USERS.DAT"), b"".join(record_bytes(r) for r in board()))
        env = clock_env("UTC", "2026-12-21 04:30:00")
        self.assertEqual(run_tallix("--periods", self.data, env=env).status, 0)
        good = read(self.path("TALLIX.PER"))
        week = read(self.path("NMB-TLXW.ANS"))
        bad = mangle(bytearray(good))
        write(self.path("TALLIX.PER"), bad)
        env["FAKETIME"] = "2026-12-22 04:30:00"
        run = run_tallix("--periods", self.data, env=env)
        return run, bad, week

    def test_each_damage(self):
        cases = [
            ("cut short in the header", lambda b: b[:40], "cut short"),
            ("cut short in the states", lambda b: b[:-1], "cut short"),
            ("foreign", lambda b: b"MZ" + b[2:], "not a snapshot of tallix"),
            ("empty", lambda b: b"", "cut short"),
            ("unknown version", lambda b: b[:8] + b"\x03\x00" + b[10:],
             "a snapshot of unknown version 3"),
            ("version 1 with version 2's lists", lambda b: b[:8] + b"\x01\x00" + b[10:],
             "a snapshot of unknown version 1"),
            ("header check", lambda b: b[:20] + bytes([b[20] ^ 1]) + b[21:], "failed its check"),
            ("state check", lambda b: b[:-3] + bytes([b[-3] ^ 1]) + b[-2:], "failed its check"),
            ("longer", lambda b: b + b"\0" * 128, "longer than its header says"),
        ]
        for name, mangle, words in cases:
            with self.subTest(name):
                for n in os.listdir(self.data):
                    os.remove(self.path(n))
                run, bad, week = self.damaged(mangle)
                self.assertEqual(run.status, 35, run.lines)
                # The reader written from doc/periods.md refuses it in the run's words.
                with self.assertRaises(snapshot_reader.Damaged) as refused:
                    snapshot_reader.read(bad)
                self.assertEqual(refused.exception.words, words)
                self.assertEqual(read(self.path("TALLIX.PER")), bad)
                self.assertEqual(read(self.path("NMB-TLXW.ANS")), week)
                self.assertIn("TALLIX.PER is damaged, period bulletins not written..", run.lines)
                self.assertIn(self.data + "/TALLIX.PER: " + words +
                              " (kept as it is; move it aside to start the periods anew)",
                              run.lines)
                self.assertEqual(run.lines[-1], SUCCESS[-1])
                sep = "\\" if common.under_wine() else "/"
                self.assertEqual(run.advice, "tallix: status 35, TALLIX.PER is damaged and was "
                                 "kept: the period bulletins were not made, NMB-TLIX.ANS was "
                                 "(%s%sTALLIX.PER). Move TALLIX.PER in %s%s aside to start the "
                                 "periods anew, or put back a good copy." % (
                                     self.data, sep, self.data, sep))
                self.assertEqual(read(self.path("NMB-TLIX.ANS")), self.plain())
                self.assertEqual(sorted(os.listdir(self.data)),
                                 ["NMB-TLIX.ANS", "NMB-TLXM.ANS", "NMB-TLXW.ANS", "TALLIX.PER",
                                  "TOP.TMP", "USERS.DAT"])

    def plain(self):
        other = os.path.join(self.tmp, "PLAIN")
        shutil.rmtree(other, ignore_errors=True)
        os.mkdir(other)
        shutil.copy(self.path("USERS.DAT"), other)
        run_tallix(other)
        return read(os.path.join(other, "NMB-TLIX.ANS"))


FAKETIME_LIB = next((p for p in ("/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1",
                                 "/usr/lib/aarch64-linux-gnu/faketime/libfaketime.so.1")
                     if os.path.exists(p)), None)

if __name__ == "__main__":
    main()
