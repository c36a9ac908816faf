"""The bundled sample board is what the generator makes, and a board worth showing; the
generator's command line."""
import os
import re

from common import (BoardTest, main, mkusers, ranked, read, records, run_mkusers, run_tallix,
                    SUCCESS, write)
import common

SAMPLE_OPTIONS = ["--seed", "1994", "--users", "40"]


class SampleBoardTest(BoardTest):
    def test_sample_is_reproducible_from_the_generator(self):
        mkusers(self.path("USERS.DAT"), *SAMPLE_OPTIONS)
        sample = read(os.path.join(common.SOURCE, "sample", "DATA", "USERS.DAT"))
        self.assertEqual(read(self.path("USERS.DAT")), sample)
        self.assertGreater(len(records(ranked(sample))), 10)
        self.assertLess(len(records(ranked(sample))), len(records(sample)))  # some excluded

    def test_generator_is_deterministic_and_seeded(self):
        mkusers(self.path("A"), "--seed", "5", "--users", "20")
        mkusers(self.path("B"), "--seed", "5", "--users", "20")
        mkusers(self.path("C"), "--seed", "6", "--users", "20")
        self.assertEqual(read(self.path("A")), read(self.path("B")))
        self.assertNotEqual(read(self.path("A")), read(self.path("C")))
        self.assertEqual(len(read(self.path("A"))), 20000)

    def test_sample_runs(self):
        mkusers(self.path("USERS.DAT"), *SAMPLE_OPTIONS)
        run = run_tallix(self.data)
        self.assertEqual((run.lines, run.status, run.stdout), (SUCCESS, 0, b""))



class GeneratorCommandLineTest(BoardTest):
    def test_an_existing_file_is_kept_unless_forced(self):
        """A board's real USERS.DAT is not overwritten by mistake."""
        users = self.path("USERS.DAT")
        for existing in (b"the board's own users", b""):
            write(users, existing)
            run = run_mkusers("--users", "5", users)
            self.assertEqual(run.returncode, 2, existing)
            self.assertEqual(run.stdout, b"")
            self.assertIn(b"give --force to overwrite it", run.stderr)
            self.assertEqual(read(users), existing)
        run = run_mkusers("--force", "--users", "5", users)
        self.assertEqual((run.returncode, run.stdout, run.stderr), (0, b"", b""))
        mkusers(self.path("NEW.DAT"), "--users", "5")
        self.assertEqual(read(users), read(self.path("NEW.DAT")))
        self.assertEqual(len(read(users)), 5000)

    def test_help_lists_every_option_and_version(self):
        with open(os.path.join(common.SOURCE, "tools", "mkusers.cc")) as f:
            accepted = set(re.findall(r'arg == "(-[-a-z]+)"', f.read()))
        self.assertGreaterEqual(accepted, {"--seed", "--users", "--set", "--extra-bytes",
                                           "--force", "--help", "-h", "--version"})
        run = run_mkusers("--help")
        self.assertEqual((run.returncode, run.stderr), (0, b""))
        # Each in the list of options, one a line: "  --seed N   ..." or "  -h, --help ...".
        listed = set()
        for names in re.findall(r"^  (-[-a-z]+(?:, -[-a-z]+)*)", run.stdout.decode(), re.M):
            listed.update(names.split(", "))
        self.assertEqual(accepted - listed, set())
        run = run_mkusers("--version")
        self.assertEqual((run.returncode, run.stderr), (0, b""))
        self.assertEqual(run.stdout.decode().replace("\r\n", "\n"),
                         "tallix-mkusers %s\n" % common.cmake_version())
        self.assertEqual(os.listdir(self.data), [])


if __name__ == "__main__":
    main()
