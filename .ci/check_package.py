#!/usr/bin/env python3
"""Checks the Debian packages as a sysop gets them.

    check_package.py SOURCE_DIR NATIVE_DEB [DEB...]

Each package holds what it must (the programs, the compressed manual pages,
the systemd templates, the logrotate file as a conffile, the copyright and
changelog); its programs are hardened (position-independent, bound now,
stack-protected, fortified) and stripped; it names the architecture of its
file name and depends on the C and C++ runtime only, by the same packages as
the native one (a cross build that found the cross compiler's own copies of
the libraries would name those).
Then it is installed into a scratch root (dpkg --root, the architecture
forced for a foreign one) and used there: tallix on the bundled sample board,
under the emulator of its architecture, writes the pinned bulletin;
tallix-nightly --help, and the wrapper on the sample board, logging;
systemd-analyze verify passes on the installed service and on one instance
of the timer template, with the installed programs laid over /usr/bin in a
mount namespace of its own; and systemctl --root enables that instance.
"""
import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile

# What runs a program of each architecture on this machine.
EMULATORS = {
    "amd64": [],
    # The sysroot's loader, not qemu's -L, which would bend the run's walk of
    # its DATA path from "/" to the sysroot (cmake/linux-cross.cmake).
    "arm64": ["qemu-aarch64", "/usr/aarch64-linux-gnu/lib/ld-linux-aarch64.so.1",
              "--library-path", "/usr/aarch64-linux-gnu/lib"],
    "armhf": ["qemu-arm", "/usr/arm-linux-gnueabihf/lib/ld-linux-armhf.so.3",
              "--library-path", "/usr/arm-linux-gnueabihf/lib"],
}
FILES = ["usr/bin/tallix", "usr/bin/tallix-mkusers", "usr/bin/tallix-nightly",
         "usr/share/man/man1/tallix.1.gz", "usr/share/man/man1/tallix-mkusers.1.gz",
         "usr/share/man/man1/tallix-nightly.1.gz", "lib/systemd/system/tallix@.service",
         "lib/systemd/system/tallix@.timer", "etc/logrotate.d/tallix",
         "usr/share/doc/tallix/copyright", "usr/share/doc/tallix/changelog.gz",
         "usr/share/doc/tallix/examples/crontab"]
RUNTIME = {"libc6", "libgcc-s1", "libstdc++6"}
PROGRAMS = ["usr/bin/tallix", "usr/bin/tallix-mkusers"]
BOARD = "/srv/bbs/DATA"


def field(deb, name):
    return subprocess.run(["dpkg-deb", "-f", deb, name], check=True, capture_output=True,
                          text=True).stdout.strip()


def depended_on(deb):
    return {d.strip().split(" ")[0] for d in field(deb, "Depends").split(",") if d.strip()}


class Checker:
    def __init__(self, source, work, native_deb):
        self.source, self.work, self.native_deb = source, work, native_deb
        self.failures = []

    def fail(self, deb, what):
        self.failures.append("%s: %s" % (os.path.basename(deb), what))

    def check(self, deb):
        arch = field(deb, "Architecture")
        if not os.path.basename(deb).endswith("_%s.deb" % arch):
            self.fail(deb, "Architecture %s is not that of the file name" % arch)
        if arch not in EMULATORS:
            self.fail(deb, "no emulator known for %s" % arch)
            return
        self.check_fields(deb)
        self.check_contents(deb)
        self.check_programs(deb, arch)
        root = self.install(deb, arch)
        if root:
            self.use(deb, root, EMULATORS[arch])

    def check_fields(self, deb):
        if field(deb, "Package") != "tallix":
            self.fail(deb, "Package is %r" % field(deb, "Package"))
        if "SystemX" not in field(deb, "Description"):
            self.fail(deb, "the Description does not say what it is for")
        depends = depended_on(deb)
        if not depends <= RUNTIME or depends != depended_on(self.native_deb):
            self.fail(deb, "Depends on %s, the native package on %s" % (
                sorted(depends), sorted(depended_on(self.native_deb))))

    def check_contents(self, deb):
        listed = subprocess.run(["dpkg-deb", "-c", deb], check=True, capture_output=True,
                                text=True).stdout
        paths = set(re.findall(r" \./(\S+)$", listed, re.M))
        for path in FILES:
            if path not in paths:
                self.fail(deb, "%s is missing" % path)
        conffiles = subprocess.run(["dpkg-deb", "--ctrl-tarfile", deb], check=True,
                                   capture_output=True).stdout
        with tempfile.TemporaryDirectory() as control:
            subprocess.run(["tar", "-x", "-C", control], input=conffiles, check=True)
            conffiles = os.path.join(control, "conffiles")
            listed = open(conffiles).read().split() if os.path.exists(conffiles) else []
        if listed != ["/etc/logrotate.d/tallix"]:
            self.fail(deb, "conffiles %s" % listed)

    def check_programs(self, deb, arch):
        """The programs as dpkg-buildflags' hardening=+all and dh_strip leave them."""
        unpacked = os.path.join(self.work, "unpacked-" + arch)
        subprocess.run(["dpkg-deb", "-x", deb, unpacked], check=True)
        for program in PROGRAMS:
            path = os.path.join(unpacked, program)
            elf = {part: subprocess.run(["readelf", "-W", option, path], check=True,
                                        capture_output=True, text=True).stdout
                   for part, option in (("header", "-h"), ("dynamic", "-d"),
                                        ("sections", "-S"), ("symbols", "--dyn-syms"))}
            checked = {
                "position-independent": re.search(r"Type:\s+DYN ", elf["header"]),
                "bound now": re.search(r"\(FLAGS(_1)?\).*\bNOW\b", elf["dynamic"]),
                "stripped": not re.search(r"\.symtab|\.debug_", elf["sections"]),
                "stack-protected": "__stack_chk_fail" in elf["symbols"],
                "fortified": re.search(r"__(?!stack_)\w+_chk\b", elf["symbols"]),
            }
            for what, holds in checked.items():
                if not holds:
                    self.fail(deb, "%s is not %s" % (program, what))

    def install(self, deb, arch):
        root = os.path.join(self.work, "root-" + arch)
        for folder in ("info", "updates"):
            os.makedirs(os.path.join(root, "var/lib/dpkg", folder))
        open(os.path.join(root, "var/lib/dpkg/status"), "w").close()
        run = subprocess.run(["dpkg", "--root=" + root, "--force-architecture",
                              "--force-depends", "-i", deb],
                             capture_output=True, text=True)
        listed = subprocess.run(["dpkg", "--root=" + root, "-l", "tallix"],
                                capture_output=True, text=True).stdout
        installed = r"^ii\s+tallix(:%s)?\s+\S+\s+%s\s" % (arch, arch)
        if run.returncode != 0 or not re.search(installed, listed, re.M):
            self.fail(deb, "not installed: %s%s" % (run.stderr, listed))
            return None
        return root

    def board(self):
        data = tempfile.mkdtemp(dir=self.work, prefix="DATA-")
        shutil.copy(os.path.join(self.source, "sample", "DATA", "USERS.DAT"), data)
        return data

    def use(self, deb, root, emulator):
        pinned = open(os.path.join(self.source, "tests/golden/sample/NMB-TLIX.ANS"), "rb").read()
        data = self.board()
        run = subprocess.run(emulator + [os.path.join(root, "usr/bin/tallix"), data],
                             capture_output=True)
        if run.returncode != 0:
            self.fail(deb, "tallix ends with %d: %r" % (run.returncode, run.stderr))
        elif open(os.path.join(data, "NMB-TLIX.ANS"), "rb").read() != pinned:
            self.fail(deb, "the installed tallix writes another bulletin than the pinned one")

        nightly = os.path.join(root, "usr/bin/tallix-nightly")
        shown = subprocess.run([nightly, "--help"], capture_output=True, text=True)
        if shown.returncode != 0 or not shown.stdout.startswith("Usage: tallix-nightly"):
            self.fail(deb, "tallix-nightly --help: %d %r" % (shown.returncode, shown.stdout))
        # The wrapper runs the installed tallix, through its emulator.
        program = os.path.join(self.work, "tallix-" + os.path.basename(root))
        with open(program, "w") as f:
            f.write("#!/bin/sh\nexec %s \"$@\"\n" % " ".join(
                shlex.quote(word) for word in emulator + [os.path.join(root, "usr/bin/tallix")]))
        os.chmod(program, 0o755)
        data = self.board()
        log = data + ".log"
        run = subprocess.run([nightly, data], capture_output=True, text=True,
                             env=dict(os.environ, TALLIX=program, TALLIX_LOG=log))
        logged = open(log).read() if os.path.exists(log) else ""
        if (run.returncode, run.stderr) != (0, "") or not logged.endswith(" status 0: done\n"):
            self.fail(deb, "the wrapper: %d %r, logged %r" % (run.returncode, run.stderr, logged))
        elif open(os.path.join(data, "NMB-TLIX.ANS"), "rb").read() != pinned:
            self.fail(deb, "the wrapper's run wrote another bulletin than the pinned one")
        self.verify_units(deb, root)

    def verify_units(self, deb, root):
        units = os.path.join(root, "lib/systemd/system")
        instance = subprocess.run(["systemd-escape", "--path", "--template=tallix@.timer",
                                   BOARD], check=True, capture_output=True,
                                  text=True).stdout.strip()
        command = "mount -t overlay overlay -o lowerdir=%s:/usr/bin /usr/bin && exec %s" % (
            shlex.quote(os.path.join(root, "usr/bin")), shlex.join([
                "systemd-analyze", "verify", "--man=yes", os.path.join(units, "tallix@.service"),
                os.path.join(units, instance),
                os.path.join(units, instance.replace(".timer", ".service"))]))
        run = subprocess.run(["unshare", "--mount", "--propagation", "private", "sh", "-c",
                              command], capture_output=True, text=True,
                             env=dict(os.environ, MANPATH=os.path.join(root, "usr/share/man")))
        if (run.returncode, run.stdout + run.stderr) != (0, ""):
            self.fail(deb, "systemd-analyze verify: %d %s" % (run.returncode,
                                                             run.stdout + run.stderr))
        # One board is one command: the instance of the timer template is enabled.
        run = subprocess.run(["systemctl", "--root=" + root, "enable", instance],
                             capture_output=True, text=True)
        wanted = os.path.join(root, "etc/systemd/system/timers.target.wants", instance)
        linked = os.readlink(wanted) if os.path.islink(wanted) else None
        if run.returncode != 0 or linked != "/lib/systemd/system/tallix@.timer":
            self.fail(deb, "systemctl enable %s: %d %s" % (instance, run.returncode, run.stderr))


def main():
    source, native_deb, *others = sys.argv[1:]
    work = tempfile.mkdtemp(prefix="tallix-package-")
    checker = Checker(os.path.abspath(source), work, native_deb)
    try:
        for deb in [native_deb] + others:
            checker.check(deb)
            print("%s: Depends: %s" % (os.path.basename(deb), field(deb, "Depends")))
    finally:
        shutil.rmtree(work)
    for failure in checker.failures:
        print("FAIL " + failure, file=sys.stderr)
    print("packages: %s" % ("bad" if checker.failures else "good"))
    return 1 if checker.failures else 0


if __name__ == "__main__":
    sys.exit(main())
