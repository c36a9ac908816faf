#!/usr/bin/env python3
"""Checks the Windows zip as a sysop gets it.

    check_windows_zip.py ZIP SOURCE_DIR

The zip holds one folder with tallix.exe, tallix-mkusers.exe, README.md,
tallix-nightly.cmd and the licence, LICENSE.txt with CR LF line ends, and
nothing else; the programs import only DLLs that come
with Windows (no runtime of the compiler beside them); and the unpacked
tallix.exe, run under wine on the bundled sample board, gives the golden files
of that board byte for byte.
"""
import os
import shutil
import subprocess
import sys
import tempfile
import zipfile

EXPECTED = {"tallix.exe", "tallix-mkusers.exe", "README.md", "tallix-nightly.cmd", "LICENSE.txt"}
# What a Windows installation has in System32 (and the C runtime it ships).
SYSTEM_DLLS = {"kernel32.dll", "msvcrt.dll", "shell32.dll", "advapi32.dll", "user32.dll",
               "ws2_32.dll", "ntdll.dll"}


def imported_dlls(program):
    dump = subprocess.run(["x86_64-w64-mingw32-objdump", "-p", program], check=True,
                          capture_output=True, text=True).stdout
    return {line.split("DLL Name:")[1].strip().lower()
            for line in dump.splitlines() if "DLL Name:" in line}


def main():
    zip_path, source = sys.argv[1], sys.argv[2]
    failures = []
    work = tempfile.mkdtemp(prefix="tallix-zip-")
    try:
        with zipfile.ZipFile(zip_path) as archive:
            names = [n for n in archive.namelist() if not n.endswith("/")]
            archive.extractall(work)
        folders = {n.split("/")[0] for n in names}
        files = {n.split("/", 1)[1] for n in names if "/" in n}
        if len(folders) != 1 or files != EXPECTED:
            failures.append("the zip holds %s, expected one folder with %s" % (
                sorted(names), sorted(EXPECTED)))
        folder = os.path.join(work, sorted(folders)[0])
        for program in ("tallix.exe", "tallix-mkusers.exe"):
            path = os.path.join(folder, program)
            if not os.path.exists(path):
                continue
            extra = imported_dlls(path) - SYSTEM_DLLS
            if extra:
                failures.append("%s needs DLLs that Windows lacks: %s" % (program, sorted(extra)))
        with open(os.path.join(folder, "tallix-nightly.cmd"), "rb") as f:
            recipe = f.read()
        if recipe.count(b"\n") != recipe.count(b"\r\n") or b"schtasks /Create" not in recipe:
            failures.append("tallix-nightly.cmd lacks CR LF line ends or its schtasks line")
        licence = os.path.join(folder, "LICENSE.txt")
        with open(os.path.join(source, "LICENSE"), "rb") as f:
            if not os.path.exists(licence) or open(licence, "rb").read() != f.read().replace(
                    b"\n", b"\r\n"):
                failures.append("LICENSE.txt is not the LICENSE with CR LF line ends")

        data = os.path.join(work, "DATA")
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
