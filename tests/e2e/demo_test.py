"""The demo in a real terminal (tmux): it shows the bulletin and leaves the colours as they were."""
import re
import shutil
import unittest

from common import BoardTest, main, tmux_screen
import common

SGR = re.compile(r"\x1b\[([0-9;]*)m")


def attributes_before(text, end):
    """The display attributes in effect at `end` of captured text: colours and flags set."""
    state = {}
    for match in SGR.finditer(text, 0, end):
        params = [int(p) if p else 0 for p in match.group(1).split(";")]
        i = 0
        while i < len(params):
            p = params[i]
            if p == 0:
                state.clear()
            elif p in (38, 48):  # extended colours and their arguments
                n = 3 if i + 1 < len(params) and params[i + 1] == 5 else 5
                state["fg" if p == 38 else "bg"] = tuple(params[i:i + n])
                i += n - 1
            elif 30 <= p <= 37 or 90 <= p <= 97:
                state["fg"] = p
            elif 40 <= p <= 47 or 100 <= p <= 107:
                state["bg"] = p
            elif p in (39, 49):
                state.pop("fg" if p == 39 else "bg", None)
            elif 1 <= p <= 9:
                state[p] = True
            elif 21 <= p <= 29:
                state.pop(p - 20, None)
                if p == 22:
                    state.pop(2, None)
            i += 1
    return state


@unittest.skipIf(shutil.which("tmux") is None, "tmux is not installed")
class DemoTest(BoardTest):
    def test_demo_leaves_the_terminal_as_it_found_it(self):
        command = "cmake --build '%s' --target demo; echo \"after the demo: $?\"" % common.BUILD
        screen = "\n".join(tmux_screen(command, "after the demo:"))
        plain = SGR.sub("", screen)
        self.assertIn("after the demo: 0", plain, plain)
        self.assertIn("TOP UPLOAD", plain)  # the bulletin was shown
        self.assertIn("`----", plain)
        at = screen.index("after the demo")
        self.assertIn("\x1b[", screen[:at])  # in colour
        self.assertEqual(attributes_before(screen, at), {})


if __name__ == "__main__":
    main()
