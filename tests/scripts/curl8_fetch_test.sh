#!/usr/bin/env bash
# scripts/test's fetch of libcurl 8.x and its second run of the HTTP client's
# tests, offline. The real apt-get, pointed through APT_CONFIG at archives on
# 127.0.0.1, meets one that takes connections and never answers, one that
# answers 404, a closed port and no network at all: each stops scripts/test
# before the build within its bound, with advice naming VELKIN_SKIP_CURL8 as
# the last lines. A fake apt-get that packs a small libcurl of its own shows
# what is fetched again after a change, and that the second run names the
# libcurl it loads and refuses another. Fake dpkg-query, cmake, ninja and
# ctest stand in for the rest.
. "$(dirname "${BASH_SOURCE[0]}")/scratch.sh"
listener=
trap '[ -z "$listener" ] || kill "$listener" 2>/dev/null; rm -rf "$work"' EXIT

cp "$src/scripts/test" "$work/root/scripts/"
mkdir -p "$work/root/tools/catalog" "$work/build" "$work/apt/parts" "$work/apt/lists/partial" "$work/apt/cache"
printf 'import sys\nsys.exit(0)\n' >"$work/root/scripts/check-layout"
cp "$work/root/scripts/check-layout" "$work/root/tools/catalog/check.py"

fake() { # fake NAME BODY: a logging stand-in on the test PATH
  printf '#!/bin/sh\necho "%s $*" >>"%s/calls.log"\n%s\n' "$1" "$work" "$2" >"$work/bin/$1"
  chmod +x "$work/bin/$1"
}
fake dpkg-query 'for arg; do case "$arg" in -*) ;; *) echo "$arg install ok installed" ;; esac; done'
fake sudo '"$@"'
fake cmake ''
fake ninja ''
fake ctest 'echo "ctest LD_LIBRARY_PATH=$LD_LIBRARY_PATH VELKIN_TEST_CURL_VERSION=$VELKIN_TEST_CURL_VERSION" >>"'"$work"'/calls.log"
exit "$(cat "'"$work"'/ctest-exit")"'
echo 0 >"$work/ctest-exit"
printf '#!/bin/sh\necho v22.12.0\n' >"$work/bin/node"
printf '#!/bin/sh\nexit 0\n' >"$work/bin/npm"
chmod +x "$work/bin/node" "$work/bin/npm"

codename="$(. /etc/os-release && echo "${VERSION_CODENAME:-}")"
suite="$codename-backports"
packages="$(bash -c ". '$work/root/scripts/deps.sh'; echo \"\${VELKIN_CURL8_PACKAGES[*]}\"")"

# apt sees only this configuration: the test's sources list, no parts of the
# system's (a proxy of its own among them).
sources() { # sources LINE...: the sources list apt reads
  printf '%s\n' "$@" >"$work/apt/sources.list"
}
cat >"$work/apt/apt.conf" <<CONF
Dir::Etc::Main "/dev/null";
Dir::Etc::Parts "$work/apt/parts";
Dir::Etc::SourceList "$work/apt/sources.list";
Dir::Etc::SourceParts "$work/apt/parts";
Dir::State::Lists "$work/apt/lists";
Dir::Cache "$work/apt/cache";
CONF

wrap=()
run_test() { # run_test [NAME=VALUE...]: scripts/test in the scratch clone; sets rc, took, out
  : >"$work/calls.log"
  local start=$SECONDS
  rc=0
  env -u http_proxy -u https_proxy -u HTTP_PROXY -u HTTPS_PROXY -u all_proxy -u ALL_PROXY -u no_proxy \
    -u VELKIN_SKIP_CURL8 -u CMAKE_BUILD_PARALLEL_LEVEL -u LD_LIBRARY_PATH \
    PATH="$work/bin:/usr/bin:/bin:/usr/sbin:/sbin" APT_CONFIG="$work/apt/apt.conf" VELKIN_BUILD_DIR="$work/build" "$@" \
    "${wrap[@]}" bash "$work/root/scripts/test" >"$work/out" 2>&1 || rc=$?
  took=$((SECONDS - start))
  out="$(cat "$work/out")"
}
called() { grep -q "^$1" "$work/calls.log"; }
says() { grep -qF -- "$1" <<<"$2"; }

# A listener on 127.0.0.1: "silent" takes connections and never answers,
# "404" answers every request with 404, "closed" is a port no one listens on.
listen() { # listen KIND: sets port (and listener, its process)
  listener=
  : >"$work/port"
  case "$1" in
    closed)
      port="$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')"
      return
      ;;
  esac
  python3 - "$1" >"$work/port" <<'PY' &
import http.server, socket, sys
if sys.argv[1] == "silent":
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    s.listen(64)
    print(s.getsockname()[1], flush=True)
    held = []
    while True:
        held.append(s.accept()[0])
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
  listener=$!
  for _ in $(seq 300); do [ -s "$work/port" ] && break; sleep 0.1; done
  port="$(cat "$work/port")"
}

# No network at all: a network namespace of its own, where even 127.0.0.1
# is unreachable (skipped where none can be made).
netns=()
if unshare -n true 2>/dev/null; then netns=(unshare -n)
elif unshare -rn true 2>/dev/null; then netns=(unshare -rn); fi

# Archives out of reach. The bound: a silent archive is given up within the
# fetch's limit (60 s) and some slack for a busy machine; the others fail
# long before apt's 15 s idle limit.
while IFS='|' read -r what kind release in_ns bound cause; do
  if [ "$in_ns" = yes ] && [ ${#netns[@]} -eq 0 ]; then
    echo "skipped: $what (no network namespace here)"
    continue
  fi
  rm -rf "$work/root/.tools"
  listen "$kind"
  archive="http://127.0.0.1:$port/debian/"
  sources "deb $archive ${release//@/$codename} main"
  wrap=()
  [ "$in_ns" = yes ] && wrap=("${netns[@]}")
  run_test
  wrap=()
  echo "$what: scripts/test stopped after $took s"
  [ -n "$listener" ] && kill "$listener" 2>/dev/null
  tail="$(tail -n 14 <<<"$out")"
  check "$what: scripts/test fails" [ "$rc" -ne 0 ]
  check "$what: within $bound s (took $took s)" [ "$took" -le "$bound" ]
  check "$what: nothing built or run" bash -c "! grep -qE '^(cmake|ninja|ctest)' '$work/calls.log'"
  check "$what: the last line names VELKIN_SKIP_CURL8" says VELKIN_SKIP_CURL8 "$(tail -n 3 <<<"$out")"
  check "$what: names the packages" says "$packages" "$tail"
  check "$what: names the suite" says "$suite" "$tail"
  check "$what: says why" says "proxy credentials differently" "$tail"
  check "$what: says what failed" says "$cause" "$tail"
  check "$what: apt's log stays out of the output" [ "$(grep -c . <<<"$out")" -le 30 ]
  if [ "$release" = @ ]; then
    check "$what: names the archive" says "$archive" "$tail"
    check "$what: names apt's log" says "$work/root/.tools/libcurl8-fetch.log" "$tail"
    check "$what: the log holds apt's account" grep -qF "$suite" "$work/root/.tools/libcurl8-fetch.log"
  fi
  check "$what: nothing unpacked" [ ! -e "$work/root/.tools/libcurl8" ]
done <<'TABLE'
an archive that never answers|silent|@|no|90|Connection failed
an archive without the suite (404)|404|@|no|25|404  Not Found
a closed port|closed|@|no|25|Connection refused
no network|closed|@|yes|25|unreachable
no archive named for the release|closed|other-@|no|25|name no archive for
TABLE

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

sources "deb http://127.0.0.1:9/debian/ $codename main" "deb http://127.0.0.1:9/debian/ other main"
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
