#!/usr/bin/env python3
"""Draws a bulletin's web page as headless Chromium shows it, into a PNG file.

    page-picture.py PAGE.HTM PICTURE.png

Chromium is found on PATH (or named by $CHROMIUM); it runs in a profile of its own and asks
nothing of the network.  As root it needs --no-sandbox, which it is given only then."""
import os
import shutil
import subprocess
import sys
import tempfile


def main():
    page, picture = (os.path.abspath(p) for p in sys.argv[1:3])
    chromium = os.environ.get("CHROMIUM") or shutil.which("chromium") or \
        shutil.which("chromium-browser")
    if chromium is None:
        sys.exit("page-picture: chromium is not installed (apt-get install chromium)")
    profile = tempfile.mkdtemp(prefix="tallix-chromium-")
    command = [chromium, "--headless", "--disable-gpu", "--no-first-run",
               "--disable-background-networking", "--disable-component-update",
               "--disable-sync", "--disable-quic", "--user-data-dir=" + profile,
               "--hide-scrollbars", "--window-size=800,520", "--screenshot=" + picture,
               "file://" + page]
    if hasattr(os, "geteuid") and os.geteuid() == 0:
        command.insert(1, "--no-sandbox")
    try:
        subprocess.run(command, check=True, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, timeout=120)
    finally:
        shutil.rmtree(profile, ignore_errors=True)


if __name__ == "__main__":
    main()
