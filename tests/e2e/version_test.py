"""One version everywhere: project(VERSION) of CMake is the version of the wrapper, of the
manual pages and of the Debian packages (debian/changelog), whose maintainer is set once.
(cli_test and sample_test hold tallix --version and tallix-mkusers --version to it.)"""
import glob
import os
import re
import subprocess
import unittest

from common import main, read
import common


def changelog_entry():
    """The version and the trailer's maintainer of the newest debian/changelog entry."""
    text = read(os.path.join(common.SOURCE, "debian", "changelog")).decode()
    version = re.match(r"tallix \(([^)]+)\) ", text).group(1)
    maintainer = re.search(r"^ -- (.+?)  \S", text, re.M).group(1)
    return version, maintainer


class VersionTest(unittest.TestCase):
    def setUp(self):
        self.version = common.cmake_version()

    def test_the_wrapper_says_it(self):
        run = subprocess.run([os.path.join(common.BUILD, "tallix-nightly"), "--version"],
                             capture_output=True, text=True)
        self.assertEqual((run.returncode, run.stdout), (0, "tallix-nightly %s\n" % self.version))

    def test_the_manual_pages_say_it(self):
        pages = sorted(glob.glob(os.path.join(common.SOURCE, "doc", "*.1")))
        self.assertEqual(len(pages), 3, pages)
        for page in pages:
            with self.subTest(os.path.basename(page)):
                heading = read(page).decode().splitlines()[0]
                self.assertRegex(heading, r'^\.TH \S+ 1 "[^"]+" "Tallix %s" '
                                 % re.escape(self.version))

    def test_the_debian_packages_say_it(self):
        version, maintainer = changelog_entry()
        # A native package: its version is the project's, with no Debian revision.
        self.assertEqual(version, self.version)
        self.assertEqual(read(os.path.join(common.SOURCE, "debian", "source", "format")),
                         b"3.0 (native)\n")
        control = read(os.path.join(common.SOURCE, "debian", "control")).decode()
        self.assertEqual(re.search(r"^Maintainer: (.*)$", control, re.M).group(1), maintainer)


if __name__ == "__main__":
    main()
