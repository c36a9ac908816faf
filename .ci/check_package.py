#!/usr/bin/env python3
"""Checks a cross build's Debian package against the native one.

    check_package.py NATIVE_DEB CROSS_DEB ARCH EMULATOR...

The native package's Depends come from dpkg-shlibdeps.  The cross package
carries a written-out Depends line, which holds when it names the same
packages with the same versions and the cross programs need no symbol
version (GLIBC_, GLIBCXX_, CXXABI_, GCC_) newer than the native programs do.
Then the package is installed into a scratch root (dpkg --root, the
architecture forced) and the installed tallix runs, under EMULATOR, on the
bundled sample board and must write the bulletin the native build writes.
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile

PROGRAMS = ("usr/bin/tallix", "usr/bin/tallix-mkusers")


def field(deb, name):
    return subprocess.run(["dpkg-deb", "-f", deb, name], check=True, capture_output=True,
                          text=True).stdout.strip()


def needs(path):
    """The newest symbol version that an ELF file needs, per version family."""
    text = subprocess.run(["readelf", "-V", "--wide", path], check=True, capture_output=True,
                          text=True).stdout
    newest = {}
    for family, version in re.findall(r"Name: (GLIBC|GLIBCXX|CXXABI|GCC)_([0-9.]+)", text):
        key = tuple(int(part) for part in version.split("."))
        newest[family] = max(newest.get(family, key), key)
    return newest


def main():
    native_deb, cross_deb, arch = sys.argv[1:4]
    emulator = sys.argv[4:]
    failures = []
    if field(cross_deb, "Architecture") != arch:
        failures.append("Architecture is %r, not %r" % (field(cross_deb, "Architecture"), arch))
    if field(cross_deb, "Depends") != field(native_deb, "Depends"):
        failures.append("Depends %r, the native package has %r" % (
            field(cross_deb, "Depends"), field(native_deb, "Depends")))
    work = tempfile.mkdtemp(prefix="tallix-package-")
    try:
        for name, deb in (("native", native_deb), ("cross", cross_deb)):
            subprocess.run(["dpkg-deb", "-x", deb, os.path.join(work, name)], check=True)
        for program in PROGRAMS:
            native = needs(os.path.join(work, "native", program))
            cross = needs(os.path.join(work, "cross", program))
            for family, version in cross.items():
                if family not in native or version > native[family]:
                    failures.append("%s needs %s_%s, newer than the native program" % (
                        program, family, ".".join(map(str, version))))

        root = os.path.join(work, "root")
        for folder in ("info", "updates"):
            os.makedirs(os.path.join(root, "var/lib/dpkg", folder))
        open(os.path.join(root, "var/lib/dpkg/status"), "w").close()
        subprocess.run(["dpkg", "--root=" + root, "--force-architecture", "--force-depends",
                        "-i", cross_deb], check=True, capture_output=True)
        listed = subprocess.run(["dpkg", "--root=" + root, "-l", "tallix"], check=True,
                                capture_output=True, text=True).stdout
        if not re.search(r"^ii\s+tallix:%s\s+" % arch, listed, re.M):
            failures.append("not installed:\n" + listed)
        source = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
        sample = os.path.join(source, "sample", "DATA", "USERS.DAT")
        bulletins = []
        for command in ([*emulator, os.path.join(root, "usr/bin/tallix")],
                        [os.path.join(work, "native/usr/bin/tallix")]):
            data = os.path.join(work, "DATA")
            os.mkdir(data)
            shutil.copy(sample, data)
            run = subprocess.run(command + [data], capture_output=True)
            if run.returncode != 0:
                failures.append("%s ends with %d" % (command, run.returncode))
            with open(os.path.join(data, "NMB-TLIX.ANS"), "rb") as f:
                bulletins.append(f.read())
            shutil.rmtree(data)
        if bulletins[0] != bulletins[1]:
            failures.append("the installed tallix writes another bulletin than the native one")
    finally:
        shutil.rmtree(work)
    for failure in failures:
        print("FAIL " + failure, file=sys.stderr)
    print("%s: %s, Depends: %s" % (os.path.basename(cross_deb), "bad" if failures else "good",
                                   field(cross_deb, "Depends")))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
