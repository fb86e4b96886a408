#!/usr/bin/env python3
"""Start-up time and memory of the desktop program.

    bench/shell/run.py [VELKIN-BINARY] [--runs N]

Each run starts the program under a private Xvfb display in a scratch home,
measures the time from process start to the page's first "bootstrap" reply
(the program reports it on standard error when VELKIN_TRACE_BOOTSTRAP is
set), waits one second, and sums the memory of the whole process tree: the
program and its WebKit processes. Resident memory (RSS) counts shared pages
once per process; proportional memory (PSS) splits them, so it is the fairer
total; unique memory (USS) is what the processes hold privately (what ending
them would free). Targets: start-up under 1 s, memory under 150 MB.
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

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
TARGET_MS = 1000
TARGET_MB = 150


def children(pid):
    """Every descendant of pid."""
    parent_of = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                stat = f.read()
            ppid = int(stat[stat.rfind(")") + 2:].split()[1])
            parent_of[int(entry)] = ppid
        except (OSError, ValueError, IndexError):
            continue
    tree, frontier = [], [pid]
    while frontier:
        p = frontier.pop()
        for child, parent in parent_of.items():
            if parent == p:
                tree.append(child)
                frontier.append(child)
    return tree


def memory_kb(pid):
    rss = pss = uss = 0
    try:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                if line.startswith("VmRSS:"):
                    rss = int(line.split()[1])
        with open(f"/proc/{pid}/smaps_rollup") as f:
            for line in f:
                if line.startswith("Pss:"):
                    pss = int(line.split()[1])
                elif line.startswith(("Private_Clean:", "Private_Dirty:")):
                    uss += int(line.split()[1])
    except OSError:
        pass
    return rss, pss, uss


def process_name(pid):
    try:
        with open(f"/proc/{pid}/comm") as f:
            return f.read().strip()
    except OSError:
        return "?"


def start_xvfb(work):
    display = 80
    while os.path.exists(f"/tmp/.X{display}-lock") or os.path.exists(f"/tmp/.X11-unix/X{display}"):
        display += 1
    xvfb = subprocess.Popen(["Xvfb", f":{display}", "-screen", "0", "1920x1080x24", "-nolisten", "tcp"],
                            stdout=subprocess.DEVNULL, stderr=open(os.path.join(work, "xvfb.log"), "w"))
    for _ in range(200):
        if os.path.exists(f"/tmp/.X11-unix/X{display}"):
            break
        time.sleep(0.02)
    return xvfb, f":{display}"


def one_run(binary, display, work, index):
    home = os.path.join(work, f"home{index}")
    os.makedirs(home)
    env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": home, "TMPDIR": work, "DISPLAY": display,
           "GDK_BACKEND": "x11", "NO_AT_BRIDGE": "1", "LANG": "C.UTF-8", "VELKIN_TRACE_BOOTSTRAP": "1",
           "TAURI_UPDATE_BASE_URL": "http://127.0.0.1:9"}
    # Rendering switches for experiments pass through (WEBKIT_*, LIBGL_*, GALLIUM_*).
    env.update({k: v for k, v in os.environ.items() if k.startswith(("WEBKIT_", "LIBGL_", "GALLIUM_"))})
    started = time.monotonic()
    proc = subprocess.Popen([binary], stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, env=env)
    answered_ms = None
    internal_ms = None
    for raw in proc.stderr:
        line = raw.decode(errors="replace")
        if "bootstrap answered" in line:
            answered_ms = (time.monotonic() - started) * 1000
            internal_ms = int(line.split("after")[1].split()[0])
            break
    if answered_ms is None:
        proc.wait()
        raise RuntimeError(f"run {index}: the page never received the bootstrap reply (exit {proc.returncode})")
    time.sleep(1.0)
    pids = [proc.pid] + children(proc.pid)
    per_process = [(p, process_name(p)) + memory_kb(p) for p in pids]
    proc.send_signal(signal.SIGTERM)
    rc = proc.wait(timeout=20)
    return {
        "ms": answered_ms,
        "internal_ms": internal_ms,
        "rss_mb": sum(x[2] for x in per_process) / 1024,
        "pss_mb": sum(x[3] for x in per_process) / 1024,
        "uss_mb": sum(x[4] for x in per_process) / 1024,
        "processes": per_process,
        "exit": rc,
    }


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("binary", nargs="?", default=os.path.join(ROOT, "build", "src", "lib", "velkin"))
    parser.add_argument("--runs", type=int, default=5)
    args = parser.parse_args()
    if not os.access(args.binary, os.X_OK):
        sys.exit(f"no program at {args.binary}: build it first (scripts/run or cmake --build)")

    work = tempfile.mkdtemp(prefix="velkin-bench-")
    xvfb, display = start_xvfb(work)
    try:
        runs = []
        for i in range(args.runs):
            r = one_run(args.binary, display, work, i)
            runs.append(r)
            print(f"run {i + 1}: first bootstrap reply after {r['ms']:.0f} ms "
                  f"(program's own clock {r['internal_ms']} ms), memory 1 s later "
                  f"RSS {r['rss_mb']:.1f} MB, PSS {r['pss_mb']:.1f} MB, USS {r['uss_mb']:.1f} MB, exit {r['exit']}")
        last = runs[-1]
        print("process tree of the last run:")
        for pid, name, rss, pss, uss in last["processes"]:
            print(f"  {pid:>7} {name:<22} RSS {rss / 1024:7.1f} MB  PSS {pss / 1024:7.1f} MB  USS {uss / 1024:7.1f} MB")
        ms = statistics.median(r["ms"] for r in runs)
        rss = statistics.median(r["rss_mb"] for r in runs)
        pss = statistics.median(r["pss_mb"] for r in runs)
        uss = statistics.median(r["uss_mb"] for r in runs)
        print(f"start-up to first bootstrap reply (median of {len(runs)}): {ms:.0f} ms "
              f"(target < {TARGET_MS} ms: {'met' if ms < TARGET_MS else 'MISSED'})")
        print(f"memory of the process tree (median): RSS {rss:.1f} MB, PSS {pss:.1f} MB, USS {uss:.1f} MB "
              f"(target < {TARGET_MB} MB: {'met' if pss < TARGET_MB else 'MISSED'} by PSS, "
              f"{'met' if rss < TARGET_MB else 'MISSED'} by RSS)")
    finally:
        xvfb.terminate()
        xvfb.wait()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
