#!/usr/bin/env python3
"""Writes the exit statuses of src/driver/statuses.txt wherever they stand.

    tools/statuses.py [--source DIR] --check     # status 1 and a diff while any differs
    tools/statuses.py [--source DIR] --update    # writes them anew

The one table of statuses is src/driver/statuses.txt. From it come the
program's table (src/driver/status_table.inc, written whole) and the marked
blocks of the wrapper, the Windows script, the manual pages, doc/statuses.md and the Windows README.
The one table of locations, src/userdata/locations.txt, gives the program's
table of files (src/userdata/file_table.inc) and doc/statuses.md's "Where an error
arose".
A test runs --check, so that none of them can drift from the table.
"""
import argparse
import difflib
import os
import re
import sys
import textwrap

TABLE = "src/driver/statuses.txt"
WHENS = ("run", "open", "report", "nightly", "cmd")
# Characters that would mean something in a shell's double quotes, a batch
# line or a C++ string.
UNSAFE = set('"$`\\%&|<>^')


def read_rows(source, table, fields, valid):
    """The rows of `table`, each `fields` fields split at "|", that `valid` holds good."""
    rows = []
    with open(os.path.join(source, table), encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            line = line.rstrip("\n")
            if not line or line.startswith("#"):
                continue
            row = [field.strip() for field in line.split("|")]
            why = valid(row) if len(row) == fields else "not %d fields" % fields
            if not why and UNSAFE & set(row[2] + row[3]):
                why = "a character of %s" % "".join(sorted(UNSAFE))
            if why:
                sys.exit("%s:%d: %s" % (table, number, why))
            rows.append(tuple(row))
    return rows


def read_table(source):
    def valid(fields):
        numbers = fields[0].split("-")
        if (not 1 <= len(numbers) <= 2 or not all(n.isdigit() for n in numbers)
                or fields[1] not in WHENS or (len(numbers) == 2 and fields[1] != "nightly")):
            return "not STATUS | WHEN | MEANING | WHAT TO DO"
        return None
    return read_rows(source, TABLE, 4, valid)


def for_people(advice):
    """What to do, as the documents say it: no placeholders."""
    for placeholder, words in (("{dir}", "the DATA directory"), ("{need}", "the room a run needs"),
                              ("{room}", "what a run needs in all"),
                               ("{bound}", "TALLIX_TIMEOUT"), ("{signal}", "N - 128")):
        advice = advice.replace(placeholder, words)
    return advice


def numbers_of(status, rows):
    """The statuses that a row names: itself, or those of its range that no other row names."""
    if "-" not in status:
        return [int(status)]
    low, high = map(int, status.split("-"))
    named = {int(row[0]) for row in rows if "-" not in row[0]}
    return [n for n in range(low, high + 1) if n not in named]


LOCATIONS = "src/userdata/locations.txt"
KINDS = ("phase", "file", "op")


def read_locations(source):
    """The rows of the table of locations: (kind, code, name, words)."""
    def valid(fields):
        if fields[0] not in KINDS or not fields[1]:
            return "not KIND | CODE | NAME | WORDS"
        if fields[0] == "file" and fields[2] and fields[3] and fields[3].count(" ; ") != 1:
            return "WORDS are MEANING ; WHAT TO DO"
        return None
    return read_rows(source, LOCATIONS, 4, valid)


def file_table(rows):
    lines = ["// Written by tools/statuses.py from locations.txt: change that, then run",
             "// tools/statuses.py --update.  One row of kFiles (run_location.cc) each."]
    for kind, code, name, words in rows:
        if kind != "file" or not name:
            continue
        meaning, advice = words.split(" ; ") if words else ("", "")
        lines.append('{FileId{0x%s}, "%s", "%s", "%s"},' % (code, name, meaning, advice))
    return lines


def locations_markdown(rows):
    columns = [[(code, words) if kind != "file" else (code, "`%s`" % name if name else words)
                for kind, code, name, words in rows if kind == k] for k in KINDS]
    lines = ["| Phase | | File | | Operation | |", "|---|---|---|---|---|---|"]
    for i in range(max(len(c) for c in columns)):
        cells = []
        for column in columns:
            cells += list(column[i]) if i < len(column) else ["", ""]
        lines.append("| " + " | ".join(cells) + " |")
    return [re.sub(r"\|\s+(?=\|)", "| ", line) for line in lines]


def cpp(rows):
    lines = ["// Written by tools/statuses.py from statuses.txt: change that, then run",
             "// tools/statuses.py --update.  One row of kStatuses (status_words.cc) each."]
    kinds = {"run": "kRun", "open": "kOpen", "report": "kReport", "nightly": "kNightly",
             "cmd": "kCmd"}
    for status, when, meaning, advice in rows:
        if when in ("nightly", "cmd"):
            continue  # the wrappers' own words
        lines.append('{%s, StatusWhen::%s, "%s", "%s"},' % (status, kinds[when], meaning, advice))
    return lines


def shell(rows):
    lines = ['if [ -s "$report" ]; then ended=report; else ended=open; fi',
             "case $ended:$status in"]
    # The wrapper's own rows first: they come before those of tallix.
    ordered = [row for row in rows if row[1] == "nightly"] + [
        row for row in rows if row[1] not in ("nightly", "cmd")]
    for status, when, meaning, _ in ordered:
        prefix = {"open": "open:", "report": "report:"}.get(when, "*:")
        pattern = " | ".join(prefix + str(n) for n in numbers_of(status, rows))
        meaning = meaning.replace("{bound}", "$bound").replace("{signal}", "$((status - 128))")
        lines.append('  %s) meaning="%s" ;;' % (pattern, meaning))
    lines.append('  *) meaning="run-time error $status" ;;')
    lines.append("esac")
    return lines


def batch(rows):
    lines = ["set MEANING=run-time error %STATUS%"]
    # The script's own rows last: the last that holds is the one it says.
    ordered = [row for row in rows if row[1] not in ("nightly", "cmd")] + [
        row for row in rows if row[1] == "cmd"]
    for status, when, meaning, _ in ordered:
        guard = {"open": "if not defined REPORTED ", "report": "if defined REPORTED "}.get(when, "")
        lines.append("%sif %%STATUS%%==%s set MEANING=%s" % (guard, status, meaning))
    return lines


WHEN_WORDS = {"run": "", "open": "without a report", "report": "after a report",
              "nightly": "tallix-nightly", "cmd": "tallix-nightly.cmd"}


def roff(rows):
    lines = []
    for status, when, meaning, advice in rows:
        if when in ("nightly", "cmd"):
            continue
        lines += [".TP", ".B %s" % status]
        if WHEN_WORDS[when]:
            lines.append(".RI ( %s )" % WHEN_WORDS[when])
        sentences = [meaning[0].upper() + meaning[1:] + "."]
        if advice:
            sentences.append("To do: " + for_people(advice) + ".")
        for sentence in sentences:  # a sentence on a line of its own, as roff wants
            lines += [part.replace("-", "\\-") for part in textwrap.wrap(sentence, 76)]
    return lines


def roff_nightly(rows):
    lines = []
    for status, when, meaning, advice in rows:
        if when != "nightly":
            continue
        lines += [".TP", ".B %s" % status]
        sentence = for_people(meaning[0].upper() + meaning[1:] + ".")
        lines += [part.replace("-", "\\-") for part in textwrap.wrap(sentence, 76)]
    return lines


def markdown(rows):
    lines = ["| Status | When | Meaning | What to do |", "|---|---|---|---|"]
    for status, when, meaning, advice in rows:
        lines.append("| %s | %s | %s | %s |" % (status, WHEN_WORDS[when], for_people(meaning),
                                                for_people(advice)))
    return lines


def text(rows):
    lines = []
    for status, when, meaning, _ in rows:
        if when == "nightly" or (when == "run" and status == "255"):
            continue  # not the Windows script's, or said by its own row
        lines.append("  %-5s %s%s" % (status, meaning, " (%s)" % WHEN_WORDS[when] if WHEN_WORDS[when] else ""))
    return lines


# Each file, the lines that open and close its block, and what fills it.
BLOCKS = [
    ("tools/tallix-nightly.in", "# statuses begin", "# statuses end", shell),
    ("examples/windows/tallix-nightly.cmd", "rem statuses begin", "rem statuses end", batch),
    ("doc/tallix.1", '.\\" statuses begin', '.\\" statuses end', roff),
    ("doc/tallix-nightly.1", '.\\" statuses begin', '.\\" statuses end', roff_nightly),
    ("doc/statuses.md", "<!-- statuses begin -->", "<!-- statuses end -->", markdown),
    ("examples/windows/README.txt", "  (statuses begin", "  (statuses end", text),
]
WHOLE = [("src/driver/status_table.inc", cpp)]
# And those of the table of locations.
LOCATION_BLOCKS = [
    ("doc/statuses.md", "<!-- locations begin -->", "<!-- locations end -->", locations_markdown),
]
LOCATION_WHOLE = [("src/userdata/file_table.inc", file_table)]


def expected(source, path, begin, end, make, rows):
    with open(os.path.join(source, path), encoding="utf-8", newline="") as f:
        old = f.read()
    newline = "\r\n" if "\r\n" in old else "\n"
    lines = old.split(newline)
    try:
        start = next(i for i, line in enumerate(lines) if line.startswith(begin))
        stop = next(i for i in range(start + 1, len(lines)) if lines[i].startswith(end))
    except StopIteration:
        sys.exit("%s: no block between %r and %r" % (path, begin, end))
    return old, newline.join(lines[:start + 1] + make(rows) + lines[stop:])


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--source", default=os.path.join(os.path.dirname(__file__), ".."))
    mode = parser.add_mutually_exclusive_group(required=True)
    mode.add_argument("--check", action="store_true")
    mode.add_argument("--update", action="store_true")
    args = parser.parse_args()
    outcomes = []
    for rows, whole, blocks in ((read_table(args.source), WHOLE, BLOCKS),
                                (read_locations(args.source), LOCATION_WHOLE, LOCATION_BLOCKS)):
        for path, make in whole:
            full = os.path.join(args.source, path)
            old = open(full, encoding="utf-8").read() if os.path.exists(full) else ""
            outcomes.append((path, old, "\n".join(make(rows)) + "\n"))
        for path, begin, end, make in blocks:
            outcomes.append((path, *expected(args.source, path, begin, end, make, rows)))
    differ = 0
    for path, old, new in outcomes:
        if old == new:
            continue
        differ += 1
        if args.update:
            with open(os.path.join(args.source, path), "w", encoding="utf-8", newline="") as f:
                f.write(new)
            print("wrote", path)
        else:
            sys.stdout.writelines(difflib.unified_diff(
                old.splitlines(True), new.splitlines(True), path, path + " (from " + TABLE + ")"))
    if args.check and differ:
        print("%d file(s) differ from %s or %s: run tools/statuses.py --update"
              % (differ, TABLE, LOCATIONS))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
