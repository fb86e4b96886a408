#!/usr/bin/env python3
"""The install and uninstall through the command line, process start included.

An update install of FILES files (TOTAL-MB in all) over a module folder that
already holds half of them, by `velkin-invoke --install-folder ID DIR
--overwrite`, against `cp -r` of the same package followed by `sync -f` of
its copy; then `uninstall_plugin` of a plain install of the same package
against `rm -r` + `sync -f` of a `cp -r` copy of the same files. `rm -r` +
`sync -f` of the files a plain install (in a second profile) placed is
printed beside it: files that lie apart on the disk take longer to delete,
with rm too, so it tells the install's placing from the uninstall's own work.
Each set runs alternately, the order rotated every round; the figures are
medians.
Targets: the install at least 0.9x the anchor's speed; the uninstall at most
1.15x the time of rm -r + sync -f of the cp copy.

  bench/install/cli.py build/tools/velkin-invoke [--files N] [--mb N] [--runs N]
"""

import argparse
import json
import os
import random
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

PLUGIN = "move-transition"
FOLDERS = 40


def timed(fn):
    t0 = time.perf_counter()
    fn()
    return time.perf_counter() - t0


def check(cmd, env=None):
    subprocess.run(cmd, check=True, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def write_package(pkg, pristine, files, total_mb):
    size = total_mb * 1024 * 1024 // files
    per_folder = max(1, -(-files // FOLDERS))
    rng = random.Random(42)
    # Files come folder by folder, as extraction lists a real package.
    for i in range(files):
        rel = os.path.join(PLUGIN, "data", "d%d" % (i // per_folder), "f%d.bin" % i)
        for base, n in ((pkg, size), (pristine, size // 2 if i % 2 == 0 else 0)):
            if not n:
                continue
            path = os.path.join(base, rel)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "wb") as f:
                f.write(rng.randbytes(n))
    os.makedirs(pristine, exist_ok=True)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("invoke")
    ap.add_argument("--files", type=int, default=2000)
    ap.add_argument("--mb", type=int, default=200)
    ap.add_argument("--runs", type=int, default=5)
    args = ap.parse_args()
    invoke = os.path.abspath(args.invoke)
    runs = max(5, args.runs)

    root = tempfile.mkdtemp(prefix="velkin-bench-cli-")
    try:
        def profile(name):
            """A home with its own state and OBS folder: its environment, data folder and plugin folder."""
            env = dict(os.environ, HOME=os.path.join(root, name, "home"))
            for v in ("XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "APPDATA"):
                env.pop(v, None)
            obs = os.path.join(root, name, "obs")
            os.makedirs(os.path.join(obs, "bin", "64bit"))
            open(os.path.join(obs, "bin", "64bit", "obs64.exe"), "wb").close()
            open(os.path.join(obs, "portable_mode.txt"), "wb").close()
            check([invoke, "save_obs_path", json.dumps({"path": obs})], env)
            data = os.path.join(root, name, "home", ".local", "share", "com.velkin.desktop")
            state = os.path.join(data, "state.json")
            shutil.copy(state, state + ".clean")
            return env, data, os.path.join(obs, "data", "plugins")

        (env, data, target), (env2, data2, target2) = profile("one"), profile("two")
        pkg, pristine, copy = (os.path.join(root, n) for n in ("package", "pristine", "cp-copy"))
        write_package(pkg, pristine, args.files, args.mb)

        def reset(with_pristine):
            shutil.rmtree(copy, ignore_errors=True)
            for d, t in ((data, target), (data2, target2)):
                shutil.rmtree(t, ignore_errors=True)
                shutil.rmtree(os.path.join(d, "install-backups"), ignore_errors=True)
                shutil.copy(os.path.join(d, "state.json.clean"), os.path.join(d, "state.json"))
            if with_pristine:
                shutil.copytree(pristine, target)
            else:
                os.makedirs(target)
                os.makedirs(target2)
            os.sync()

        def install(e=env):
            check([invoke, "--install-folder", PLUGIN, pkg, "--overwrite"], e)

        def anchor():
            check(["sh", "-c", 'cp -r "$0" "$1" && sync -f "$1"', pkg, copy])

        def remove(folder):
            check(["sh", "-c", 'rm -r "$0" && sync -f "$1"', folder, root])

        def uninstall():
            check([invoke, "uninstall_plugin", json.dumps({"pluginId": PLUGIN})], env)

        times = {"cp": [], "install": [], "rm-installed": [], "rm-copy": [], "uninstall": []}
        for r in range(runs):
            reset(True)
            pair = [("cp", anchor), ("install", install)]
            for name, fn in pair if r % 2 == 0 else pair[::-1]:
                times[name].append(timed(fn))

            # The uninstall of a plain install, on disk by then.
            reset(False)
            install()
            install(env2)
            check(["cp", "-r", pkg, copy])
            os.sync()
            trio = [("rm-installed", lambda: remove(os.path.join(target2, PLUGIN))),
                    ("rm-copy", lambda: remove(copy)), ("uninstall", uninstall)]
            for name, fn in trio[r % 3:] + trio[:r % 3]:
                times[name].append(timed(fn))

        m = {k: statistics.median(v) for k, v in times.items()}
        print("command-line install: %d files, %d MB (half overwritten), median of %d alternating rounds"
              % (args.files, args.mb, runs))
        print("  cp -r + sync -f                %8.1f ms" % (m["cp"] * 1000))
        print("  velkin-invoke --install-folder %8.1f ms" % (m["install"] * 1000))
        print("  speed ratio                    %8.2fx of cp -r + sync -f (target >= 0.90)" % (m["cp"] / m["install"]))
        print("command-line uninstall of a plain install of the same files")
        print("  rm -r + sync -f, cp -r copy    %8.1f ms" % (m["rm-copy"] * 1000))
        print("  rm -r + sync -f, installed     %8.1f ms" % (m["rm-installed"] * 1000))
        print("  velkin-invoke uninstall_plugin %8.1f ms" % (m["uninstall"] * 1000))
        print("  time ratio                     %8.2fx of rm -r + sync -f of the cp copy (target <= 1.15); %.2fx of the installed copy"
              % (m["uninstall"] / m["rm-copy"], m["uninstall"] / m["rm-installed"]))
        print("side by side: install %.2fx (>= 0.90), uninstall %.2fx (<= 1.15)"
              % (m["cp"] / m["install"], m["uninstall"] / m["rm-copy"]))
    finally:
        shutil.rmtree(root, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
