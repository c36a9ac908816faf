"""Installing, packaging, and the picture of the bulletin in the README."""
import os
import shutil
import subprocess
import unittest

from common import BoardTest, SUCCESS, main, read
import common

EXAMPLES = ["crontab", "tallix@.service", "tallix.timer", "tallix-nightly"]


class InstallTest(BoardTest):
    def test_install_into_a_prefix_and_run(self):
        prefix = os.path.join(self.tmp, "prefix")
        subprocess.run(["cmake", "--install", common.BUILD, "--prefix", prefix], check=True,
                       capture_output=True)
        tallix = os.path.join(prefix, "bin", "tallix")
        for program in ("tallix", "tallix-mkusers"):
            self.assertTrue(os.access(os.path.join(prefix, "bin", program), os.X_OK), program)
        for name in ("tallix.1", "tallix-mkusers.1"):
            page = read(os.path.join(prefix, "share", "man", "man1", name))
            self.assertIn(b".SH EXIT STATUS", page)
        examples = os.path.join(prefix, "share", "doc", "tallix", "examples")
        self.assertEqual(sorted(os.listdir(examples)), sorted(EXAMPLES))
        self.assertTrue(os.access(os.path.join(examples, "tallix-nightly"), os.X_OK))
        shutil.copy(os.path.join(common.SOURCE, "sample", "DATA", "USERS.DAT"), self.data)
        run = subprocess.run([tallix, self.data], capture_output=True)
        self.assertEqual(run.returncode, 0)
        self.assertEqual(run.stderr.decode().split("\r\n")[:-1], SUCCESS)
        help_text = subprocess.run([os.path.join(prefix, "bin", "tallix-mkusers"), "--help"],
                                   capture_output=True, text=True)
        self.assertEqual(help_text.returncode, 0)
        self.assertIn("usage: tallix-mkusers", help_text.stdout)

    @unittest.skipIf(shutil.which("dpkg-shlibdeps") is None, "dpkg-dev is not installed")
    def test_debian_package(self):
        out = os.path.join(self.tmp, "package")
        subprocess.run(["cpack", "-G", "DEB", "-B", out, "--config",
                        os.path.join(common.BUILD, "CPackConfig.cmake")],
                       check=True, capture_output=True)
        debs = [name for name in os.listdir(out) if name.endswith(".deb")]
        self.assertEqual(len(debs), 1, os.listdir(out))
        self.assertTrue(debs[0].startswith("tallix_1.0.0"), debs[0])
        deb = os.path.join(out, debs[0])
        contents = subprocess.run(["dpkg-deb", "-c", deb], check=True, capture_output=True,
                                  text=True).stdout
        for path in ["./usr/bin/tallix", "./usr/bin/tallix-mkusers",
                     "./usr/share/man/man1/tallix.1", "./usr/share/man/man1/tallix-mkusers.1"
                     ] + ["./usr/share/doc/tallix/examples/" + name for name in EXAMPLES]:
            self.assertIn(path + "\n", contents)
        fields = lambda name: subprocess.run(["dpkg-deb", "-f", deb, name], check=True,
                                             capture_output=True, text=True).stdout.strip()
        self.assertEqual(fields("Package"), "tallix")
        self.assertIn("SystemX", fields("Description"))
        depends = [d.strip().split(" ")[0] for d in fields("Depends").split(",") if d.strip()]
        runtime = {"libc6", "libgcc-s1", "libstdc++6"}
        with open(os.path.join(common.BUILD, "CMakeCache.txt")) as cache:
            if "TALLIX_SANITIZE:BOOL=ON" in cache.read():  # a test build brings its sanitizers
                runtime |= {d for d in depends if d.startswith(("libasan", "libubsan"))}
        self.assertTrue(set(depends) <= runtime, depends)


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
        for page in ("tallix.1", "tallix-mkusers.1"):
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
