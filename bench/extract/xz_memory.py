#!/usr/bin/env python3
"""Resident memory of a tar.xz extraction whose block header asks for a large
dictionary (a manual check, not run in CI: it writes 600 MB).

    bench/extract/xz_memory.py [VELKIN-INVOKE] [--mb 600] [--dict-mib 256 192 ...]

The package is 600 MB of zeros compressed with a small dictionary; its LZMA2
dictionary size in the block header is then raised to each size asked for
(the header's CRC32 made again), which is what a hostile package does: the
data decodes the same, but the decoder holds a dictionary of that size. Each
size runs `velkin-invoke --extract tar.xz` under /usr/bin/time and prints
whether it extracted or was refused, and its peak resident memory.
Target: under 300 MB whatever the header asks for.
"""

import argparse
import os
import subprocess
import sys
import tarfile
import tempfile
import zlib


class Zeros:
    def __init__(self, n):
        self.left = n

    def read(self, size=-1):
        size = self.left if size < 0 else min(size, self.left)
        self.left -= size
        return bytes(size)


def make_tar_xz(path, megabytes):
    xz = subprocess.Popen(["xz", "-T1", "-0", "-c"], stdin=subprocess.PIPE, stdout=open(path, "wb"))
    with tarfile.open(fileobj=xz.stdin, mode="w|") as tar:
        info = tarfile.TarInfo("zeros.bin")
        info.size = megabytes * 1000 * 1000
        tar.addfile(info, Zeros(info.size))
    xz.stdin.close()
    if xz.wait() != 0:
        sys.exit("xz failed")


def dict_code(mib):
    """The LZMA2 property byte for a dictionary of `mib` MiB (2 or 3 times a power of two)."""
    size = mib << 20
    for code in range(41):
        if (2 | (code & 1)) << (code // 2 + 11) == size:
            return code
    sys.exit(f"{mib} MiB is no LZMA2 dictionary size")


def read_varint(b, i):
    value, shift = 0, 0
    while True:
        value |= (b[i] & 0x7F) << shift
        i += 1
        if b[i - 1] < 0x80:
            return value, i
        shift += 7


def with_dictionary(src, dst, mib):
    data = bytearray(open(src, "rb").read())
    start = 12  # after the stream header
    size = (data[start] + 1) * 4
    flags = data[start + 1]
    i = start + 2
    if flags & 0x40:
        _, i = read_varint(data, i)
    if flags & 0x80:
        _, i = read_varint(data, i)
    for _ in range((flags & 3) + 1):
        fid, i = read_varint(data, i)
        plen, i = read_varint(data, i)
        if fid == 0x21:
            data[i] = dict_code(mib)
        i += plen
    crc = zlib.crc32(bytes(data[start:start + size - 4]))
    data[start + size - 4:start + size] = crc.to_bytes(4, "little")
    open(dst, "wb").write(data)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("invoke", nargs="?", default="build/tools/velkin-invoke")
    ap.add_argument("--mb", type=int, default=600)
    ap.add_argument("--dict-mib", type=int, nargs="+", default=[4096, 256, 192])
    args = ap.parse_args()
    with tempfile.TemporaryDirectory() as tmp:
        base = os.path.join(tmp, "base.tar.xz")
        make_tar_xz(base, args.mb)
        print(f"package: {args.mb} MB of zeros, {os.path.getsize(base)} bytes compressed")
        for mib in args.dict_mib:
            pkg = os.path.join(tmp, f"dict-{mib}.tar.xz")
            with_dictionary(base, pkg, mib)
            dest = os.path.join(tmp, "dest")
            run = subprocess.run(["/usr/bin/time", "-f", "%M", args.invoke, "--extract", "tar.xz", pkg, dest],
                                 capture_output=True, text=True)
            peak_kb = int(run.stderr.strip().splitlines()[-1])
            outcome = "extracted" if run.returncode == 0 else "refused: " + run.stdout.strip()[:100]
            print(f"dictionary {mib:5d} MiB: peak resident {peak_kb / 1024:7.1f} MiB, {outcome}")
            subprocess.run(["rm", "-rf", dest])


if __name__ == "__main__":
    main()
