"""The sample board's bulletin replayed in a real terminal emulator (tmux, 80 by 25)."""
import os
import re
import shutil
import unittest

from common import BoardTest, main, run_tallix, tmux_screen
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

    def test_sample_bulletin_on_an_80_by_25_screen(self):
        shutil.copy(os.path.join(common.SOURCE, "sample", "DATA", "USERS.DAT"), self.data)
        self.assertEqual(run_tallix(self.data).status, 0)
        rows, fg = [], None
        for line in self.replay(self.path("NMB-TLIX.ANS")):
            row, fg = cells(line, fg)
            rows.append(row)
        text = ["".join(ch for ch, _ in row).rstrip() for row in rows]
        colour = lambda r, c: rows[r - 1][c - 1][1]
        at = lambda r, c: text[r - 1][c - 1] if c <= len(text[r - 1]) else " "

        for r in range(1, 26):
            self.assertLessEqual(len(text[r - 1]), 79, "row %d reaches column 80" % r)
        # Nothing scrolled: the picture starts on row 1 and the box ends on row 24.
        self.assertIn("_______", text[0])
        self.assertEqual(colour(1, text[0].index("_") + 1), 36)
        self.assertEqual(colour(3, text[2].index("nmb") + 1), 35)
        self.assertEqual(at(5, 79), ".")
        self.assertEqual(at(6, 79), "|")
        self.assertEqual(at(7, 79), "'")
        self.assertEqual(text[24], "")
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
        # Rows 10 to 19: the ranks and their bars.
        for r in range(10, 20):
            self.assertEqual(text[r - 1][2:4], "%02d" % (r - 9))
            for c in (5, 42, 79):
                self.assertEqual((at(r, c), colour(r, c)), ("|", 34), (r, c))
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
        self.assertEqual((at(24, 2), colour(24, 2), len(text[23])), ("`", 34, 78))


if __name__ == "__main__":
    main()
