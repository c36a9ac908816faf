#!/usr/bin/env python3
"""Checks the Windows zip as a sysop gets it.

    check_windows_zip.py ZIP SOURCE_DIR

The zip holds tallix.exe, tallix-mkusers.exe, README.txt,
tallix-nightly.cmd and LICENSE.txt (the licence, CR LF line ends) at its top (unpacked into C:\TALLIX, they are where
README.txt says), and nothing else; README.txt and tallix-nightly.cmd have
CR LF line ends and give the same schtasks line, which runs the recipe from
the folder README.txt unpacks into; the programs import only DLLs that come
with Windows (no runtime of the compiler beside them); and the unpacked
tallix.exe, run under wine on the bundled sample board, gives the golden files
of that board byte for byte.
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import zipfile

EXPECTED = {"tallix.exe", "tallix-mkusers.exe", "README.txt", "tallix-nightly.cmd",
            "LICENSE.txt"}
FOLDER = b"C:\\TALLIX"  # where README.txt has the zip unpacked
# What a Windows installation has in System32 (and the C runtime it ships).
SYSTEM_DLLS = {"kernel32.dll", "msvcrt.dll", "shell32.dll", "advapi32.dll", "user32.dll",
               "ws2_32.dll", "ntdll.dll"}


def imported_dlls(program):
    dump = subprocess.run(["x86_64-w64-mingw32-objdump", "-p", program], check=True,
                          capture_output=True, text=True).stdout
    return {line.split("DLL Name:")[1].strip().lower()
            for line in dump.splitlines() if "DLL Name:" in line}


def schtasks_line(text):
    lines = re.findall(rb"schtasks /Create [^\r\n]*", text)
    return lines[0] if len(lines) == 1 else None


def check_instructions(folder):
    """README.txt and tallix-nightly.cmd: CR LF line ends, for Notepad and cmd.exe, and one
    schtasks line between them that runs the recipe where the README unpacks it."""
    failures, texts = [], {}
    for name in ("README.txt", "tallix-nightly.cmd"):
        path = os.path.join(folder, name)
        if not os.path.exists(path):
            continue
        with open(path, "rb") as f:
            texts[name] = f.read()
        text = texts[name]
        if not text.endswith(b"\r\n") or text.count(b"\n") != text.count(b"\r\n") or \
                text.count(b"\r") != text.count(b"\r\n"):
            failures.append("%s has other line ends than CR LF" % name)
    lines = {name: schtasks_line(text) for name, text in texts.items()}
    if len(set(lines.values())) != 1 or None in lines.values():
        failures.append("README.txt and tallix-nightly.cmd differ on the schtasks line: %s"
                        % lines)
    elif b'/TR "%s\\tallix-nightly.cmd ' % FOLDER not in lines["README.txt"]:
        failures.append("the schtasks line runs the recipe elsewhere than %s, or without the "
                        "DATA directory" % FOLDER)
    if b"Expand-Archive tallix-*-win64.zip %s" % FOLDER not in texts.get("README.txt", b""):
        failures.append("README.txt does not unpack the zip into %s" % FOLDER)
    return failures


def check_contents(folder, source):
    """The unpacked files: the programs' DLLs, the instructions, and a run of the sample
    board that gives its golden files."""
    failures = []
    for program in ("tallix.exe", "tallix-mkusers.exe"):
        path = os.path.join(folder, program)
        if not os.path.exists(path):
            continue
        extra = imported_dlls(path) - SYSTEM_DLLS
        if extra:
            failures.append("%s needs DLLs that Windows lacks: %s" % (program, sorted(extra)))
    failures += check_instructions(folder)
    with open(os.path.join(source, "LICENSE"), "rb") as f, \
            open(os.path.join(folder, "LICENSE.txt"), "rb") as g:
        if g.read() != f.read().replace(b"\n", b"\r\n"):
            failures.append("LICENSE.txt is not the LICENSE with CR LF line ends")

    data = os.path.join(folder, "DATA")
    os.mkdir(data)
    shutil.copy(os.path.join(source, "sample", "DATA", "USERS.DAT"), data)
    run = subprocess.run(["wine", os.path.join(folder, "tallix.exe"), data],
                         capture_output=True, stdin=subprocess.DEVNULL, timeout=120)
    golden = os.path.join(source, "tests", "golden", "sample")
    for name, got in (("transcript", run.stderr), ("report", run.stdout),
                      ("status", b"%d\n" % run.returncode)):
        with open(os.path.join(golden, name), "rb") as f:
            if f.read() != got:
                failures.append("the zipped tallix.exe: %s differs: %r" % (name, got[-200:]))
    for name in ("NMB-TLIX.ANS", "TOP.TMP"):
        with open(os.path.join(golden, name), "rb") as f, \
                open(os.path.join(data, name), "rb") as g:
            if f.read() != g.read():
                failures.append("the zipped tallix.exe: %s differs from the golden" % name)
    return failures


def main():
    zip_path, source = sys.argv[1], sys.argv[2]
    failures = []
    work = tempfile.mkdtemp(prefix="tallix-zip-")
    try:
        with zipfile.ZipFile(zip_path) as archive:
            names = [n for n in archive.namelist() if not n.endswith("/")]
            archive.extractall(work)
        if set(names) != EXPECTED:
            failures.append("the zip holds %s, expected %s at its top" % (
                sorted(names), sorted(EXPECTED)))
        else:
            failures += check_contents(work, source)
    finally:
        shutil.rmtree(work)
    for failure in failures:
        print("FAIL " + failure, file=sys.stderr)
    if not failures:
        print("%s: %s, statically linked, sample board as golden" % (
            os.path.basename(zip_path), ", ".join(sorted(EXPECTED))))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
