#!/usr/bin/env python3
"""The job of a run of tallix as a plain Python script would do it.

    bench/plain_rank.py DATA_DIR

Reads USERS.DAT record by record through Python's buffered file, writes
the records whose exclude flag is 0 to TOP.TMP, adds up the totals over
every user, ranks the ranked users by bytes uploaded and by bytes
downloaded with a full sort, and writes a bulletin of the ten best of each
and the totals to NMB-TLIX.ANS: the yardstick a user would reach for first,
measured beside tallix by run_bench.py.
"""
import os
import struct
import sys

RECORD = 1000
NAME, CALLS, UL_FILES, DL_FILES, UL_BYTES, DL_BYTES, MESSAGES, EXCLUDE = (
    0, 215, 227, 231, 235, 243, 259, 403)


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: plain_rank.py DATA_DIR")
    data = sys.argv[1]
    ranked = []  # (name, uploaded, downloaded) in file order
    totals = [0.0, 0.0, 0, 0, 0, 0]
    with open(os.path.join(data, "USERS.DAT"), "rb") as users, \
            open(os.path.join(data, "TOP.TMP"), "wb") as scratch:
        while True:
            record = users.read(RECORD)
            if len(record) < RECORD:
                break
            (calls,) = struct.unpack_from("<i", record, CALLS)
            ul_files, dl_files = struct.unpack_from("<ii", record, UL_FILES)
            ul_bytes, dl_bytes = struct.unpack_from("<dd", record, UL_BYTES)
            (messages,) = struct.unpack_from("<i", record, MESSAGES)
            totals[0] += ul_bytes
            totals[1] += dl_bytes
            totals[2] += ul_files
            totals[3] += dl_files
            totals[4] += calls
            totals[5] += messages
            if record[EXCLUDE] == 0:
                scratch.write(record)
                name = record[NAME + 1:NAME + 1 + record[NAME]].decode("latin-1")
                ranked.append((name, ul_bytes, dl_bytes))
    # sorted() is stable, with reverse=True too: of equal keys the earlier
    # record ranks higher.
    uploads = sorted(ranked, key=lambda user: user[1], reverse=True)[:10]
    downloads = sorted(ranked, key=lambda user: user[2], reverse=True)[:10]
    lines = []
    for rank in range(10):
        halves = []
        for table, key in ((uploads, 1), (downloads, 2)):
            user = table[rank] if rank < len(table) else None
            halves.append("%-20s %15.0f" % (user[0], user[key]) if user else " " * 36)
        lines.append("%02d %s | %s" % (rank + 1, halves[0], halves[1]))
    lines.append("uploaded bytes %.0f  downloaded bytes %.0f" % (totals[0], totals[1]))
    lines.append("uploaded files %d  downloaded files %d  calls %d  messages %d"
                 % tuple(totals[2:]))
    with open(os.path.join(data, "NMB-TLIX.ANS"), "w", encoding="cp437",
              newline="\r\n") as bulletin:
        bulletin.write("\n".join(lines))


if __name__ == "__main__":
    main()
