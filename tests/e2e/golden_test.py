"""The output pinned: for each board of tests/golden/boards.txt, the bulletin, TOP.TMP, the
transcript, the report and the exit status, byte for byte as committed.

    golden_test.py ... --update    writes the files anew (then look at the diff)"""
import os
import shutil
import sys
import tempfile
import unittest

import common
from common import mkusers, read, run_tallix, write

UPDATE = "--update" in sys.argv
if UPDATE:
    sys.argv.remove("--update")


def boards():
    with open(os.path.join(common.SOURCE, "tests", "golden", "boards.txt")) as f:
        for line in f:
            if line.strip() and not line.startswith("#"):
                name, *options = line.split()
                yield name, options


class GoldenTest(unittest.TestCase):
    def test_every_board(self):
        for name, options in boards():
            with self.subTest(name):
                golden = os.path.join(common.SOURCE, "tests", "golden", name)
                tmp = tempfile.mkdtemp(prefix="tallix-golden-")
                try:
                    data = os.path.join(tmp, "DATA")
                    os.mkdir(data)
                    users = os.path.join(data, "USERS.DAT")
                    if name == "sample":
                        shutil.copy(os.path.join(common.SOURCE, "sample", "DATA", "USERS.DAT"),
                                    users)
                    else:
                        mkusers(users, *options)
                    run = run_tallix(data)
                    made = {
                        "NMB-TLIX.ANS": read(os.path.join(data, "NMB-TLIX.ANS"))
                        if os.path.exists(os.path.join(data, "NMB-TLIX.ANS")) else b"",
                        "TOP.TMP": read(os.path.join(data, "TOP.TMP")),
                        # The board's lines; the last line of a failure names the
                        # host's paths, and the cli and faults tests hold it.
                        "transcript": b"".join(line.encode("latin-1") + b"\r\n"
                                               for line in run.lines),
                        "report": run.stdout,
                        "status": b"%d\n" % run.status,
                    }
                    if UPDATE:
                        os.makedirs(golden, exist_ok=True)
                        for file, data_bytes in made.items():
                            write(os.path.join(golden, file), data_bytes)
                        continue
                    for file, data_bytes in made.items():
                        expected = read(os.path.join(golden, file))
                        self.assertTrue(data_bytes == expected,
                                        "%s/%s differs from the committed file" % (name, file))
                finally:
                    shutil.rmtree(tmp)


if __name__ == "__main__":
    common.main()
