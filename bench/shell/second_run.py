#!/usr/bin/env python3
"""A second `scripts/run`, up to the window's first map, against starting the program directly.

    bench/shell/second_run.py [--build DIR] [--runs N]

Once the project is built (the bench's own first `scripts/run` builds what is
stale and is not counted), each round starts `scripts/run` and
build/src/desktop/velkin alternately, which one first alternating too, each in a
fresh scratch home under a private Xvfb display, with the update check on a
loopback server that answers at once. A run ends when the program's window
is first mapped (the X server's MapNotify for a top-level window, no window
manager), and the program is then stopped. It prints the medians and the
median of the per-round ratios. Target: a second `scripts/run` at most 1.3x
the direct start.
"""

import argparse
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(ROOT, "tests", "shell"))
from run import bench_env  # noqa: E402  (the start-up bench's environment)
from update_service import start_update_service  # noqa: E402
from x11 import X  # noqa: E402  (the window tests' libX11 wrapper)
from xvfb import start_xvfb  # noqa: E402

TARGET_RATIO = 1.3
TIMEOUT_S = 120
BUILD_TIMEOUT_S = 3600  # the first scripts/run may build everything


def one_start(command, display, work, tag, update_url, build, timeout=TIMEOUT_S):
    home = os.path.join(work, tag)
    os.makedirs(home)
    env = bench_env(home, work, display)
    env.update({"TAURI_UPDATE_BASE_URL": update_url, "VELKIN_BUILD_DIR": build})
    watch = X(display)
    watch.watch_root()
    try:
        started = time.monotonic()
        proc = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                stderr=open(os.path.join(work, tag + ".log"), "w"), env=env,
                                start_new_session=True)
        try:
            mapped = watch.first_map(proc, timeout)
        finally:
            # scripts/run ends in an exec of the program, so one group holds the whole tree.
            if proc.poll() is None:
                os.killpg(proc.pid, signal.SIGTERM)
            proc.wait(timeout=30)
    finally:
        watch.close()
    return (mapped - started) * 1000


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default=os.path.join(ROOT, "build"))
    parser.add_argument("--runs", type=int, default=7)
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    script = [os.path.join(ROOT, "scripts", "run")]
    direct = [os.path.join(build, "src", "desktop", "velkin")]

    work = tempfile.mkdtemp(prefix="velkin-bench-run-")
    xvfb, display = start_xvfb(90, extra=("-br",), stderr=open(os.path.join(work, "xvfb.log"), "w"))
    server, update_url = start_update_service()
    try:
        first = one_start(script, display, work, "first", update_url, build, BUILD_TIMEOUT_S)
        print(f"first scripts/run (builds what is stale, not counted): {first:.0f} ms")
        rounds = []
        for i in range(args.runs):
            order = [("script", script), ("direct", direct)]
            if i % 2:
                order.reverse()
            times = {name: one_start(command, display, work, f"{name}{i}", update_url, build)
                     for name, command in order}
            rounds.append(times)
            print(f"round {i + 1}: scripts/run {times['script']:.0f} ms, direct {times['direct']:.0f} ms, "
                  f"ratio {times['script'] / times['direct']:.2f}x")
        ratio = statistics.median(r["script"] / r["direct"] for r in rounds)
        print(f"to the window's first map (medians of {len(rounds)} alternated rounds): "
              f"scripts/run {statistics.median(r['script'] for r in rounds):.0f} ms, "
              f"direct {statistics.median(r['direct'] for r in rounds):.0f} ms, ratio {ratio:.2f}x "
              f"(target <= {TARGET_RATIO}x: {'met' if ratio <= TARGET_RATIO else 'MISSED'})")
    finally:
        server.shutdown()
        xvfb.terminate()
        xvfb.wait()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
