"""The bundled sample board is what the generator makes, and a board worth showing."""
import os

from common import BoardTest, main, mkusers, ranked, read, records, run_tallix, SUCCESS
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


if __name__ == "__main__":
    main()
