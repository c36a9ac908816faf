"""The board's own look on real runs: the sysop's logo on every bulletin (on a terminal,
and refused in words with nothing written), the UTF-8 copies against iconv, the SAUCE
records read back by a reader of their own, NMB-TLIX.JSN against a reading of the plain
text's rows and box, and the web directory in headless Chromium, its permissions and
links."""
import json
import os
import shutil
import stat
import struct
import subprocess
import unittest

from common import BoardTest, main, mkusers, run_tallix, tmux_screen
from companions_test import chromium
import pieces_test
import common

BULLETINS = ["NMB-TLIX.ANS", "NMB-TLXW.ANS", "NMB-TLXM.ANS"]
PAGES = {"NMB-TLIX.ANS": "all-time.html", "NMB-TLXW.ANS": "week.html",
         "NMB-TLXM.ANS": "month.html"}
PERIODS = {"NMB-TLIX.ANS": "all-time", "NMB-TLXW.ANS": "week", "NMB-TLXM.ANS": "month"}
TITLES = {"all-time": "Top up/downloaders, all time", "week": "Top up/downloaders, this week",
          "month": "Top up/downloaders, this month"}
EVERY_FORM = ["--periods", "--ascii", "--utf8", "--sauce", "--json", "--board-name",
              "Moonbase"]


def read_sauce(data):
    """The record of the last 128 bytes, read by the record's own layout."""
    self_id, version, title, author, group, date, size, data_type, file_type, width, \
        height, _, _, comments, flags, font = struct.unpack(
            "<5s2s35s20s20s8sIBBHHHHBB22s", data[-128:])
    return {"id": self_id + version, "title": title.decode("cp437").rstrip(" "),
            "author": author.decode("cp437").rstrip(" "),
            "group": group.decode("cp437").rstrip(" "), "date": date.decode("ascii"),
            "size": size, "type": (data_type, file_type), "screen": (width, height),
            "comments": comments, "flags": flags, "font": font.rstrip(b"\0").decode("ascii")}


def art_and_record(data):
    """The bytes a terminal shows, up to the Ctrl-Z, and the record after it."""
    cut = data.rindex(b"\x1a")
    return data[:cut], data[cut + 1:]


def plain_lists(text):
    """The two lists and the six totals of a plain-text bulletin, read from its rows and
    its box alone: "  01| Name      1234 | Name      5678 |"."""
    left, right, totals = [], [], {}
    for line in text.decode("cp437").split("\r\n"):
        if len(line) > 4 and line[2:4].isdigit() and line[4] == "|":
            halves = line[5:].split("|")
            for half, out in ((halves[0], left), (halves[1], right)):
                words = half.split()
                if words:
                    out.append({"rank": int(line[2:4]), "name": " ".join(words[:-1]),
                                "value": int(words[-1])})
        for label, key in (("TOTAL UPLOADED BYTES:", "uploaded_bytes"),
                           ("TOTAL DOWNLOADED BYTES:", "downloaded_bytes"),
                           ("TOTAL UPLOADED FILES:", "uploaded_files"),
                           ("TOTAL DOWNLOADED FILES:", "downloaded_files"),
                           ("TOTAL CALLS:", "calls"), ("TOTAL MESS:", "messages")):
            if label in line:
                totals[key] = int(line.split(label)[1].split()[0])
    return left, right, totals


class LookTest(BoardTest):
    def setUp(self):
        super().setUp()
        mkusers(self.path("USERS.DAT"), "--seed", "36", "--users", "30", "--set",
                "2:name=Zo\\x82 the \\x22Quoted\\x22", "--set", "2:ulbytes=9e9")
        self.web = os.path.join(self.tmp, "web")
        os.mkdir(self.web)

    def files(self, *directories):
        found = {}
        for directory in directories:
            for name in os.listdir(directory):
                with open(os.path.join(directory, name), "rb") as f:
                    found[os.path.join(directory, name)] = f.read()
        return found

    def read(self, name, directory=None):
        with open(os.path.join(directory or self.data, name), "rb") as f:
            return f.read()

    def write_logo(self, art):
        with open(self.path("LOGO.ANS"), "wb") as f:
            f.write(art)

    @unittest.skipIf(shutil.which("tmux") is None, "tmux is not installed")
    def test_every_bulletin_wears_the_logo(self):
        self.write_logo(pieces_test.LogoTest.ART + pieces_test.LogoTest.SAUCE)
        run = run_tallix("--logo", "LOGO.ANS", *EVERY_FORM, self.data)
        self.assertEqual(run.status, 0, run.stderr)
        for name in BULLETINS:
            art, _ = art_and_record(self.read(name))
            lines = art.split(b"\r\n")
            header = lines[:[i for i, line in enumerate(lines) if b"TOP UPLOAD" in line][0] + 2]
            self.assertTrue(all(len(line) <= 79 for line in header), (name, header))
        screen = tmux_screen("%s --show %s; printf shown" % (common.TALLIX, self.data),
                             "shown")
        self.assertIn("Moonbase", screen[0])
        self.assertIn("since 1994", screen[3])
        self.assertIn("top uploaders & downloaders of Moonbase", screen[5])
        self.assertNotIn("SAUCE", "".join(screen))

    def test_art_that_does_not_fit_is_refused_before_anything_is_written(self):
        cases = [  # the art, the words of its refusal
            (b"\x1b[2Jart", "the logo clears the screen at row 1, column 1"),
            (b"\x1b[5;1Hart", "the logo draws at row 5, column 1"),
            (b"\x1b[1;80Hx", "the logo draws at row 1, column 80"),
            (b"\x1b[5mblink", "the logo holds ESC[5m at row 1, column 1"),
        ]
        for art, words in cases:
            with self.subTest(words):
                self.write_logo(art)
                before = self.files(self.data, self.web)
                run = run_tallix("--logo", "LOGO.ANS", "--web-dir", self.web, *EVERY_FORM,
                                 self.data)
                self.assertEqual(run.status, 1, run.stderr)
                said = self.path("LOGO.ANS") + ": " + words
                self.assertTrue(any(line.startswith(said) for line in run.lines), run.lines)
                self.assertTrue(run.advice.startswith("tallix: status 1, " +
                                                      self.path("LOGO.ANS")), run.advice)
                self.assertEqual(self.files(self.data, self.web), before)

    def test_the_logo_is_a_file_of_the_data_directory_only(self):
        outside = os.path.join(self.tmp, "secret.ans")
        with open(outside, "wb") as f:
            f.write(b"secret")
        os.chmod(outside, 0o600)
        before = self.files(self.data)
        for value in [outside, "../secret.ans"]:
            run = run_tallix("--logo", value, self.data)
            self.assertEqual(run.status, 1, run.stderr)
            self.assertIn("Option --logo takes the name of a file in the DATA directory, "
                          "without a path: see tallix --help", run.lines)
        with open(self.path("TALLIX.CFG"), "wb") as f:
            f.write(b"logo = " + outside.encode() + b"\n")
        self.assertEqual(run_tallix(self.data).status, 1)
        os.remove(self.path("TALLIX.CFG"))
        self.assertEqual(self.files(self.data), before)

    def test_utf8_copies_and_sauce_records(self):
        run = run_tallix(*EVERY_FORM, self.data)
        self.assertEqual(run.status, 0, run.stderr)
        for name in BULLETINS:
            bulletin = self.read(name)
            copy = self.read(name.replace(".ANS", ".UTF8.ANS"))
            art, record = art_and_record(bulletin)
            copied, copy_record = art_and_record(copy)
            iconv = subprocess.run(["iconv", "-f", "CP437", "-t", "UTF-8"], input=art,
                                   capture_output=True, timeout=60, check=True).stdout
            self.assertEqual(copied, iconv, name)
            if name == "NMB-TLIX.ANS":  # the handle's \x82 at least
                self.assertNotEqual(copied, art)
            for data, shown, sauce in ((bulletin, art, record), (copy, copied, copy_record)):
                self.assertEqual(len(sauce), 128)
                fields = read_sauce(data)
                self.assertEqual(fields["id"], b"SAUCE00")
                self.assertEqual(fields["title"], TITLES[PERIODS[name]])
                self.assertEqual((fields["author"], fields["group"]), ("Moonbase", "Moonbase"))
                self.assertRegex(fields["date"], r"^20\d{6}$")
                self.assertEqual(fields["size"], len(shown))
                self.assertEqual(fields["type"], (1, 1))
                self.assertEqual(fields["screen"], (80, 25))
                self.assertEqual(fields["font"], "IBM VGA")
        # Without the options the bytes are as before: no Ctrl-Z, no copy.
        self.assertEqual(run_tallix(self.data).status, 0)
        self.assertNotIn(b"\x1a", self.read("NMB-TLIX.ANS"))

    def test_the_json_against_the_plain_text(self):
        run = run_tallix(*EVERY_FORM, self.data)
        self.assertEqual(run.status, 0, run.stderr)
        report = json.loads(self.read("NMB-TLIX.JSN").decode("utf-8"))
        self.assertEqual((report["version"], report["board"]), (1, "Moonbase"))
        self.assertRegex(report["made"], r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[+-]\d\d:\d\d$")
        self.assertEqual([(l["kind"], l["period"]) for l in report["lists"]],
                         [("bytes", PERIODS[name]) for name in BULLETINS])
        for name, listed in zip(BULLETINS, report["lists"]):
            left, right, totals = plain_lists(self.read(name.replace(".ANS", ".ASC")))
            self.assertEqual(listed["left"]["rows"], left, name)
            self.assertEqual(listed["right"]["rows"], right, name)
            self.assertEqual((listed["left"]["title"], listed["right"]["title"]),
                             ("TOP UPLOAD", "TOP DOWNLOAD"))
            self.assertEqual(listed["since"] is None, name == "NMB-TLIX.ANS")
            if name == "NMB-TLIX.ANS":
                self.assertEqual(report["totals"], totals)
        names = [row["name"] for row in report["lists"][0]["left"]["rows"]]
        self.assertIn('Zo\u00e9 the "Quoted"', names)

    def test_the_json_and_the_index_hold_every_kind(self):
        """With the other kinds, each of their lists is in the JSON as its bulletin shows it,
        and the web index links its page."""
        run = run_tallix("--callers", "--file-counts", "--web-dir", self.web, *EVERY_FORM,
                         self.data)
        self.assertEqual(run.status, 0, run.stderr)
        report = json.loads(self.read("NMB-TLIX.JSN").decode("utf-8"))
        made = {(l["kind"], l["period"]): l for l in report["lists"]}
        index = open(os.path.join(self.web, "index.html"), encoding="utf-8").read()
        for letter, kind, page in (("C", "callers", "callers"),
                                   ("F", "file-counts", "file-counts")):
            for period, suffix in (("all-time", "A"), ("week", "W"), ("month", "M")):
                listed = made[(kind, period)]
                left, right, _ = plain_lists(self.read("NMB-TL%s%s.ASC" % (letter, suffix)))
                self.assertEqual((listed["left"]["rows"], listed["right"]["rows"]),
                                 (left, right), (kind, period))
                name = page + ("" if period == "all-time" else "-" + period) + ".html"
                self.assertIn('href="%s"' % name, index)
                self.assertTrue(os.path.exists(os.path.join(self.web, name)), name)

    def test_web_pages_are_everyones_and_never_written_through_a_link(self):
        elsewhere = os.path.join(self.tmp, "elsewhere.html")
        with open(elsewhere, "wb") as f:
            f.write(b"not the board's")
        os.symlink(elsewhere, os.path.join(self.web, "index.html"))
        run = run_tallix("--web-dir", self.web, *EVERY_FORM, self.data, umask=0o077)
        self.assertEqual(run.status, 5, run.stderr)
        self.assertIn("(%s)" % os.path.join(self.web, "index.html"), run.advice)
        with open(elsewhere, "rb") as f:
            self.assertEqual(f.read(), b"not the board's")
        self.assertTrue(os.path.islink(os.path.join(self.web, "index.html")))
        # The snapshot goes in place after every page: a first run leaves none.
        self.assertNotIn("TALLIX.PER", os.listdir(self.data))
        os.remove(os.path.join(self.web, "index.html"))
        # What a killed run left there goes; the sysop's own files stay.
        with open(os.path.join(self.web, "~0000007.TLX"), "wb") as f:
            f.write(b"half a page")
        with open(os.path.join(self.web, "style.css"), "wb") as f:
            f.write(b"the sysop's")
        run = run_tallix("--web-dir", self.web, *EVERY_FORM, self.data, umask=0o077)
        self.assertEqual(run.status, 0, run.stderr)
        made = sorted(set(os.listdir(self.web)) - {"style.css"})
        self.assertEqual(made, sorted(["index.html", "tallix.json"] + list(PAGES.values())))
        self.assertEqual(self.read("style.css", self.web), b"the sysop's")
        for name in made:
            self.assertEqual(stat.S_IMODE(os.lstat(os.path.join(self.web, name)).st_mode),
                             0o644, name)
        self.assertEqual(self.read("tallix.json", self.web), self.read("NMB-TLIX.JSN"))
        self.assertFalse(any(name.endswith(".HTM") for name in os.listdir(self.data)))

    @unittest.skipIf(chromium() is None, "chromium is not installed (apt-get install chromium)")
    def test_the_web_directory_at_a_phones_width_and_a_desktops(self):
        run = run_tallix("--web-dir", self.web, *EVERY_FORM, self.data)
        self.assertEqual(run.status, 0, run.stderr)
        shown, asked = pieces_test.shown_in_browser(self, self.web)
        pages = [PAGES[name] for name in BULLETINS]
        for width in ["390", "1280"]:
            frames = shown[width]
            index = frames["index.html"]
            self.assertEqual(index["links"], pages)
            self.assertIn("Moonbase", index["title"])
            self.assertEqual(sorted(frames), sorted(pages + ["index.html"]))
            for name, frame in frames.items():
                self.assertGreaterEqual(frame["least"], 12, (width, name))
                if name == "index.html":
                    self.assertLessEqual(frame["wide"], frame["window"], (width, name))
                    continue
                bulletin = [b for b in BULLETINS if PAGES[b] == name][0]
                plain = self.read(bulletin.replace(".ANS", ".ASC")).decode("cp437")
                self.assertEqual(frame["text"].split("\n"), plain.split("\r\n")[:-1],
                                 (width, name))
        self.assertEqual(sorted(set(asked)),
                         sorted("/" + name for name in ["harness.html", "index.html"] + pages))


if __name__ == "__main__":
    main()
