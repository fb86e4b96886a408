#!/usr/bin/env bash
# Starts the desktop program under a private Xvfb display in a scratch home,
# waits until its page has received the "bootstrap" reply, and then either
# lets it quit by itself (smoke test) or takes a screenshot and stops it with
# SIGTERM. Both ways the program must exit with code 0.
#
#   window_run.sh VELKIN-BINARY                 smoke test
#   window_run.sh VELKIN-BINARY --keep DIR      smoke test, then a start after setup
#                                               whose screenshot (DIR/window-dashboard.png)
#                                               must show the dashboard
#   window_run.sh VELKIN-BINARY --shot OUT.png  screenshot of the whole screen
set -euo pipefail

bin="$1"; shift
shot=""
keep=""
if [ "${1:-}" = "--shot" ]; then shot="$2"; fi
if [ "${1:-}" = "--keep" ]; then keep="$2"; fi
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"

work="$(mktemp -d)"
xvfb_pid=""
app_pid=""
# The X server and the program end with this script however it ends: a failure, a
# signal (the trap below), or the script killed outright (each is started with a
# parent-death signal). The program runs in a process group of its own, so the web
# view's processes go with it.
running() {
  local state
  state="$(cut -d' ' -f3 "/proc/$1/stat" 2>/dev/null)" && [ "$state" != Z ]
}
end_process() {
  local pid="$1"
  kill -TERM "$pid" 2>/dev/null || true
  for _ in $(seq 1 100); do running "$pid" || break; sleep 0.1; done
  kill -KILL -- "-$pid" "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
}
cleanup() {
  trap '' TERM INT HUP
  if [ -n "$app_pid" ]; then end_process "$app_pid"; fi
  if [ -n "$xvfb_pid" ]; then end_process "$xvfb_pid"; fi
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 143' TERM
trap 'exit 130' INT
trap 'exit 129' HUP

# A free display number: the first without a lock file. Another test may try the
# same number at the same moment; the server's lock file decides: the display is
# ours once the lock names our server, and a server that lost ends, and the next
# number is tried.
display=90
while :; do
  while [ -e "/tmp/.X${display}-lock" ] || [ -e "/tmp/.X11-unix/X${display}" ]; do display=$((display + 1)); done
  # -noreset: the server does not start over when one program has left and before the next connects.
  setpriv --pdeathsig KILL -- Xvfb ":$display" -screen 0 1920x1080x24 -noreset -nolisten tcp >"$work/xvfb.log" 2>&1 &
  xvfb_pid=$!
  ours=""
  for _ in $(seq 1 600); do
    if [ "$(tr -d ' \n' 2>/dev/null <"/tmp/.X${display}-lock")" = "$xvfb_pid" ] &&
      [ -e "/tmp/.X11-unix/X${display}" ]; then
      ours=1
      break
    fi
    running "$xvfb_pid" || break
    sleep 0.1
  done
  [ -n "$ours" ] && break
  end_process "$xvfb_pid"
  xvfb_pid=""
  if [ "$display" -ge 190 ]; then
    echo "FAIL: no X display could be started" >&2
    cat "$work/xvfb.log" >&2
    exit 1
  fi
  display=$((display + 1))
done

mkdir -p "$work/home"
# The program's bare environment; a later HOME= in the same env call replaces this one.
app_env=(env -i PATH="$PATH" HOME="$work/home" TMPDIR="$work" DISPLAY=":$display" GDK_BACKEND=x11
  NO_AT_BRIDGE=1 GSETTINGS_BACKEND=memory LANG=C.UTF-8 VELKIN_TRACE_BOOTSTRAP=1
  TAURI_UPDATE_BASE_URL=http://127.0.0.1:9)
run_env=("${app_env[@]}")
if [ -z "$shot" ]; then run_env+=(VELKIN_EXIT_AFTER_BOOTSTRAP=1); fi

# wait_for_line TEXT: whether the program's log holds TEXT within 60 s, before it ends.
wait_for_line() {
  for _ in $(seq 1 600); do
    grep -q "$1" "$work/err.log" 2>/dev/null && return 0
    kill -0 "$app_pid" 2>/dev/null || return 1
    sleep 0.1
  done
  return 1
}

# expect_exit_0 [WHEN]: waits for the program, which must end with code 0.
expect_exit_0() {
  local rc
  set +e
  wait "$app_pid"
  rc=$?
  set -e
  app_pid=""
  if [ "$rc" -ne 0 ]; then
    echo "FAIL: the program exited with code $rc${1:+ $1}" >&2
    cat "$work/err.log" >&2
    exit 1
  fi
}

setsid setpriv --pdeathsig KILL -- "${run_env[@]}" "$bin" >"$work/out.log" 2>"$work/err.log" &
app_pid=$!

if ! wait_for_line "bootstrap answered"; then
  echo "FAIL: the page never received the bootstrap reply" >&2
  cat "$work/err.log" >&2
  exit 1
fi
grep "bootstrap answered" "$work/err.log"

if [ -n "$shot" ]; then
  sleep "${VELKIN_SHOT_DELAY:-2}"
  xwd -root -silent -display ":$display" | xwdtopnm 2>/dev/null | pnmtopng >"$shot"
  echo "screenshot: $shot"
  kill -TERM "$app_pid"
fi

expect_exit_0
# The log service went to the log folder in the cache folder, and a first start (no
# state file: defaults) turned launch at login on.
if [ ! -f "$work/home/.cache/com.velkin.desktop/logs/velkin.log" ]; then
  echo "FAIL: no log file in the log folder" >&2
  exit 1
fi
if [ ! -f "$work/home/.config/autostart/com.velkin.desktop.desktop" ]; then
  echo "FAIL: launch at login was not enabled on the first start" >&2
  exit 1
fi

if [ -z "$shot" ]; then
  # Fatal start-up errors end the process with code 101 and one line on
  # standard error: no display, and a log service that cannot be set up.
  expect_fatal() {
    local what="$1" pattern="$2"; shift 2
    set +e
    "$@" >/dev/null 2>"$work/fatal.log"
    local code=$?
    set -e
    if [ "$code" -ne 101 ] || ! grep -q "$pattern" "$work/fatal.log"; then
      echo "FAIL: $what: exit code $code" >&2
      cat "$work/fatal.log" >&2
      exit 1
    fi
  }
  expect_fatal "no display" "cannot open the display" \
    env -i PATH="$PATH" HOME="$work/home" TMPDIR="$work" "$bin"
  touch "$work/not-a-folder"
  expect_fatal "log folder not creatable" "set-up failed" \
    "${run_env[@]}" XDG_CACHE_HOME="$work/not-a-folder" "$bin"
fi
if [ -n "$keep" ]; then
  # After setup: a saved, valid OBS folder in the Windows layout. The window
  # opens on the dashboard of the app shell.
  home2="$work/setup-home"
  obs="$work/obs/obs-studio"
  mkdir -p "$home2/.local/share/com.velkin.desktop" "$obs/bin/64bit" "$obs/obs-plugins/64bit" "$obs/data/obs-plugins"
  : >"$obs/bin/64bit/obs64.exe"
  printf '{"settings":{"obsPath":"%s","setupCompleted":true,"theme":"dark","launchOnStartup":false}}\n' "$obs" \
    >"$home2/.local/share/com.velkin.desktop/state.json"
  : >"$work/err.log"
  setsid setpriv --pdeathsig KILL -- "${app_env[@]}" HOME="$home2" "$bin" >"$work/out.log" 2>"$work/err.log" &
  app_pid=$!
  if ! wait_for_line "phase first-screen-painted"; then
    echo "FAIL: after setup, the page never painted its first screen" >&2
    cat "$work/err.log" >&2
    exit 1
  fi
  # The first screen is painted; give the web view a moment to put it on the display.
  mkdir -p "$keep"
  ok=""
  for _ in $(seq 1 20); do
    sleep 0.5
    xwd -root -silent -display ":$display" | xwdtopnm 2>/dev/null >"$work/window.ppm"
    if python3 "$here/dashboard_shot_check.py" "$work/window.ppm" 1440 960; then ok=1; break; fi
  done
  pnmtopng <"$work/window.ppm" >"$keep/window-dashboard.png"
  echo "screenshot: $keep/window-dashboard.png"
  if [ -z "$ok" ]; then
    echo "FAIL: the window after setup does not show the dashboard" >&2
    cat "$work/err.log" >&2
    exit 1
  fi
  kill -TERM "$app_pid"
  expect_exit_0 "after the dashboard screenshot"
fi
echo "window smoke test passed"
