#!/usr/bin/env python3
"""Packing the front end's build output (velkin-assetgen).

    assetgen_test.py PATH-TO-velkin-assetgen

The generated table lists every file under its "/"-rooted key in byte order,
and the script hash is the SHA-256 of the script exactly as built, in
standard base64. A build output without an index page is refused. Prints
"N passed, N failed".
"""

import base64
import hashlib
import os
import re
import shutil
import subprocess
import sys
import tempfile

import checks
from checks import check


def write(root, rel, data):
    path = os.path.join(root, rel)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def main():
    tool = sys.argv[1]
    work = tempfile.mkdtemp(prefix="velkin-assetgen-")
    try:
        dist = os.path.join(work, "dist")
        script = ("const text = 'caf\u00e9';\n" * 200).encode()
        write(dist, "index.html", b'<!doctype html><html lang="en"><head></head><body><div id="root"></div></body></html>')
        write(dist, "assets/index-Ab12Cd34.js", script)
        write(dist, "assets/index-Ef56Gh78.css", b"body{margin:0}")
        write(dist, "screenshots/tuna-1.svg", b"<svg/>")
        out = os.path.join(work, "gen", "embedded_assets.cpp")
        run = subprocess.run([tool, dist, out], capture_output=True, text=True)
        check("packs the output", run.returncode == 0, run.stderr)
        if run.returncode != 0:
            return
        source = open(out, encoding="utf-8").read()

        keys = re.findall(r'^    \{"([^"]+)", kData\d+\},$', source, re.M)
        expected = ["/assets/index-Ab12Cd34.js", "/assets/index-Ef56Gh78.css", "/index.html", "/screenshots/tuna-1.svg"]
        check("keys in byte order", keys == expected, str(keys))

        hashes = re.findall(r"'sha256-([A-Za-z0-9+/=]+)'", source)
        digest = base64.b64encode(hashlib.sha256(script).digest()).decode()
        check("one script hash", len(hashes) == 1, str(hashes))
        check("hash of the script as built", hashes == [digest], f"{hashes} != {digest}")
        check("hash text is 53 characters", all(len(f"'sha256-{h}'") == 53 for h in hashes))

        os.remove(os.path.join(dist, "index.html"))
        run = subprocess.run([tool, dist, os.path.join(work, "other.cpp")], capture_output=True, text=True)
        check("no index page refused", run.returncode != 0 and "index.html" in run.stderr, run.stderr)
    finally:
        shutil.rmtree(work, ignore_errors=True)
        checks.report()


if __name__ == "__main__":
    checks.run(main)
