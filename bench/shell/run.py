#!/usr/bin/env python3
"""Start-up time, start-up paint and memory of the desktop program, against a bare web view.

    bench/shell/run.py [VELKIN-BINARY] [--runs N] [--theme dark|light|system] [--frames DIR] [--proxy URL]

Each run starts the program under a private Xvfb display in a scratch home
whose stored theme is --theme, with TAURI_UPDATE_BASE_URL on a loopback
server that answers at once. With VELKIN_TRACE_BOOTSTRAP set the program
prints its start-up phases on standard error; the run prints how long each
took, from process start to the first full screen (the first frame after the
loading screen has gone). Meanwhile it samples the window's colour every few
milliseconds and lists the colours shown before the first full screen, so a
light flash before a dark page shows up as a light colour in that list
(--frames DIR also saves screenshots of the start for viewing). One second
after the first full screen it sums the memory of the whole process tree: the
program and its WebKit processes. Resident memory (RSS) counts shared pages
once per process; proportional memory (PSS) splits them, so it is the fairer
total; unique memory (USS) is what the processes hold privately (what ending
them would free).

PSS depends on what else runs (library pages shared with other web views
count less), so each run also starts the anchor, bench_shell_bare_window (a
bare GTK + WebKitGTK window with the program's own environment and web view
settings, showing a tiny page), alternately with the program, and measures
both trees' footprint: the distinct physical pages they map, from
/proc/PID/pagemap (bench_shell_footprint; needs root), which does not depend
on sharing. It prints the medians and the median of the per-run ratios.
--proxy URL sends the program's requests (its start-up update check) through
that proxy, as http_proxy and https_proxy: with an https:// one, the footprint
includes the TLS library requests through such a proxy load.
Targets: start-up under 1 s (the first full screen under 0.35 s on a quiet
machine), footprint at most 1.2x the bare window's.
"""

import argparse
import json
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import threading
import time

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "tests", "shell"))
from x11 import X  # noqa: E402  (the window tests' libX11 wrapper)
from update_service import start_update_service  # noqa: E402
from xvfb import start_xvfb  # noqa: E402

TARGET_MS = 1000
TARGET_QUIET_MS = 350
TARGET_MB = 150
TARGET_FOOTPRINT_RATIO = 1.2

# The program's start-up phases, in order, and what the time up to each is spent on.
PHASES = [
    ("main", "process start and library loading"),
    ("gtk-ready", "configuration, GTK and the single-instance claim"),
    ("view-created", "web view made, page asked for (the web process starts)"),
    ("window-created", "the window around the view, shown"),
    ("setup-done", "log service, launch at login, tray"),
    ("page-requested", "web process start, until it asks for index.html"),
    ("bootstrap-called", "the page's bridge asks for the prepared snapshot"),
    ("bootstrap-sent", "the snapshot, made meanwhile on its own thread, is sent"),
    ("script-requested", "the page asks for its script"),
    ("bootstrap-answered", "page scripts load and run until they take the snapshot"),
    ("loading-screen-painted", "(the loading screen's first frame, when one shows)"),
    ("first-screen-painted", "the first full screen's style, layout and paint (the update check was made meanwhile)"),
]

def sample_colours(screen, stop, samples, started):
    """Colours at two corners of the window, clear of the loading card (no window manager: it sits at 0,0)."""
    while not stop.is_set():
        now = (time.monotonic() - started) * 1000
        samples.append((now, screen.pixel(1400, 920), screen.pixel(40, 40)))
        time.sleep(0.005)


def colour_runs(samples, until_ms):
    """The distinct colours shown before `until_ms`, in order, with when each first showed."""
    runs = []
    for ms, centre, corner in samples:
        if ms > until_ms:
            break
        key = (centre, corner)
        if not runs or runs[-1][1] != key:
            runs.append((ms, key))
    return runs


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


def footprint_mb(tool, pids):
    """Distinct physical pages mapped by `pids`, in MB (None when they cannot be read)."""
    if not tool:
        return None
    out = subprocess.run([tool, *map(str, pids)], capture_output=True, text=True)
    if out.returncode != 0 or not out.stdout.startswith("footprint "):
        return None
    _, pages, size = out.stdout.split()
    return int(pages) * int(size) / (1024 * 1024)


def tree_memory(pid, tool):
    pids = [pid] + children(pid)
    per_process = [(p, process_name(p)) + memory_kb(p) for p in pids]
    return {
        "rss_mb": sum(x[2] for x in per_process) / 1024,
        "pss_mb": sum(x[3] for x in per_process) / 1024,
        "uss_mb": sum(x[4] for x in per_process) / 1024,
        "footprint_mb": footprint_mb(tool, pids),
        "processes": per_process,
    }


def bench_env(home, work, display):
    env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": home, "TMPDIR": work, "DISPLAY": display,
           "GDK_BACKEND": "x11", "NO_AT_BRIDGE": "1", "LANG": "C.UTF-8"}
    # Rendering switches for experiments pass through (WEBKIT_*, LIBGL_*, GALLIUM_*, GDK_*).
    env.update({k: v for k, v in os.environ.items() if k.startswith(("WEBKIT_", "LIBGL_", "GALLIUM_", "GDK_"))})
    return env


def bare_run(binary, display, work, index, tool):
    """The anchor: the bare window's first paint and, one second later, its memory."""
    home = os.path.join(work, f"bare{index}")
    os.makedirs(home)
    started = time.monotonic()
    proc = subprocess.Popen([binary], stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                            env=bench_env(home, work, display))
    painted = None
    for raw in proc.stderr:
        line = raw.decode(errors="replace")
        if line.startswith("bare: phase first-paint at "):
            painted = float(line.split()[4]) - started * 1000
            break
    if painted is None:
        proc.wait()
        raise RuntimeError(f"bare run {index}: no first paint (exit {proc.returncode})")
    time.sleep(1.0)
    memory = tree_memory(proc.pid, tool)
    proc.send_signal(signal.SIGTERM)
    proc.wait(timeout=20)
    return {"ms": painted, **memory}


def process_name(pid):
    try:
        with open(f"/proc/{pid}/comm") as f:
            return f.read().strip()
    except OSError:
        return "?"


def one_run(binary, invoke, display, work, index, update_url, theme, frames_dir, tool, proxy=None):
    home = os.path.join(work, f"home{index}")
    os.makedirs(home)
    env = bench_env(home, work, display)
    env.update({"VELKIN_TRACE_BOOTSTRAP": "1", "TAURI_UPDATE_BASE_URL": update_url})
    if proxy:
        env.update({"http_proxy": proxy, "https_proxy": proxy})
    if theme != "dark" and invoke:
        settings = json.dumps({"settings": {"theme": theme, "launchOnStartup": False}})
        subprocess.run([invoke, "save_app_settings", settings], env=env, capture_output=True, check=True)

    screen = X(display)
    samples, stop = [], threading.Event()
    started = time.monotonic()
    sampler = threading.Thread(target=sample_colours, args=(screen, stop, samples, started), daemon=True)
    sampler.start()
    shots = []
    proc = subprocess.Popen([binary], stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, env=env)
    phases = {}
    for raw in proc.stderr:
        line = raw.decode(errors="replace")
        if line.startswith("velkin: phase "):
            name, at = line.split()[2], float(line.split()[4])
            phases[name] = at - started * 1000
            if frames_dir and name in ("window-created", "page-requested", "bootstrap-answered"):
                shots.append(save_frame(display, frames_dir, f"run{index}-{name}"))
            if name == "first-screen-painted":
                break
    stop.set()
    sampler.join()
    if "first-screen-painted" not in phases:
        proc.wait()
        raise RuntimeError(f"run {index}: no first full screen (exit {proc.returncode}); phases {phases}")
    if frames_dir:
        shots.append(save_frame(display, frames_dir, f"run{index}-first-screen"))
    time.sleep(1.0)
    memory = tree_memory(proc.pid, tool)
    proc.send_signal(signal.SIGTERM)
    rc = proc.wait(timeout=20)
    return {
        "phases": phases,
        "ms": phases["first-screen-painted"],
        "colours": colour_runs(samples, phases["first-screen-painted"]),
        **memory,
        "exit": rc,
    }


def save_frame(display, folder, name):
    path = os.path.join(folder, name + ".png")
    xwd = subprocess.run(["xwd", "-root", "-silent", "-display", display], capture_output=True)
    pnm = subprocess.run(["xwdtopnm"], input=xwd.stdout, capture_output=True)
    with open(path, "wb") as f:
        f.write(subprocess.run(["pnmtopng"], input=pnm.stdout, capture_output=True).stdout)
    return path


def print_phases(phases, indent="  "):
    before = 0.0
    for name, what in PHASES:
        if name not in phases:
            continue
        at = phases[name]
        step = "" if name == "loading-screen-painted" else f"+{at - before:6.0f} ms"
        print(f"{indent}{name:<24} at {at:6.0f} ms {step:>11}  {what}")
        if name != "loading-screen-painted":
            before = max(before, at)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("binary", nargs="?", default=os.path.join(ROOT, "build", "src", "desktop", "velkin"))
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--theme", default="dark", choices=["dark", "light", "system"])
    parser.add_argument("--frames", help="save screenshots of each start into this folder")
    parser.add_argument("--proxy", help="the proxy the program's requests go through (http_proxy and https_proxy)")
    args = parser.parse_args()
    if not os.access(args.binary, os.X_OK):
        sys.exit(f"no program at {args.binary}: build it first (scripts/run or cmake --build)")
    build = os.path.dirname(os.path.dirname(os.path.dirname(args.binary)))
    invoke = os.path.join(build, "tools", "velkin-invoke")
    bare = os.path.join(build, "bench", "bench_shell_bare_window")
    tool = os.path.join(build, "bench", "bench_shell_footprint")
    if args.theme != "dark" and not os.access(invoke, os.X_OK):
        sys.exit(f"--theme needs {invoke}")
    if not os.access(bare, os.X_OK) or not os.access(tool, os.X_OK):
        sys.exit(f"no anchor at {bare} or no page counter at {tool}: build the benchmarks first")
    if os.geteuid() != 0:
        print("not root: the footprints (physical pages) cannot be read; PSS and paint times only")
        tool = None
    if args.frames:
        os.makedirs(args.frames, exist_ok=True)

    work = tempfile.mkdtemp(prefix="velkin-bench-")
    xvfb, display = start_xvfb(80, extra=("-br",), stderr=open(os.path.join(work, "xvfb.log"), "w"))
    server, update_url = start_update_service()
    try:
        runs, bares = [], []
        for i in range(args.runs):
            # Alternated, and which goes first alternates too, so drift in the machine's load hits both.
            order = ["program", "bare"] if i % 2 == 0 else ["bare", "program"]
            for which in order:
                if which == "program":
                    runs.append(one_run(args.binary, invoke, display, work, i, update_url, args.theme, args.frames,
                                        tool, args.proxy))
                else:
                    bares.append(bare_run(bare, display, work, i, tool))
            r, b = runs[-1], bares[-1]
            print(f"run {i + 1}: first full screen after {r['ms']:.0f} ms, memory 1 s later "
                  f"RSS {r['rss_mb']:.1f} MB, PSS {r['pss_mb']:.1f} MB, USS {r['uss_mb']:.1f} MB, "
                  f"footprint {fmt_mb(r['footprint_mb'])}, exit {r['exit']}")
            print_phases(r["phases"])
            shown = ", ".join(f"{centre}/{corner} at {ms:.0f} ms" for ms, (centre, corner) in r["colours"])
            print(f"  colours before the first full screen (window corners): {shown}")
            print(f"  bare window: first paint after {b['ms']:.0f} ms, PSS {b['pss_mb']:.1f} MB, "
                  f"footprint {fmt_mb(b['footprint_mb'])}")
        for label, run in (("program", runs[-1]), ("bare window", bares[-1])):
            print(f"process tree of the last run ({label}):")
            for pid, name, rss, pss, uss in run["processes"]:
                print(f"  {pid:>7} {name:<22} RSS {rss / 1024:7.1f} MB  PSS {pss / 1024:7.1f} MB  "
                      f"USS {uss / 1024:7.1f} MB")
        print(f"phases (median of {len(runs)} runs):")
        print_phases({name: statistics.median(r["phases"][name] for r in runs)
                      for name, _ in PHASES if all(name in r["phases"] for r in runs)})
        ms = statistics.median(r["ms"] for r in runs)
        rss = statistics.median(r["rss_mb"] for r in runs)
        pss = statistics.median(r["pss_mb"] for r in runs)
        uss = statistics.median(r["uss_mb"] for r in runs)
        print(f"start-up to the first full screen (median of {len(runs)}): {ms:.0f} ms "
              f"(target < {TARGET_MS} ms: {'met' if ms < TARGET_MS else 'MISSED'}; "
              f"< {TARGET_QUIET_MS} ms on a quiet machine: {'met' if ms < TARGET_QUIET_MS else 'MISSED'})")
        print(f"memory of the process tree (median): RSS {rss:.1f} MB, PSS {pss:.1f} MB, USS {uss:.1f} MB "
              f"(target < {TARGET_MB} MB: {'met' if pss < TARGET_MB else 'MISSED'} by PSS, "
              f"{'met' if rss < TARGET_MB else 'MISSED'} by RSS)")
        print(f"against the bare window (medians of {len(runs)} alternating runs; ratio = median of per-run ratios):")
        print_against("first paint", "ms", runs, bares, "ms")
        print_against("PSS", "pss_mb", runs, bares, "MB")
        if tool:
            ratio = print_against("footprint", "footprint_mb", runs, bares, "MB")
            if ratio is not None:
                print(f"  footprint target <= {TARGET_FOOTPRINT_RATIO}x the bare window's: "
                      f"{'met' if ratio <= TARGET_FOOTPRINT_RATIO else 'MISSED'}")
    finally:
        server.shutdown()
        xvfb.terminate()
        xvfb.wait()
        shutil.rmtree(work, ignore_errors=True)


def fmt_mb(value):
    return "n/a" if value is None else f"{value:.1f} MB"


def print_against(label, key, runs, bares, unit):
    """Prints the program's and the bare window's medians of `key` and the median ratio; returns the ratio."""
    pairs = [(r[key], b[key]) for r, b in zip(runs, bares) if r[key] is not None and b[key]]
    if not pairs:
        print(f"  {label}: not measured")
        return None
    ratio = statistics.median(p / a for p, a in pairs)
    program = statistics.median(p for p, _ in pairs)
    anchor = statistics.median(a for _, a in pairs)
    print(f"  {label:<12} program {program:7.1f} {unit}, bare window {anchor:7.1f} {unit}, ratio {ratio:.2f}x")
    return ratio


if __name__ == "__main__":
    main()
