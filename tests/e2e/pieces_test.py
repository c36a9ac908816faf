"""The bulletin layer's pieces for other programs held against independent readers: the
JSON object against Python's json module and its own reading of CP437, the UTF-8 copy
against iconv, the web index and pages in headless Chromium at a phone's width and a
desktop's (the built helper tests/tallix-pieces makes them)."""
import html
import http.server
import json
import math
import os
import random
import shutil
import subprocess
import threading
import unittest

from common import BoardTest, main, run_tallix, tmux_screen
from companions_test import chromium, chromium_command
from tmux_test import cells
import common


def pieces(*args, **kwargs):
    command = [os.path.join(common.BUILD, "tests", "tallix-pieces")] + list(args)
    return subprocess.run(command, capture_output=True, timeout=60, check=True, **kwargs).stdout


def field(data):
    return "x" + data.hex()


def iso(moment):
    y, m, d, hh, mm, ss, offset = moment
    sign = "-" if offset < 0 else "+"
    return "%04d-%02d-%02dT%02d:%02d:%02d%s%02d:%02d" % (y, m, d, hh, mm, ss, sign,
                                                       abs(offset) // 60, abs(offset) % 60)


def figure(value):
    return None if not math.isfinite(value) else int(math.trunc(value))


class JsonTest(unittest.TestCase):
    KINDS = ["bytes", "callers", "file-counts"]
    PERIODS = ["all-time", "week", "month", "last-month"]
    EDGES = [0.0, -0.0, 0.5, -0.5, 1.99, 2.0 ** 31, 2.0 ** 32 + 0.25, 2.0 ** 53, 2.0 ** 53 + 2,
             2.0 ** 64, 1e22, 1e300, -1e300, 1.7976931348623157e308, math.nan, math.inf,
             -math.inf]

    def random_text(self, rng, most):
        # Every byte, quotes, backslashes and control bytes among them.
        return bytes(rng.choice([rng.randrange(256), 0x22, 0x5c, 0x1b, 0x7f, 0x00, 0x82])
                     for _ in range(rng.randrange(most + 1)))

    def random_value(self, rng):
        kind = rng.randrange(4)
        if kind == 0:
            return rng.choice(self.EDGES)
        if kind == 1:
            return float(rng.randrange(10 ** 12))
        if kind == 2:
            return rng.uniform(-1e6, 1e18)
        return rng.uniform(0, 1) * 10.0 ** rng.randrange(300)

    def random_moment(self, rng):
        return (rng.randrange(1980, 2100), rng.randrange(1, 13), rng.randrange(1, 29),
                rng.randrange(24), rng.randrange(60), rng.randrange(60),
                rng.choice([0, 60, -300, 330, 345, -720, 840]))

    def test_a_random_report_read_back_with_the_json_module(self):
        for seed in range(40):
            rng = random.Random(seed)
            board = None if rng.randrange(4) == 0 else self.random_text(rng, 30)
            made = self.random_moment(rng)
            lines = ["board " + ("-" if board is None else field(board)),
                     "made " + " ".join(map(str, made))]
            expected_lists = []
            for _ in range(rng.randrange(5)):
                kind, period = rng.choice(self.KINDS), rng.choice(self.PERIODS)
                since = None if period == "all-time" else self.random_moment(rng)
                titles = [self.random_text(rng, 20), self.random_text(rng, 20)]
                lines.append("list %s %s %s %s %s" % (
                    kind, period, "-" if since is None else ",".join(map(str, since)),
                    field(titles[0]), field(titles[1])))
                sides = {}
                for side, title in zip(["left", "right"], titles):
                    rows = []
                    for rank in range(1, rng.randrange(11) + 1):
                        name, value = self.random_text(rng, 25), self.random_value(rng)
                        lines.append("row %s %d %s %s" % (side, rank, field(name), value.hex()))
                        rows.append({"rank": rank, "name": name.decode("cp437"),
                                     "value": figure(value)})
                    sides[side] = {"title": title.decode("cp437"), "rows": rows}
                expected_lists.append({"kind": kind, "period": period,
                                       "since": None if since is None else iso(since),
                                       "left": sides["left"], "right": sides["right"]})
            totals = [self.random_value(rng) for _ in range(6)]
            lines.append("totals " + " ".join(v.hex() for v in totals))
            out = pieces("json", input="\n".join(lines).encode() + b"\n")
            # Strict: no raw control character in a string, nothing but UTF-8.
            got = json.loads(out.decode("utf-8"))
            expected = {
                "version": 1, "board": None if board is None else board.decode("cp437"),
                "made": iso(made), "lists": expected_lists,
                "totals": dict(zip(["uploaded_bytes", "downloaded_bytes", "uploaded_files",
                                    "downloaded_files", "calls", "messages"],
                                   map(figure, totals)))}
            self.assertEqual(got, expected, seed)
            self.assertEqual(list(got), ["version", "board", "made", "lists", "totals"])
            self.assertTrue(out.endswith(b"}\n"))


class Utf8CopyTest(BoardTest):
    def expect_as_iconv(self, bulletin):
        iconv = subprocess.run(["iconv", "-f", "CP437", "-t", "UTF-8"], input=bulletin,
                               capture_output=True, timeout=60, check=True).stdout
        self.assertEqual(pieces("utf8", input=bulletin), iconv)

    def test_every_byte_and_every_golden_bulletin(self):
        self.expect_as_iconv(bytes(range(256)) * 3)
        bulletins = 0
        for root, _, files in os.walk(os.path.join(common.SOURCE, "tests", "golden")):
            for name in files:
                if name.upper().endswith(".ANS"):
                    with open(os.path.join(root, name), "rb") as f:
                        self.expect_as_iconv(f.read())
                    bulletins += 1
        self.assertGreater(bulletins, 0)


@unittest.skipIf(shutil.which("tmux") is None, "tmux is not installed")
class LogoTest(BoardTest):
    # Colours, bright and background, CP437 blocks, forward moves, the cursor saved and
    # restored, a line end after each row, and a SAUCE record after the Ctrl-Z.
    ART = (b"\x1b[0;1;36m\xdc\xdc\xdc\x1b[5C\x1b[0;34;46m Moonbase \x1b[0m\r\n"
           b"\x1b[1;33m\xdb\x1b[3C\xdb\x1b[s\x1b[40C\x1b[35mBBS\x1b[u\x1b[31m\xb0\xb1\xb2\r\n"
           b"\x1b[78C\x1b[32m|\r\n"
           b"\x1b[37m\xc9\xcd\xcd\xbb since 1994\r\n")
    SAUCE = b"\x1aSAUCE00" + b"logo".ljust(35) + b" " * 40 + b"20270103" + bytes(93)

    def shown(self, command, done):
        rows, fg = [], None
        for line in tmux_screen(command, done):
            row, fg = cells(line, fg)
            rows.append(row)
        return rows

    def test_the_logo_in_rows_one_to_four_on_a_terminal(self):
        art = os.path.join(self.tmp, "logo.ans")
        with open(art, "wb") as f:
            f.write(self.ART + self.SAUCE)
        header = os.path.join(self.tmp, "header.ans")
        pieces("logo", art, header)
        with open(header, "rb") as f:
            lines = f.read().split(b"\r\n")
        self.assertEqual(lines[-1], b"")
        self.assertTrue(all(len(line) <= 79 for line in lines), lines)
        # Today's header: the first twelve lines of a bulletin.
        shutil.copy(os.path.join(common.SOURCE, "sample", "DATA", "USERS.DAT"), self.data)
        self.assertEqual(run_tallix(self.data).status, 0)
        today = os.path.join(self.tmp, "today.ans")
        with open(self.path("NMB-TLIX.ANS"), "rb") as f, open(today, "wb") as out:
            out.write(b"\r\n".join(f.read().split(b"\r\n")[:12]) + b"\r\n")
        bare = os.path.join(self.tmp, "bare.ans")
        with open(bare, "wb") as f:
            f.write(self.ART)
        show = "stty -opost; printf '\\033[2J\\033[H'; iconv -f CP437 -t UTF-8 '%s'; printf %s"
        with_logo = self.shown(show % (header, "shown"), "shown")
        art_alone = self.shown(show % (bare, "'\\033[20;1Hshown'"), "shown")
        as_today = self.shown(show % (today, "shown"), "shown")
        for r in range(4):
            self.assertEqual(with_logo[r], art_alone[r], r + 1)
        for r in range(4, 9):
            self.assertEqual(with_logo[r], as_today[r], r + 1)
        self.assertEqual("".join(ch for ch, _ in with_logo[9]).rstrip(), "shown")
        self.assertIn("Moonbase", "".join(ch for ch, _ in with_logo[0]))
        self.assertEqual(with_logo[2][78], ("|", 32))

    def test_art_that_does_not_fit_is_refused_in_words(self):
        art = os.path.join(self.tmp, "logo.ans")
        with open(art, "wb") as f:
            f.write(b"\x1b[2Jart")
        run = subprocess.run([os.path.join(common.BUILD, "tests", "tallix-pieces"), "logo", art,
                              os.path.join(self.tmp, "header.ans")],
                             capture_output=True, timeout=60)
        self.assertEqual((run.returncode, run.stderr),
                         (1, b"the logo clears the screen at row 1, column 1: the header "
                             b"clears it itself\n"))
        self.assertFalse(os.path.exists(os.path.join(self.tmp, "header.ans")))


# The test's own page: it opens the index and every page it links in frames of a phone's
# width and a desktop's, and writes what each frame shows into its last element.
HARNESS = """<!DOCTYPE html><html><head><meta charset="utf-8"><link rel="icon" href="data:,">
</head><body><pre id="out">pending</pre><script>
function load(url, width) {
  return new Promise(function (resolve) {
    var frame = document.createElement("iframe");
    frame.style.width = width + "px";
    frame.style.height = "800px";
    frame.onload = function () { resolve(frame); };
    frame.src = url;
    document.body.appendChild(frame);
  });
}
function measure(frame) {
  var doc = frame.contentDocument, win = frame.contentWindow, least = 1e9;
  doc.querySelectorAll("body, body *").forEach(function (element) {
    var text = false;
    element.childNodes.forEach(function (node) {
      if (node.nodeType == 3 && node.textContent.trim()) text = true;
    });
    if (text) least = Math.min(least, parseFloat(win.getComputedStyle(element).fontSize));
  });
  var pre = doc.querySelector("pre");
  return {title: doc.title, least: least,
          links: Array.from(doc.querySelectorAll("a")).map(function (a) {
            return a.getAttribute("href"); }),
          left: pre ? pre.getBoundingClientRect().left : 0,
          wide: doc.documentElement.scrollWidth, window: doc.documentElement.clientWidth,
          text: pre ? pre.textContent : null};
}
(async function () {
  var out = {};
  for (var width of [390, 1280]) {
    var index = await load("index.html", width);
    out[width] = {"index.html": measure(index)};
    for (var href of out[width]["index.html"].links)
      out[width][href] = measure(await load(href, width));
  }
  document.getElementById("out").textContent = JSON.stringify(out);
})();
</script></body></html>
"""


def serve(test, directory):
    """Serves `directory` on loopback for the test; its address, and the paths asked for."""
    asked = []

    class Handler(http.server.SimpleHTTPRequestHandler):
        def __init__(self, *args, **kwargs):
            super().__init__(*args, directory=directory, **kwargs)

        def log_message(self, *args):
            asked.append(self.path)

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    test.addCleanup(server.server_close)
    test.addCleanup(server.shutdown)
    return "http://127.0.0.1:%d/" % server.server_address[1], asked


def shown_in_browser(test, web):
    """What the harness saw of the pages of `web` at each width, served on loopback,
    and every path the browser asked for."""
    with open(os.path.join(web, "harness.html"), "w") as f:
        f.write(HARNESS)
    root, asked = serve(test, web)
    command, profile = chromium_command("--virtual-time-budget=60000", "--dump-dom",
                                        root + "harness.html")
    try:
        dom = subprocess.run(command, capture_output=True, timeout=180, check=True)
    finally:
        shutil.rmtree(profile, ignore_errors=True)
    dump = dom.stdout.decode()
    start = dump.index('<pre id="out">') + len('<pre id="out">')
    return json.loads(html.unescape(dump[start:dump.index("</pre>", start)])), asked


@unittest.skipIf(chromium() is None, "chromium is not installed (apt-get install chromium)")
class WebDirectoryTest(BoardTest):
    PAGES = ["all-time.html", "week.html", "month.html", "last-month.html"] + [
        kind + suffix + ".html" for kind in ["callers", "file-counts"]
        for suffix in ["", "-week", "-month", "-last-month"]]

    def test_index_and_pages_at_a_phones_width_and_a_desktops(self):
        shutil.copy(os.path.join(common.SOURCE, "sample", "DATA", "USERS.DAT"), self.data)
        self.assertEqual(run_tallix("--ascii", self.data).status, 0)
        web = os.path.join(self.tmp, "web")
        os.mkdir(web)
        pieces("web", web, self.path("NMB-TLIX.ANS"))
        shown, asked = shown_in_browser(self, web)
        with open(self.path("NMB-TLIX.ASC"), "rb") as f:
            plain = f.read().decode("cp437").split("\r\n")[:-1]
        for width in ["390", "1280"]:
            frames = shown[width]
            index = frames["index.html"]
            # Every list's page linked, each reached.
            self.assertEqual(index["links"], self.PAGES)
            self.assertIn("Moonbase \u00e9", index["title"])
            self.assertEqual(sorted(frames), sorted(self.PAGES + ["index.html"]))
            for name, frame in frames.items():
                self.assertGreaterEqual(frame["least"], 12, (width, name))
                self.assertGreaterEqual(frame["left"], 0, (width, name))
                if name == "index.html":
                    self.assertLessEqual(frame["wide"], frame["window"], (width, name))
                    continue
                self.assertEqual(frame["text"].split("\n"), plain, (width, name))
                self.assertTrue(frame["title"].startswith("Top "), (width, name))
                if width == "390":  # the screen scrolls sideways, its first column in view
                    self.assertGreater(frame["wide"], frame["window"], name)
                else:  # the whole screen at the grid's full size
                    self.assertEqual(frame["least"], 16, name)
                    self.assertLessEqual(frame["wide"], frame["window"], name)
        # Nothing fetched but the pages themselves.
        self.assertEqual(sorted(set(asked)),
                         sorted("/" + name for name in ["harness.html", "index.html"] +
                                self.PAGES))


if __name__ == "__main__":
    main()
