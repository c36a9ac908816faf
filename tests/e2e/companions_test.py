"""The plain text and the web page beside the bulletin, held against what a real terminal
(tmux, 80 by 25, reading the bulletin's CP437 as such) and a real browser (headless
Chromium) show; the board's name in the header; the bulletin shown by --show."""
import html.parser
import os
import re
import shutil
import subprocess
import tempfile
import unittest

from common import BoardTest, main, mkusers, run_tallix, tallix_command, tmux_screen, write
from golden_test import boards
from tmux_test import cells
import common

PAGE_TITLE = "Top uploaders & downloaders of the board"
# Handles a page must show as text: markup, an entity, quotes, the end of the block, an
# escape and a DEL (the rows show both as '?'), CP437 letters and blocks.
HOSTILE = ["<script>x()</script>", "Tom & Jerry &amp;", "\"Q\" 'one'", "</pre><b>x",
           "Esc\\x1b[5mape", "De\\x7f\\x7fl byte", "Caf\\x82 \\x8e\\x9a \\xdb\\xb2\\xb1\\xb0", "\\xc9\\xcd\\xbb \\xe0\\xe1"]


def chromium():
    return shutil.which("chromium") or shutil.which("chromium-browser")


def chromium_command(*args):
    """Headless Chromium that asks nothing of the network, in a profile of its own."""
    profile = tempfile.mkdtemp(prefix="tallix-chromium-")
    command = [chromium(), "--headless", "--disable-gpu", "--no-first-run",
               "--disable-background-networking", "--disable-component-update",
               "--disable-sync", "--disable-quic", "--user-data-dir=" + profile]
    if hasattr(os, "geteuid") and os.geteuid() == 0:
        command.append("--no-sandbox")  # Chromium starts as root only without its sandbox
    return command + list(args), profile


class PreText(html.parser.HTMLParser):
    """The text of the page's preformatted block, and the foreground class of each of its
    characters."""

    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.inside, self.text, self.colours, self.stack = False, "", [], []

    def handle_starttag(self, tag, attrs):
        if tag == "pre":
            self.inside = True
        elif self.inside and tag == "span":
            classes = dict(attrs).get("class", "").split()
            self.stack.append(next(c for c in classes if c.startswith("f")))
        elif self.inside:
            raise AssertionError("markup inside the block: <%s>" % tag)

    def handle_endtag(self, tag):
        if tag == "pre":
            self.inside = False
        elif self.inside and tag == "span":
            self.stack.pop()

    def handle_data(self, data):
        if self.inside:
            self.text += data
            self.colours += [self.stack[-1] if self.stack else "f7"] * len(data)


def page_rows(page):
    """The lines of the page's block, with a foreground class for each character."""
    parser = PreText()
    parser.feed(page)
    rows, at = [], 0
    for line in parser.text.split("\n"):
        rows.append((line, parser.colours[at:at + len(line)]))
        at += len(line) + 1
    return rows


@unittest.skipIf(shutil.which("tmux") is None, "tmux is not installed")
@unittest.skipIf(shutil.which("iconv") is None, "iconv is not installed")
class CompanionsOnATerminalTest(BoardTest):
    def terminal(self, bulletin):
        """The rows of an 80 by 25 terminal that shows `bulletin` read as CP437: each row's
        text (blanks at its end dropped) and the foreground (30-37 or None) of each cell."""
        lines = tmux_screen("stty -opost; iconv -f CP437 -t UTF-8 '%s'" % bulletin, "`----")
        rows, fg = [], None
        for line in lines:
            row, fg = cells(line, fg)
            text = "".join(ch for ch, _ in row)
            rows.append((text.rstrip(" "), [f for _, f in row]))
        while rows and not rows[-1][0]:
            rows.pop()
        return rows

    def expect_companions_show_the_terminal(self, name):
        """The plain text row by row and the page line by line are the terminal's rows, and
        the page's colours are the terminal's."""
        rows = self.terminal(self.path("NMB-TLIX.ANS"))
        with open(self.path("NMB-TLIX.ASC"), "rb") as f:
            plain = f.read()
        self.assertNotIn(b"\x1b", plain)
        self.assertTrue(plain.endswith(b"\r\n"))
        lines = plain[:-2].split(b"\r\n")
        for line in lines:
            self.assertLessEqual(len(line), 79)
        self.assertEqual([line.decode("cp437") for line in lines], [r[0] for r in rows], name)
        with open(self.path("NMB-TLIX.HTM"), encoding="utf-8") as f:
            page = page_rows(f.read())
        self.assertEqual([text for text, _ in page], [r[0] for r in rows], name)
        for r, ((text, page_colours), (_, shown)) in enumerate(zip(page, rows)):
            for c, ch in enumerate(text):
                if ch != " ":
                    expected = "f%d" % ((shown[c] or 37) - 30)
                    self.assertEqual(page_colours[c], expected, (name, r + 1, c + 1, ch))
        return rows

    def test_every_golden_board(self):
        for name, options in boards():
            with self.subTest(name):
                for entry in os.listdir(self.data):
                    os.remove(self.path(entry))
                if name == "sample":
                    shutil.copy(os.path.join(common.SOURCE, "sample", "DATA", "USERS.DAT"),
                                self.data)
                else:
                    mkusers(self.path("USERS.DAT"), *options)
                result = run_tallix("--ascii", "--html", self.data)
                golden = os.path.join(common.SOURCE, "tests", "golden", name)
                with open(os.path.join(golden, "status")) as f:
                    if f.read().strip() != "0":
                        # A failed run writes no companion either.
                        self.assertNotEqual(result.status, 0)
                        self.assertEqual(sorted(os.listdir(self.data)), ["TOP.TMP", "USERS.DAT"])
                        continue
                self.assertEqual(result.status, 0)
                # The bulletin is the golden one, byte for byte.
                with open(os.path.join(golden, "NMB-TLIX.ANS"), "rb") as f, \
                        open(self.path("NMB-TLIX.ANS"), "rb") as g:
                    self.assertEqual(g.read(), f.read())
                self.expect_companions_show_the_terminal(name)

    def test_hostile_handles_are_text_on_the_page(self):
        sets = []
        for i, handle in enumerate(HOSTILE):
            sets += ["--set", "%d:name=%s" % (i + 2, handle.replace(" ", "\\x20")),
                     "--set", "%d:ulbytes=%d" % (i + 2, 999999999 - i)]
        mkusers(self.path("USERS.DAT"), "--seed", "5", "--users", "20", *sets)
        self.assertEqual(run_tallix("--ascii", "--html", self.data).status, 0)
        rows = self.expect_companions_show_the_terminal("hostile")
        # The upload halves: each handle, then its count.
        shown = [text[6:40].rsplit(" ", 1)[0].rstrip(" ")
                 for text, _ in rows[9:9 + len(HOSTILE)]]
        expected = [bytes(h, "latin-1").decode("unicode_escape").encode("latin-1")
                    .decode("cp437").replace("\x1b", "?").replace("\x7f", "?") for h in HOSTILE]
        self.assertEqual(shown, expected)
        with open(self.path("NMB-TLIX.HTM"), encoding="utf-8") as f:
            page = f.read()
        self.assertNotIn("<script", page)
        self.assertEqual(page.count("<pre>"), 1)
        self.assertEqual(page.count("</pre>"), 1)

    def test_the_boards_name_in_the_header_and_the_rows_unchanged(self):
        shutil.copy(os.path.join(common.SOURCE, "sample", "DATA", "USERS.DAT"), self.data)
        self.assertEqual(run_tallix("--ascii", self.data).status, 0)
        plain = self.terminal(self.path("NMB-TLIX.ANS"))
        result = run_tallix("--ascii", "--html", "--board-name", "Night Owl BBS", self.data)
        self.assertEqual(result.status, 0)
        named = self.expect_companions_show_the_terminal("named")
        self.assertEqual(named[5][0], "  top uploaders & downloaders of Night Owl BBS"
                         + " " * 25 + "v1.0   |")
        self.assertEqual(named[:5] + named[6:], plain[:5] + plain[6:])
        with open(self.path("NMB-TLIX.ASC"), "rb") as f:
            self.assertEqual(f.read().split(b"\r\n")[5].decode("cp437"), named[5][0])
        # A name too long for the header: a usage error, nothing written.
        before = sorted(os.listdir(self.data))
        with open(self.path("NMB-TLIX.ANS"), "rb") as f:
            bulletin = f.read()
        result = run_tallix("--board-name", "N" * 30, self.data)
        self.assertEqual(result.status, 1)
        self.assertEqual(result.lines[-1], "Option --board-name takes a name of 1 to 29 "
                                           "characters: see tallix --help")
        self.assertEqual(sorted(os.listdir(self.data)), before)
        with open(self.path("NMB-TLIX.ANS"), "rb") as f:
            self.assertEqual(f.read(), bulletin)

    def test_show_puts_the_bulletin_on_the_terminal(self):
        shutil.copy(os.path.join(common.SOURCE, "sample", "DATA", "USERS.DAT"), self.data)
        self.assertEqual(run_tallix(self.data).status, 0)
        before = {name: os.stat(self.path(name)).st_mtime_ns for name in os.listdir(self.data)}
        expected = self.terminal(self.path("NMB-TLIX.ANS"))
        # In a UTF-8 terminal, as it comes.
        command = " ".join("'%s'" % part for part in tallix_command("--show", self.data))
        lines = tmux_screen("stty -opost; " + command, "`----")
        rows, fg = [], None
        for line in lines:
            row, fg = cells(line, fg)
            rows.append(("".join(ch for ch, _ in row).rstrip(" "), [f for _, f in row]))
        self.assertEqual(rows[:len(expected)], expected)
        # Without a UTF-8 locale, the bytes as they are, then the terminal's colours back.
        env = {k: v for k, v in os.environ.items() if not k.startswith("LC_") and k != "LANG"}
        result = subprocess.run(tallix_command("--show", self.data), capture_output=True,
                                env=dict(env, LANG="C"), timeout=60)
        with open(self.path("NMB-TLIX.ANS"), "rb") as f:
            bulletin = f.read()
        self.assertEqual((result.returncode, result.stdout, result.stderr),
                         (0, bulletin + b"\x1b[0m\r\n", b""))
        utf8 = subprocess.run(tallix_command("--show", self.data), capture_output=True,
                              env=dict(env, LC_ALL="C.UTF-8"), timeout=60)
        self.assertEqual(utf8.stdout, bulletin.decode("cp437").encode() + b"\x1b[0m\r\n")
        # Nothing written.
        self.assertEqual({name: os.stat(self.path(name)).st_mtime_ns
                          for name in os.listdir(self.data)}, before)


# What a board user may put in the bulletin, and what of it reaches the sysop's terminal:
# what a bulletin is made of passes; a clipboard write, a title, a link, the string
# sequences and every request a terminal answers into its input do not.
SHOWN = [
    (b"\x1b[2J\x1b[1;1H\x1b[1;33;44mTop\x1b[0m", b"\x1b[2J\x1b[1;1H\x1b[1;33;44mTop\x1b[0m"),
    (b"\x1b[5C\x1b[s\x1b[u\x1b[?7l\x1b[?7h", b"\x1b[5C\x1b[s\x1b[u\x1b[?7l\x1b[?7h"),
    (b"\x1b]52;c;cm0gLXJmIC8K\x07", b""),  # the clipboard
    (b"\x1b]52;p;cm0gLXJmIC8K\x1b\\", b""),
    (b"\x1b]0;owned\x07", b""),  # the window's title
    (b"\x1b]8;;http://example.invalid/\x1b\\link\x1b]8;;\x1b\\", b"link"),
    (b"\x1bP$q\"p\x1b\\", b""),  # DCS
    (b"\x1b_Gf=100;AAAA\x1b\\", b""),  # APC
    (b"\x1b^pm\x1b\\\x1bXsos\x1b\\", b""),  # PM, SOS
    (b"\x1b[6n\x1b[c\x1b[>c\x1b[21t\x1b[?1$p", b""),  # requests the terminal answers
    (b"\x1bc\x1b[?1049h\x05", b""),  # a reset, the other screen, the answerback
    (b"\x9b6n", b"?6n"),  # C1 bytes, where a terminal may take them as controls
    (b"\x9d0;t\x07", b"?0;t"),
]


@unittest.skipUnless(os.geteuid() == 0, "needs root, as the sysop runs --show")
class ShowOnATerminalTest(BoardTest):
    def test_show_passes_only_what_a_bulletin_is_made_of(self):
        import pty  # the terminal: what the sysop's terminal would be given
        import tty
        os.chown(self.data, 65534, 65534)
        bulletin = b"".join(b"|" + given for given, _ in SHOWN)
        write(self.path("NMB-TLIX.ANS"), bulletin)
        os.chown(self.path("NMB-TLIX.ANS"), 65534, 65534)  # the board user's file
        env = {k: v for k, v in os.environ.items() if not k.startswith("LC_") and k != "LANG"}
        for lang, convert in (("C", lambda b: b), ("C.UTF-8", lambda b: b.decode("cp437").encode())):
            with self.subTest(lang=lang):
                master, slave = pty.openpty()
                tty.setraw(slave)
                process = subprocess.Popen(tallix_command("--show", self.data), stdin=slave,
                                           stdout=slave, stderr=slave, env=dict(env, LANG=lang))
                os.close(slave)
                shown = b""
                while True:
                    try:
                        block = os.read(master, 65536)
                    except OSError:  # EIO: the run has ended and closed the terminal
                        break
                    if not block:
                        break
                    shown += block
                os.close(master)
                self.assertEqual(process.wait(timeout=60), 0)
                expected = b"".join(b"|" + convert(out) if b"?" not in out else b"|" + out
                                    for _, out in SHOWN)
                if lang != "C":  # converted, the bytes 128 to 159 are letters
                    expected = expected.replace(b"|?6n", b"|" + "\u00a26n".encode()).replace(
                        b"|?0;t", b"|" + "\u00a50;t".encode())
                self.assertEqual(shown, expected + b"\x1b[0m\r\n")


class CompanionFilesTest(BoardTest):
    def test_a_new_companion_is_no_more_readable_than_the_user_file(self):
        shutil.copy(os.path.join(common.SOURCE, "sample", "DATA", "USERS.DAT"), self.data)
        os.chmod(self.path("USERS.DAT"), 0o640)
        result = run_tallix("--ascii", "--html", self.data, preexec_fn=lambda: os.umask(0o022))
        self.assertEqual(result.status, 0)
        mode = lambda name: os.stat(self.path(name)).st_mode & 0o777
        self.assertEqual(mode("NMB-TLIX.ANS"), 0o644)  # a new bulletin, as always
        self.assertEqual((mode("NMB-TLIX.ASC"), mode("NMB-TLIX.HTM")), (0o640, 0o640))
        # Yesterday's companions keep their permissions, as the bulletin keeps its own: the
        # sysop who lets the web server read the page does so once.
        os.chmod(self.path("NMB-TLIX.HTM"), 0o644)
        os.chmod(self.path("NMB-TLIX.ASC"), 0o600)
        self.assertEqual(run_tallix("--ascii", "--html", self.data).status, 0)
        self.assertEqual((mode("NMB-TLIX.ASC"), mode("NMB-TLIX.HTM")), (0o600, 0o644))

    def test_links_at_the_companions_are_refused(self):
        shutil.copy(os.path.join(common.SOURCE, "sample", "DATA", "USERS.DAT"), self.data)
        outside = os.path.join(self.tmp, "outside")
        with open(outside, "w") as f:
            f.write("not the board's")
        for name, number in (("NMB-TLIX.ASC", "0009:0402"), ("NMB-TLIX.HTM", "0009:0502")):
            with self.subTest(name):
                os.symlink(outside, self.path(name))
                result = run_tallix("--ascii", "--html", self.data)
                self.assertEqual(result.status, 5)
                self.assertEqual(result.stdout, b"Runtime error 005 at %s.\r\n" % number.encode())
                with open(outside) as f:
                    self.assertEqual(f.read(), "not the board's")
                self.assertTrue(os.path.islink(self.path(name)))
                self.assertFalse(any(common.is_temporary(n) for n in os.listdir(self.data)))
                os.remove(self.path(name))


@unittest.skipIf(chromium() is None, "chromium is not installed (apt-get install chromium)")
class PageInABrowserTest(BoardTest):
    def test_the_sample_page_in_headless_chromium(self):
        shutil.copy(os.path.join(common.SOURCE, "sample", "DATA", "USERS.DAT"), self.data)
        self.assertEqual(run_tallix("--ascii", "--html", self.data).status, 0)
        url = "file://" + self.path("NMB-TLIX.HTM")
        command, profile = chromium_command("--dump-dom", url)
        try:
            dom = subprocess.run(command, capture_output=True, timeout=120, check=True)
        finally:
            shutil.rmtree(profile, ignore_errors=True)
        # The text the browser made of the page, line by line, is the plain text's.
        lines = [text for text, _ in page_rows(dom.stdout.decode())]
        with open(self.path("NMB-TLIX.ASC"), "rb") as f:
            self.assertEqual(lines, f.read().decode("cp437").split("\r\n")[:-1])
        self.assertIn("<title>%s</title>" % PAGE_TITLE.replace("&", "&amp;"),
                      dom.stdout.decode())
        # A picture of the page as the browser draws it.
        picture = os.path.join(self.tmp, "page.png")
        command, profile = chromium_command("--hide-scrollbars", "--window-size=800,560",
                                            "--screenshot=" + picture, url)
        try:
            subprocess.run(command, capture_output=True, timeout=120, check=True)
        finally:
            shutil.rmtree(profile, ignore_errors=True)
        with open(picture, "rb") as f:
            png = f.read()
        self.assertEqual(png[:8], b"\x89PNG\r\n\x1a\n")
        self.assertEqual(int.from_bytes(png[16:20], "big"), 800)


if __name__ == "__main__":
    main()
