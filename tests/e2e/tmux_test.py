"""Bulletins replayed in a real terminal emulator (tmux, 80 by 25): the sample board's, and
that of a board of today, whose counts run to terabytes."""
import os
import re
import shutil
import unittest

from common import BoardTest, main, mkusers, run_tallix, tmux_screen
from golden_test import boards
import common

SGR = re.compile(r"\x1b\[([0-9;]*)m")


def cells(line, fg=None):
    """The characters of a captured line with the foreground colour of each (30-37, or None),
    and the colour in effect at its end: tmux carries attributes from line to line."""
    out, at = [], 0
    for match in SGR.finditer(line):
        out += [(ch, fg) for ch in line[at:match.start()]]
        params = [int(p) if p else 0 for p in match.group(1).split(";")]
        i = 0
        while i < len(params):
            p = params[i]
            if p == 0 or p == 39:
                fg = None
            elif 30 <= p <= 37:
                fg = p
            elif p in (38, 48):  # extended colours: skip their arguments
                i += 2 if i + 1 < len(params) and params[i + 1] == 5 else 4
            i += 1
        at = match.end()
    out += [(ch, fg) for ch in line[at:]]
    return out, fg


@unittest.skipIf(shutil.which("tmux") is None, "tmux is not installed")
class TerminalReplayTest(BoardTest):
    def replay(self, bulletin):
        return tmux_screen("stty -opost; cat '%s'" % bulletin, "`----")

    def screen(self):
        """The bulletin of self.data as the pane shows it: the text of each row, and
        colour(r, c) and at(r, c) for the cell in row r, column c (from 1)."""
        self.assertEqual(run_tallix(self.data).status, 0)
        rows, fg = [], None
        for line in self.replay(self.path("NMB-TLIX.ANS")):
            row, fg = cells(line, fg)
            rows.append(row)
        text = ["".join(ch for ch, _ in row).rstrip() for row in rows]
        colour = lambda r, c: rows[r - 1][c - 1][1]
        at = lambda r, c: text[r - 1][c - 1] if c <= len(text[r - 1]) else " "
        return text, colour, at

    def assert_nothing_scrolled(self, text, colour, at):
        """No row reaches column 80, the picture starts on row 1, the box ends on row 24,
        and the rows 10 to 19 keep their ranks and their blue bars in columns 5, 42, 79."""
        for r in range(1, 26):
            self.assertLessEqual(len(text[r - 1]), 79, "row %d reaches column 80" % r)
        self.assertIn("_______", text[0])
        self.assertEqual(colour(1, text[0].index("_") + 1), 36)
        self.assertEqual((at(24, 2), len(text[23]), text[24]), ("`", 78, ""))
        for r in range(10, 20):
            self.assertEqual(text[r - 1][2:4], "%02d" % (r - 9))
            for c in (5, 42, 79):
                self.assertEqual((at(r, c), colour(r, c)), ("|", 34), (r, c))

    def test_sample_bulletin_on_an_80_by_25_screen(self):
        shutil.copy(os.path.join(common.SOURCE, "sample", "DATA", "USERS.DAT"), self.data)
        text, colour, at = self.screen()
        self.assert_nothing_scrolled(text, colour, at)
        self.assertEqual(colour(3, text[2].index("nmb") + 1), 35)
        # The picture's right edge.
        self.assertEqual(at(5, 79), ".")
        self.assertEqual(at(6, 79), "|")
        self.assertEqual(at(7, 79), "'")
        # Row 8: the column titles; row 9: the rule.
        self.assertEqual(text[7][2:4], "Nr")
        self.assertEqual(text[7][6:16], "TOP UPLOAD")
        self.assertEqual(text[7][16:41].strip(), "")
        self.assertEqual((at(8, 42), colour(8, 42)), ("|", 34))
        self.assertEqual(text[7][44:56], "TOP DOWNLOAD")
        self.assertEqual(colour(8, 45), 37)
        self.assertEqual(len(text[8]), 79)
        self.assertEqual((at(9, 2), at(9, 5), at(9, 42), at(9, 79)), ("-", ".", "|", "-"))
        self.assertTrue(all(colour(9, c) == 34 for c in range(2, 80)))
        # Rows 10 to 19: white between the bars.
        for r in range(10, 20):
            self.assertEqual(colour(r, 3), 37)
            self.assertNotEqual(at(r, 7), " ")
            self.assertEqual(colour(r, 7), 37)
        # Rows 20 to 24: the box.
        self.assertEqual((at(20, 2), at(20, 5), at(20, 42), at(20, 79)), (".", "^", "^", "'"))
        self.assertEqual(colour(20, 2), 34)
        for r in (21, 22, 23):
            self.assertEqual((at(r, 2), colour(r, 2)), ("|", 34))
            self.assertEqual(text[r - 1][4:9], "TOTAL")
            self.assertEqual(colour(r, 5), 37)
        self.assertEqual(text[20][42:47], "TOTAL")
        self.assertEqual(text[21][42:47], "TOTAL")
        self.assertEqual(text[22][41:47], " TOTAL")
        self.assertEqual(colour(24, 2), 34)

    def test_a_board_of_today_keeps_every_bar_in_its_column(self):
        # Users in the gigabytes and terabytes, a 32-character handle first in both
        # halves of row 1: the golden board "today".
        options = dict(boards())["today"]
        mkusers(self.path("USERS.DAT"), *options)
        text, colour, at = self.screen()
        self.assert_nothing_scrolled(text, colour, at)
        # Handles from columns 7 and 44, counts ending in 40 and 77, at least one space
        # between; the long handle cut to the 20 bytes that leave room for its count.
        self.assertEqual(text[9], "  01| The Midnight Modem M 3141592653589 "
                                  "| The Midnight Modem M 4718281828459 |")
        self.assertEqual(text[11][5:41], " Twenty-two char handle  2147483648 ")
        self.assertEqual(text[11][42:78], " Gigabyte Gus of Node 2 53687091200 ")
        # Totals of terabytes in their fields, the second one ending in column 79.
        self.assertEqual(text[20][26:], "4246681270308   TOTAL DOWNLOADED BYTES: 5766234456910")


if __name__ == "__main__":
    main()
