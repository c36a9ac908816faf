"""cmake --install, the installed manual pages, and the picture of the bulletin in the README."""
import os
import shutil
import subprocess
import unittest

from common import BoardTest, SUCCESS, main, read
import common

EXAMPLES = ["crontab", "logrotate"]
UNITS = ["tallix@.service", "tallix@.timer"]
PAGES = ["tallix.1", "tallix-mkusers.1", "tallix-nightly.1"]


class InstallTest(BoardTest):
    def test_install_into_a_prefix_and_run(self):
        prefix = os.path.join(self.tmp, "prefix")
        subprocess.run(["cmake", "--install", common.BUILD, "--prefix", prefix], check=True,
                       capture_output=True)
        tallix = os.path.join(prefix, "bin", "tallix")
        for program in ("tallix", "tallix-mkusers", "tallix-nightly"):
            self.assertTrue(os.access(os.path.join(prefix, "bin", program), os.X_OK), program)
        for name in PAGES:
            page = read(os.path.join(prefix, "share", "man", "man1", name))
            self.assertIn(b".SH EXIT STATUS", page)
        examples = os.path.join(prefix, "share", "doc", "tallix", "examples")
        self.assertEqual(sorted(os.listdir(examples)), EXAMPLES)
        # Below the prefix where systemd looks (/usr/local/lib/systemd/system).
        units = os.path.join(prefix, "lib", "systemd", "system")
        self.assertEqual(sorted(os.listdir(units)), UNITS)
        self.assertEqual(read(os.path.join(prefix, "share", "doc", "tallix", "LICENSE")),
                         read(os.path.join(common.SOURCE, "LICENSE")))
        shutil.copy(os.path.join(common.SOURCE, "sample", "DATA", "USERS.DAT"), self.data)
        run = subprocess.run([tallix, self.data], capture_output=True)
        self.assertEqual(run.returncode, 0)
        self.assertEqual(run.stderr.decode().split("\r\n")[:-1], SUCCESS)
        help_text = subprocess.run([os.path.join(prefix, "bin", "tallix-mkusers"), "--help"],
                                   capture_output=True, text=True)
        self.assertEqual(help_text.returncode, 0)
        self.assertIn("usage: tallix-mkusers", help_text.stdout)

    def test_install_right_after_the_demo(self):
        """The demo alone builds everything that is installed: a build tree that has run
        only the demo installs whole."""
        build = os.path.join(self.tmp, "build")
        prefix = os.path.join(self.tmp, "prefix")
        for command in (["cmake", "-S", common.SOURCE, "-B", build, "-G", "Ninja",
                         "-DTALLIX_TESTS=OFF"],
                        ["cmake", "--build", build, "--target", "demo"],
                        ["cmake", "--install", build, "--prefix", prefix]):
            run = subprocess.run(command, capture_output=True, text=True, timeout=600)
            self.assertEqual(run.returncode, 0, run.stdout[-2000:] + run.stderr[-2000:])
        self.assertEqual(sorted(os.listdir(os.path.join(prefix, "bin"))),
                         ["tallix", "tallix-mkusers", "tallix-nightly"])

    def test_installed_man_pages_render_without_warnings(self):
        prefix = os.path.join(self.tmp, "prefix")
        subprocess.run(["cmake", "--install", common.BUILD, "--prefix", prefix], check=True,
                       capture_output=True)
        man1 = os.path.join(prefix, "share", "man", "man1")
        checkers = [["mandoc", "-T", "lint", "-W", "style"], ["groff", "-man", "-z", "-ww"],
                    ["man", "--warnings", "-l"]]
        checkers = [c for c in checkers if shutil.which(c[0])]
        if not checkers:
            self.skipTest("no mandoc, groff or man")
        for page in PAGES:
            for checker in checkers:
                with self.subTest(page=page, checker=checker[0]):
                    run = subprocess.run(checker + [os.path.join(man1, page)],
                                         capture_output=True, text=True,
                                         env=dict(os.environ, MANWIDTH="80", LC_ALL="C.UTF-8"))
                    self.assertEqual((run.returncode, run.stderr), (0, ""))
                    if checker[0] == "man":
                        self.assertIn("EXIT STATUS", run.stdout)


@unittest.skipIf(shutil.which("ansilove") is None, "ansilove is not installed")
class PictureTest(BoardTest):
    def test_readme_picture_is_the_sample_bulletin(self):
        shutil.copy(os.path.join(common.SOURCE, "sample", "DATA", "USERS.DAT"), self.data)
        subprocess.run([common.TALLIX, self.data], check=True, capture_output=True)
        png = os.path.join(self.tmp, "bulletin.png")
        subprocess.run(["ansilove", "-q", "-o", png, self.path("NMB-TLIX.ANS")], check=True,
                       capture_output=True)
        self.assertEqual(read(png), read(os.path.join(common.SOURCE, "doc", "bulletin.png")),
                         "doc/bulletin.png is stale: build the 'picture' target")


if __name__ == "__main__":
    main()
