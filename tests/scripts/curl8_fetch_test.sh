#!/usr/bin/env bash
# scripts/test's fetch of libcurl 8.x and its second run of the HTTP client's
# tests, offline. The real apt-get, pointed through APT_CONFIG at archives on
# 127.0.0.1, meets one that takes connections and never answers, one that
# answers a byte at a time and never finishes, one that answers 404, a
# closed port, no network at all, and sources naming no archive for the
# release: each stops scripts/test before the build within its bound, with
# advice naming VELKIN_SKIP_CURL8 as the last lines. A fake apt-get that
# packs a small libcurl of its own shows what is fetched again after a
# change, and that the second run names the libcurl it loads and refuses
# another. Fake dpkg-query, cmake, ninja and ctest stand in for the rest.
. "$(dirname "${BASH_SOURCE[0]}")/scratch.sh"
listeners=()
trap 'for pid in "${listeners[@]}"; do kill "$pid" 2>/dev/null; done; rm -rf "$work"' EXIT

cp "$src/scripts/test" "$work/root/scripts/"
mkdir -p "$work/root/tools/catalog" "$work/build"
printf 'import sys\nsys.exit(0)\n' >"$work/root/scripts/check-layout"
cp "$work/root/scripts/check-layout" "$work/root/tools/catalog/check.py"

fake() { # fake NAME BODY: a stand-in on the test PATH logging to $CALLS_LOG
  printf '#!/bin/sh\necho "%s $*" >>"$CALLS_LOG"\n%s\n' "$1" "$2" >"$work/bin/$1"
  chmod +x "$work/bin/$1"
}
fake dpkg-query 'for arg; do case "$arg" in -*) ;; *) echo "$arg install ok installed" ;; esac; done'
fake sudo '"$@"'
fake cmake ''
fake ninja ''
fake ctest 'echo "ctest LD_LIBRARY_PATH=$LD_LIBRARY_PATH VELKIN_TEST_CURL_VERSION=$VELKIN_TEST_CURL_VERSION" >>"$CALLS_LOG"
exit "$(cat "'"$work"'/ctest-exit")"'
echo 0 >"$work/ctest-exit"
printf '#!/bin/sh\necho v22.12.0\n' >"$work/bin/node"
printf '#!/bin/sh\nexit 0\n' >"$work/bin/npm"
chmod +x "$work/bin/node" "$work/bin/npm"

codename="$(. /etc/os-release && echo "${VERSION_CODENAME:-}")"
suite="$codename-backports"
packages="$(bash -c ". '$work/root/scripts/deps.sh'; echo \"\${VELKIN_CURL8_PACKAGES[*]}\"")"

# apt in DIR sees only DIR's configuration: its sources list, none of the
# system's parts (a proxy among them).
apt_sources() { # apt_sources DIR LINE...
  local dir="$1"
  shift
  mkdir -p "$dir/parts"
  printf '%s\n' "$@" >"$dir/sources.list"
  printf 'Dir::Etc::Main "/dev/null";\nDir::Etc::Parts "%s";\nDir::Etc::SourceList "%s";\nDir::Etc::SourceParts "%s";\n' \
    "$dir/parts" "$dir/sources.list" "$dir/parts" >"$dir/apt.conf"
}

wrap=()
run_in() { # run_in DIR [NAME=VALUE...]: scripts/test of DIR/root with DIR's apt sources; leaves DIR/out, rc, took
  local dir="$1" start=$SECONDS rc=0
  shift
  : >"$dir/calls.log"
  env -u http_proxy -u https_proxy -u HTTP_PROXY -u HTTPS_PROXY -u all_proxy -u ALL_PROXY -u no_proxy \
    -u VELKIN_SKIP_CURL8 -u CMAKE_BUILD_PARALLEL_LEVEL -u LD_LIBRARY_PATH \
    PATH="$work/bin:/usr/bin:/bin:/usr/sbin:/sbin" APT_CONFIG="$dir/apt.conf" CALLS_LOG="$dir/calls.log" \
    VELKIN_BUILD_DIR="$work/build" "$@" "${wrap[@]}" bash "$dir/root/scripts/test" >"$dir/out" 2>&1 || rc=$?
  echo "$rc" >"$dir/rc"
  echo $((SECONDS - start)) >"$dir/took"
}
run_test() { # run_test [NAME=VALUE...]: run_in the scratch folder; sets rc, took, out
  run_in "$work" "$@"
  rc="$(cat "$work/rc")" took="$(cat "$work/took")" out="$(cat "$work/out")"
}
called() { grep -q "^$1" "$work/calls.log"; }
says() { grep -qF -- "$1" <<<"$2"; }

# A listener on 127.0.0.1: "silent" takes connections and never answers,
# "trickle" answers a byte every two seconds and never ends its headers,
# "404" answers every request with 404, "closed" is a port no one listens on.
cat >"$work/listen.py" <<'PY'
import http.server, socket, sys, threading, time

kind = sys.argv[1]
if kind == "closed":
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    print(s.getsockname()[1], flush=True)
    sys.exit(0)
if kind in ("silent", "trickle"):
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    s.listen(64)
    print(s.getsockname()[1], flush=True)

    def drip(c):
        try:
            for b in b"HTTP/1.1 200 OK\r\nX-Never-Ends: " + b"a" * 10000:
                c.send(bytes([b]))
                time.sleep(2)
        except OSError:
            pass

    held = []
    while True:
        c = s.accept()[0]
        held.append(c)
        if kind == "trickle":
            threading.Thread(target=drip, args=(c,), daemon=True).start()


class NotFound(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        self.send_response(404)
        self.send_header("Content-Length", "0")
        self.end_headers()

    do_HEAD = do_GET

    def log_message(self, *args):
        pass


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), NotFound)
print(server.server_address[1], flush=True)
server.serve_forever()
PY
listen() { # listen KIND DIR: starts a listener, its port in DIR/port
  python3 "$work/listen.py" "$1" >"$2/port" &
  listeners+=($!)
  for _ in $(seq 300); do [ -s "$2/port" ] && break; sleep 0.1; done
}

# No network at all: a network namespace of its own, where even 127.0.0.1
# is unreachable (skipped where none can be made).
netns=()
if unshare -n true 2>/dev/null; then netns=(unshare -n)
elif unshare -rn true 2>/dev/null; then netns=(unshare -rn); fi

# Archives out of reach, each in a clone of its own, all at once. The bounds:
# a silent archive is given up at apt's idle limit (twice 15 s), a trickling
# one at the fetch's own limit (60 s), with slack for a busy machine; the
# others fail long before the idle limit.
cases=() runs=()
while IFS='|' read -r what kind release in_ns bound cause; do
  if [ "$in_ns" = yes ] && [ ${#netns[@]} -eq 0 ]; then
    echo "skipped: $what (no network namespace here)"
    continue
  fi
  dir="$work/case${#cases[@]}"
  mkdir -p "$dir/root"
  cp -r "$work/root/scripts" "$work/root/tools" "$dir/root/"
  listen "$kind" "$dir"
  echo "http://127.0.0.1:$(cat "$dir/port")/debian/" >"$dir/archive"
  apt_sources "$dir" "deb $(cat "$dir/archive") ${release//@/$codename} main"
  wrap=()
  [ "$in_ns" = yes ] && wrap=("${netns[@]}")
  run_in "$dir" &
  runs+=($!)
  cases+=("$what|$release|$bound|$cause")
done <<'TABLE'
an archive that never answers|silent|@|no|90|no answer: apt-get gave up after
an archive that answers a byte at a time|trickle|@|no|100|no answer within 60 s
an archive without the suite (404)|404|@|no|25|404  Not Found
a closed port|closed|@|no|25|Connection refused
no network|closed|@|yes|25|unreachable
no archive named for the release|closed|other-@|no|25|name no archive for
TABLE
wrap=()
wait "${runs[@]}"
for i in "${!cases[@]}"; do
  dir="$work/case$i"
  IFS='|' read -r what release bound cause <<<"${cases[$i]}"
  rc="$(cat "$dir/rc")" took="$(cat "$dir/took")" out="$(cat "$dir/out")"
  archive="$(cat "$dir/archive")"
  echo "$what: scripts/test stopped after $took s"
  tail="$(tail -n 14 <<<"$out")"
  check "$what: scripts/test fails" [ "$rc" -ne 0 ]
  check "$what: within $bound s (took $took s)" [ "$took" -le "$bound" ]
  check "$what: nothing built or run" bash -c "! grep -qE '^(cmake|ninja|ctest)' '$dir/calls.log'"
  check "$what: the last line names VELKIN_SKIP_CURL8" says VELKIN_SKIP_CURL8 "$(tail -n 3 <<<"$out")"
  check "$what: names the packages" says "$packages" "$tail"
  check "$what: names the suite" says "$suite" "$tail"
  check "$what: says why" says "proxy credentials differently" "$tail"
  check "$what: says what failed" says "$cause" "$tail"
  check "$what: apt's log stays out of the output" [ "$(grep -c . <<<"$out")" -le 30 ]
  if [ "$release" = @ ]; then
    check "$what: names the archive" says "$archive" "$tail"
    check "$what: names apt's log" says "$dir/root/.tools/libcurl8-fetch.log" "$tail"
    check "$what: the log holds apt's account" grep -qE "^(Err|E):|no answer within" "$dir/root/.tools/libcurl8-fetch.log"
  fi
  check "$what: nothing unpacked" [ ! -e "$dir/root/.tools/libcurl8" ]
done
check "no apt-get left running" bash -c "! pgrep -f 'apt-get.*${work}/cas[e]' >/dev/null"

# The fake archive: update succeeds, download packs each package asked for,
# the libcurl ones with a small libcurl reporting 8.99.N for the Nth fetch.
mkdir -p "$work/fakeapt"
cat >"$work/fakeapt/apt-get" <<FAKE
#!/bin/bash
[ "\$1" = indextargets ] && exec /usr/bin/apt-get "\$@"
echo "apt-get \$*" >>"$work/calls.log"
while [ \$# -gt 0 ] && [ "\$1" != download ]; do [ "\$1" = update ] && exit 0; shift; done
[ "\$1" = download ] || exit 1
shift
n=\$((\$(cat "$work/fetches" 2>/dev/null || echo 0) + 1))
echo "\$n" >"$work/fetches"
printf 'const char *curl_version(void) { return "libcurl/8.99.%s fake"; }\n' "\$n" >"$work/curl.c"
cc -shared -fPIC -o "$work/libcurl-fake.so" "$work/curl.c" || exit 1
for target; do
  pkg="\${target%%/*}" d="\$(mktemp -d)"
  mkdir -p "\$d/DEBIAN" "\$d/usr/lib/fake"
  printf 'Package: %s\nVersion: 8.99.%s-1~bpo+1\nArchitecture: %s\nMaintainer: Test <test@localhost>\nDescription: test\n' \
    "\$pkg" "\$n" "\$(dpkg --print-architecture)" >"\$d/DEBIAN/control"
  case "\$pkg" in
    libcurl3-gnutls) cp "$work/libcurl-fake.so" "\$d/usr/lib/fake/libcurl-gnutls.so.4" ;;
    libcurl4) cp "$work/libcurl-fake.so" "\$d/usr/lib/fake/libcurl.so.4" ;;
  esac
  dpkg-deb --root-owner-group -b "\$d" "\${pkg}_8.99.\${n}_test.deb" >/dev/null || exit 1
  rm -rf "\$d"
done
FAKE
chmod +x "$work/fakeapt/apt-get"
fetches() { cat "$work/fetches" 2>/dev/null || echo 0; }

apt_sources "$work" "deb http://127.0.0.1:9/debian/ $codename main" "deb http://127.0.0.1:9/debian/ other main"
printf 'VERSION_CODENAME=other\n' >"$work/other-os-release"
lib="$work/root/.tools/libcurl8/root/usr/lib/fake"

# What is fetched again: the note of what was fetched is compared with what
# deps.sh asks for now.
while IFS='|' read -r what change want; do
  eval "$change"
  before="$(fetches)"
  run_test PATH="$work/fakeapt:$work/bin:/usr/bin:/bin:/usr/sbin:/sbin"
  n="$(fetches)"
  now_suite="$(bash -c ". '$work/root/scripts/deps.sh'; . \"\$VELKIN_OS_RELEASE\"; echo \"\$VERSION_CODENAME\"-backports")"
  now_packages="$(bash -c ". '$work/root/scripts/deps.sh'; echo \"\${VELKIN_CURL8_PACKAGES[*]}\"")"
  got=no
  [ "$n" != "$before" ] && got=yes
  check "$what: fetched $want" [ "$got" = "$want" ]
  check "$what: scripts/test passes" [ "$rc" -eq 0 ]
  check "$what: ends ALL TEST SUITES PASSED" [ "$(tail -n 1 <<<"$out")" = "ALL TEST SUITES PASSED" ]
  if [ "$want" = yes ]; then
    check "$what: from the archive apt's configuration names" says "from $now_suite of http://127.0.0.1:9/debian/" "$out"
    check "$what: asks for exactly the packages listed" \
      grep -qxF "download $(for p in $now_packages; do printf '%s/%s ' "$p" "$now_suite"; done | sed 's/ $//')" \
      <(sed -n 's/^apt-get .* \(download .*\)/\1/p' "$work/calls.log")
  else
    check "$what: apt not started" bash -c "! grep -q '^apt-get' '$work/calls.log'"
  fi
  check "$what: the second run names the libcurl it loads" \
    says "libcurl-gnutls.so.4: libcurl/8.99.$n fake ($lib/libcurl-gnutls.so.4)" "$out"
  check "$what: both builds" says "libcurl.so.4: libcurl/8.99.$n fake ($lib/libcurl.so.4)" "$out"
  check "$what: the HTTP tests run on it" \
    grep -qxF "ctest LD_LIBRARY_PATH=$lib VELKIN_TEST_CURL_VERSION=8.99.$n" "$work/calls.log"
done <<TABLE
a fresh clone|rm -rf "$work/root/.tools"|yes
nothing changed|:|no
another list of packages|sed -i 's/^VELKIN_CURL8_PACKAGES=(/&libfake1 /' "$work/root/scripts/deps.sh"|yes
nothing changed since|:|no
another release's backports suite|sed -i "s#^VELKIN_OS_RELEASE=.*#VELKIN_OS_RELEASE=$work/other-os-release#" "$work/root/scripts/deps.sh"|yes
a library gone from .tools|rm "$lib/libcurl.so.4"|yes
a note without the key (an earlier clone)|printf '8.99.%s\nusr/lib/fake\n' "\$(fetches)" >"$work/root/.tools/libcurl8/version"; rm "$work/root/.tools/libcurl8/fetched"|yes
TABLE

# The second run refuses a libcurl other than the one fetched: it would test
# another libcurl under the fetched one's name.
n="$(fetches)"
while IFS='|' read -r what change loads; do
  eval "$change"
  run_test PATH="$work/fakeapt:$work/bin:/usr/bin:/bin:/usr/sbin:/sbin"
  check "$what: scripts/test fails" [ "$rc" -ne 0 ]
  check "$what: says what it loads instead" says "$loads" "$out"
  check "$what: and what it should" says "not the fetched 8.99.$n from $lib" "$out"
  check "$what: the HTTP tests not run on it" bash -c "! grep -q 'VELKIN_TEST_CURL_VERSION=8' '$work/calls.log'"
  check "$what: ends SOME TEST SUITES FAILED" [ "$(tail -n 1 <<<"$out")" = "SOME TEST SUITES FAILED" ]
done <<TABLE
a library reporting another version|printf 'const char *curl_version(void) { return "libcurl/8.99.77 fake"; }\n' >"$work/other.c"; cc -shared -fPIC -o "$lib/libcurl.so.4" "$work/other.c"|libcurl.so.4: loads libcurl 8.99.77 from $lib/libcurl.so.4
no library at all|echo "not a library" >"$lib/libcurl.so.4"|libcurl.so.4: cannot be loaded
TABLE
check "the fetched libcurl kept" [ "$(fetches)" = "$n" ]

# VELKIN_SKIP_CURL8=1: every other test runs, nothing is fetched, and the
# last line says the second run was skipped, whatever else passed.
rm -rf "$work/root/.tools"
while IFS='|' read -r what ctest_exit want_rc want_before; do
  echo "$ctest_exit" >"$work/ctest-exit"
  run_test PATH="$work/fakeapt:$work/bin:/usr/bin:/bin:/usr/sbin:/sbin" VELKIN_SKIP_CURL8=1
  check "$what: exit status $want_rc" [ "$rc" -eq "$want_rc" ]
  check "$what: the last line says the second run was skipped" \
    grep -qE "^SKIPPED: .*second run.*VELKIN_SKIP_CURL8=1" <<<"$(tail -n 1 <<<"$out")"
  check "$what: then $want_before" [ "$(tail -n 2 <<<"$out" | head -n 1)" = "$want_before" ]
  check "$what: built" called ninja
  check "$what: the native tests ran once, all of them" [ "$(grep -c '^ctest --output-on-failure' "$work/calls.log")" = 1 ]
  check "$what: no second run" bash -c "! grep -q -- '-R ^Http' '$work/calls.log'"
  check "$what: nothing fetched" bash -c "! grep -q '^apt-get' '$work/calls.log' && [ ! -e '$work/root/.tools/libcurl8' ]"
done <<'TABLE'
skipped, all else passed|0|0|ALL OTHER TEST SUITES PASSED
skipped, a suite failed|8|1|SOME TEST SUITES FAILED
TABLE
echo 0 >"$work/ctest-exit"

# Any other value is refused before the set-up starts.
run_test VELKIN_SKIP_CURL8=yes
check "VELKIN_SKIP_CURL8=yes: refused" [ "$rc" -ne 0 ]
check "VELKIN_SKIP_CURL8=yes: says so" says "VELKIN_SKIP_CURL8 is 1" "$out"
check "VELKIN_SKIP_CURL8=yes: nothing done" [ ! -s "$work/calls.log" ]

finish
