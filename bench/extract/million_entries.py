#!/usr/bin/env python3
"""Time and peak memory of refusing a ZIP of a million entries, against
`unzip -l` listing the same file (a manual check, not run in CI: it writes
94 MB).

    bench/extract/million_entries.py [VELKIN-INVOKE] [--entries 1000000] [--runs 7]

The package holds that many empty stored entries with 9-byte names and one
end record, whose 16-bit count has wrapped. `velkin-invoke --extract zip`
must refuse it as having too many entries; it runs alternately with
`unzip -l` (its listing thrown away), each as a child process, and the
medians of wall time and peak resident memory are printed, with
velkin-invoke's own peak on a one-entry package beside them.
Targets: refused within a second, at most 0.1x unzip -l's time, and at most
16 MiB above the one-entry package's peak.
"""

import argparse
import os
import shutil
import statistics
import struct
import subprocess
import sys
import tempfile
import time

TOO_MANY = "The archive has too many entries to extract safely."


def write_zip(path, count):
    """`count` empty stored entries named by their index in nine digits."""
    local = struct.Struct("<IHHHHHIIIHH")
    central = struct.Struct("<IHHHHHHIIIHHHHHII")
    with open(path, "wb") as out:
        chunk = bytearray()
        for i in range(count):
            chunk += local.pack(0x04034B50, 20, 0x800, 0, 0, 0, 0, 0, 0, 9, 0)
            chunk += b"%09d" % i
            if len(chunk) >= 1 << 20:
                out.write(chunk)
                chunk.clear()
        for i in range(count):
            chunk += central.pack(0x02014B50, 0x031E, 20, 0x800, 0, 0, 0, 0, 0, 0, 9, 0, 0, 0, 0, 0o100644 << 16,
                                  39 * i)
            chunk += b"%09d" % i
            if len(chunk) >= 1 << 20:
                out.write(chunk)
                chunk.clear()
        n = count % 65536
        chunk += struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, n, n, 55 * count, 39 * count, 0)
        out.write(chunk)


def run(argv, figures, output=True):
    """Wall seconds, peak resident MiB, exit code and output (when kept) of one child.
    /usr/bin/time measures it: a child forked from this process would start
    with this process's peak."""
    start = time.monotonic()
    done = subprocess.run(["/usr/bin/time", "-q", "-f", "%M", "-o", figures] + argv,
                          stdout=subprocess.PIPE if output else subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    secs = time.monotonic() - start
    kib = int(open(figures).read().split()[-1])
    text = done.stdout.decode(errors="replace") if output else ""
    return secs, kib / 1024, done.returncode, text


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("invoke", nargs="?", default="build/tools/velkin-invoke")
    ap.add_argument("--entries", type=int, default=1000000)
    ap.add_argument("--runs", type=int, default=7)
    args = ap.parse_args()
    with tempfile.TemporaryDirectory() as tmp:
        big = os.path.join(tmp, "million.zip")
        small = os.path.join(tmp, "one.zip")
        write_zip(big, args.entries)
        write_zip(small, 1)
        print(f"package: {args.entries} entries, {os.path.getsize(big) / 1e6:.0f} MB")
        dest = os.path.join(tmp, "out")
        figures = os.path.join(tmp, "figures")
        ours, unzip = [], []
        for _ in range(args.runs):
            shutil.rmtree(dest, ignore_errors=True)
            secs, mib, code, out = run([args.invoke, "--extract", "zip", big, dest], figures)
            if code == 0 or TOO_MANY not in out:
                sys.exit(f"not refused as having too many entries: {out.strip()[:200]}")
            ours.append((secs, mib))
            secs, mib, code, _ = run(["unzip", "-l", big], figures, output=False)
            if code != 0:
                sys.exit("unzip -l failed")
            unzip.append((secs, mib))
        shutil.rmtree(dest, ignore_errors=True)
        base_secs, base_mib, code, out = run([args.invoke, "--extract", "zip", small, dest], figures)
        if code != 0:
            sys.exit(f"the one-entry package failed: {out.strip()[:200]}")

    our_secs = statistics.median(s for s, _ in ours)
    our_mib = statistics.median(m for _, m in ours)
    unzip_secs = statistics.median(s for s, _ in unzip)
    unzip_mib = statistics.median(m for _, m in unzip)
    print(f"refused in {our_secs * 1000:.0f} ms at {our_mib:.1f} MiB peak; unzip -l: {unzip_secs * 1000:.0f} ms at "
          f"{unzip_mib:.1f} MiB (medians of {args.runs} alternated runs)")
    print(f"time: {our_secs / unzip_secs:.3f}x unzip -l's (target at most 0.1x, and under 1 s; the one-entry "
          f"package took {base_secs * 1000:.0f} ms)")
    print(f"memory: {our_mib - base_mib:+.1f} MiB over the one-entry package's {base_mib:.1f} MiB "
          f"(target at most 16 MiB)")


if __name__ == "__main__":
    main()
