#!/usr/bin/env bash
# scripts/test's fetch of libcurl 8.x and its second run of the HTTP client's
# tests, offline. The real apt-get, pointed through APT_CONFIG at unsigned
# fake archives on 127.0.0.1 whose Release files apt's lists hold, fetches
# from Debian's archive for the release whatever else the sources name
# first (a third party's suite named after the release, or saying Debian in
# only Origin or only Label, debian-security, a deb-src source, one-line and
# deb822 sources, apt's proxy). It meets a backports suite that takes
# connections and never answers, one that answers a byte at a time and never
# finishes, one that answers 404, a closed port, no network at all, sources
# naming no Debian archive for the release, apt's lists made before the
# sources named it, lists of the release before (a third party's source
# first is then never asked), and a list file apt cannot read: each stops
# scripts/test before the build, with advice giving the way on and naming
# VELKIN_SKIP_CURL8 as the last lines. Where apt is asked, it runs under the
# fetch's bounds (a logging `timeout` shows the ones it was given) and the
# advice says which ended it: the fetch's own limit, apt's idle limit, or
# the archive's error at once. A fake apt-get that packs a small libcurl of
# its own shows what is fetched again after a change, that the second run
# names the libcurl it loads and refuses another, and that both runs of the
# tests take CMAKE_BUILD_PARALLEL_LEVEL's jobs as the build does (else the
# machine's cores). Fake dpkg-query, cmake, ninja and ctest stand in for
# the rest. Cases with their own copies run side by side, with the fetch's
# bounds lowered where a case waits for one. No check times a run: a busy
# machine stretches everything around the fetch, not the bounds `timeout`
# and apt keep.
. "$(dirname "${BASH_SOURCE[0]}")/scratch.sh"
# The system's tools, as the runs of scripts/test below get them (a Python
# behind a version manager's shim takes a while to start).
PATH=/usr/bin:/bin:/usr/sbin:/sbin
# The fake archives leave their process ids in *.pid files (some are started
# by cases running side by side).
trap 'for pid in "$work"/*.pid "$work"/case*/*.pid; do [ -f "$pid" ] && kill "$(cat "$pid")" 2>/dev/null; done; rm -rf "$work"' EXIT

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
exit "${CTEST_EXIT:-0}"'
# The real timeout, noting the bounds the fetch gives apt.
fake timeout 'exec /usr/bin/timeout "$@"'
printf '#!/bin/sh\necho v22.12.0\n' >"$work/bin/node"
printf '#!/bin/sh\nexit 0\n' >"$work/bin/npm"
chmod +x "$work/bin/node" "$work/bin/npm"

codename="$(. /etc/os-release && echo "${VERSION_CODENAME:-}")"
suite="$codename-backports"
arch="$(dpkg --print-architecture)"
# What deps.sh asks for, and its own bounds on the fetch (the cases that wait
# for one lower it, each naming its own).
read -r idle_limit time_limit packages <<<"$(env -u VELKIN_CURL8_IDLE_LIMIT -u VELKIN_CURL8_TIME_LIMIT \
  bash -c ". '$work/root/scripts/deps.sh'; echo \"\$VELKIN_CURL8_IDLE_LIMIT \$VELKIN_CURL8_TIME_LIMIT \${VELKIN_CURL8_PACKAGES[*]}\"")"

# apt in DIR sees only DIR's configuration: its sources, its lists, the
# lines given, and none of the system's parts (a proxy among them). The fake
# archives are unsigned.
apt_config() { # apt_config DIR [LINE...]
  local dir="$1"
  shift
  mkdir -p "$dir/apt.conf.d" "$dir/sources.list.d" "$dir/lists/partial" "$dir/cache"
  : >>"$dir/sources.list"
  {
    printf 'Dir::Etc::Main "/dev/null";\nDir::Etc::Parts "%s";\n' "$dir/apt.conf.d"
    printf 'Dir::Etc::SourceList "%s";\nDir::Etc::SourceParts "%s";\n' "$dir/sources.list" "$dir/sources.list.d"
    printf 'Dir::State::Lists "%s";\nDir::Cache "%s";\nAPT::Sandbox::User "%s";\n' "$dir/lists" "$dir/cache" "$(id -un)"
    printf 'Acquire::AllowInsecureRepositories "true";\nAPT::Get::AllowUnauthenticated "true";\n'
    printf '%s\n' "$@"
  } >"$dir/apt.conf"
}
one_line() { # one_line DIR FILE URI SUITE: a one-line source in DIR's sources.list or sources.list.d/FILE
  local file="$1/sources.list.d/$2"
  [ "$2" = sources.list ] && file="$1/sources.list"
  echo "deb [arch=$arch] $3 $4 main" >>"$file"
}
deb822() { # deb822 DIR FILE URI SUITE...: a deb822 source in DIR's sources.list.d/FILE
  local dir="$1" file="$2" uri="$3"
  shift 3
  printf 'Types: deb\nURIs: %s\nSuites: %s\nComponents: main\n\n' "$uri" "$*" >>"$dir/sources.list.d/$file"
}
no_proxy_env=(env -u http_proxy -u https_proxy -u HTTP_PROXY -u HTTPS_PROXY -u all_proxy -u ALL_PROXY -u no_proxy)
prime() { # prime DIR: apt-get update with DIR's configuration, as the system's apt did before the fetch
  "${no_proxy_env[@]}" APT_CONFIG="$1/apt.conf" /usr/bin/apt-get -q update >"$1/prime.log" 2>&1
}

wrap=() # a command scripts/test runs under (a namespace without network)
run_in() { # run_in DIR [NAME=VALUE...]: scripts/test of DIR/root with DIR's apt configuration; leaves DIR/out, rc, took
  local dir="$1" start=$SECONDS rc=0
  shift
  : >"$dir/calls.log"
  "${no_proxy_env[@]}" -u VELKIN_SKIP_CURL8 -u VELKIN_CURL8_IDLE_LIMIT -u VELKIN_CURL8_TIME_LIMIT \
    -u CMAKE_BUILD_PARALLEL_LEVEL -u LD_LIBRARY_PATH \
    PATH="$work/bin:/usr/bin:/bin:/usr/sbin:/sbin" APT_CONFIG="$dir/apt.conf" CALLS_LOG="$dir/calls.log" \
    VELKIN_BUILD_DIR="$work/build" "$@" "${wrap[@]}" bash "$dir/root/scripts/test" >"$dir/out" 2>&1 || rc=$?
  echo "$rc" >"$dir/rc"
  echo $((SECONDS - start)) >"$dir/took"
}
run_test() { # run_test [NAME=VALUE...]: run_in the scratch folder; sets rc, took, out
  run_in "$work" "$@"
  rc="$(cat "$work/rc")" took="$(cat "$work/took")" out="$(cat "$work/out")"
}
says() { grep -qF -- "$1" <<<"$2"; }
copy_root() { # copy_root DIR: a copy of the scratch project in DIR/root
  mkdir -p "$1/root"
  cp -r "$work/root/scripts" "$work/root/tools" "$1/root/"
}

# The fake archives (archive.py says what each kind does), and their trees:
# Debian's (the release, a release called "other", and its backports suite
# with the packages deps.sh asks for, as version 8.99.0), a third party's
# naming its suite after the release, and debian-security.
cat >"$work/archive.py" <<'PY'
import hashlib, http.server, os, socket, subprocess, sys, threading, time
from email.utils import formatdate

mode = sys.argv[1]
if mode == "index":
    # index ROOT SUITE ORIGIN LABEL CODENAME: dists/SUITE of an unsigned
    # archive, its Packages listing pool/SUITE/*.deb.
    root, suite, origin, label, codename = sys.argv[2:7]
    arch = subprocess.run(["dpkg", "--print-architecture"], capture_output=True, text=True, check=True).stdout.strip()
    pool = os.path.join("pool", suite)
    debs = sorted(os.listdir(os.path.join(root, pool))) if os.path.isdir(os.path.join(root, pool)) else []
    entries = []
    for name in debs:
        path = os.path.join(root, pool, name)
        data = open(path, "rb").read()
        control = subprocess.run(["dpkg-deb", "-f", path], capture_output=True, text=True, check=True).stdout
        entries.append(f"{control.rstrip()}\nFilename: {pool}/{name}\nSize: {len(data)}\n"
                       f"SHA256: {hashlib.sha256(data).hexdigest()}\n")
    if not entries:
        # apt keeps no empty index, and without one no target of the suite is listed.
        entries.append("Package: placeholder\nVersion: 1\nArchitecture: all\nFilename: pool/placeholder_1_all.deb\n"
                       f"Size: 0\nSHA256: {hashlib.sha256(b'').hexdigest()}\n")
    packages = "\n".join(entries).encode()
    # A source index too, for deb-src sources; nothing reads its entry.
    sources = b"Package: placeholder\nBinary: placeholder\nVersion: 1\nDirectory: pool\n"
    folder = os.path.join(root, "dists", suite)
    os.makedirs(os.path.join(folder, "main", f"binary-{arch}"), exist_ok=True)
    os.makedirs(os.path.join(folder, "main", "source"), exist_ok=True)
    with open(os.path.join(folder, "main", f"binary-{arch}", "Packages"), "wb") as f:
        f.write(packages)
    with open(os.path.join(folder, "main", "source", "Sources"), "wb") as f:
        f.write(sources)
    with open(os.path.join(folder, "Release"), "w") as f:
        f.write(f"Origin: {origin}\nLabel: {label}\nSuite: {suite}\nCodename: {codename}\n"
                f"Date: {formatdate(usegmt=True)}\nArchitectures: {arch}\nComponents: main\nSHA256:\n"
                f" {hashlib.sha256(packages).hexdigest()} {len(packages)} main/binary-{arch}/Packages\n"
                f" {hashlib.sha256(sources).hexdigest()} {len(sources)} main/source/Sources\n")
    sys.exit(0)

# serve KIND ROOT LOG: serves ROOT's dists/ and pool/ under any path prefix
# (and whole URLs, as a proxy is asked), noting each request in LOG; for a
# backports suite, "silent" takes the request and never answers, "trickle"
# answers a byte every two seconds and never ends its headers, "404" has
# none. "closed" prints a port no one listens on.
kind, root, log = sys.argv[2], sys.argv[3], sys.argv[4]
if kind == "closed":
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    print(s.getsockname()[1], flush=True)
    sys.exit(0)
lock = threading.Lock()


class Archive(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def do_GET(self):
        with lock, open(log, "a") as f:
            f.write(self.path + "\n")
        rel = ""
        for mark in ("/dists/", "/pool/"):
            if mark in self.path:
                rel = mark[1:] + self.path.split(mark, 1)[1].split("?")[0]
                break
        if "-backports/" in rel and kind == "silent":
            while True:
                time.sleep(3600)
        if "-backports/" in rel and kind == "trickle":
            try:
                for b in b"HTTP/1.1 200 OK\r\nX-Never-Ends: " + b"a" * 10000:
                    self.wfile.write(bytes([b]))
                    time.sleep(2)
            except OSError:
                pass
            self.close_connection = True
            return
        path = os.path.join(root, rel)
        if not rel or ".." in rel.split("/") or not os.path.isfile(path) or ("-backports/" in rel and kind == "404"):
            self.send_response(404)
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        data = open(path, "rb").read()
        self.send_response(200)
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def log_message(self, *args):
        pass


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Archive)
server.daemon_threads = True
print(server.server_address[1], flush=True)
server.serve_forever()
PY
listen() { # listen KIND TREE DIR NAME: starts a fake archive; its requests in DIR/NAME.log, pid in DIR/NAME.pid
  : >"$3/$4.log"
  if [ "$1" = closed ]; then
    python3 "$work/archive.py" serve closed "" "" >"$3/$4.port"
    return
  fi
  python3 "$work/archive.py" serve "$1" "$2" "$3/$4.log" >"$3/$4.port" &
  echo $! >"$3/$4.pid"
}
stop() { # stop DIR NAME: stops that fake archive; its port is then closed
  kill "$(cat "$1/$2.pid")" && rm "$1/$2.pid"
}
port() { # port DIR NAME: the port of that fake archive, once it listens (a busy machine may take long to start it)
  local pid=""
  [ -f "$1/$2.pid" ] && read -r pid <"$1/$2.pid"
  while [ ! -s "$1/$2.port" ] && [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; do sleep 0.05; done
  cat "$1/$2.port"
}

# Packs the packages named, the libcurl ones with a small libcurl reporting
# 8.99.N, into the current folder.
cat >"$work/mkdebs" <<'SH'
#!/bin/bash
n="$1"
shift
d="$(mktemp -d)"
printf 'const char *curl_version(void) { return "libcurl/8.99.%s fake"; }\n' "$n" >"$d/curl.c"
cc -shared -fPIC -o "$d/libcurl-fake.so" "$d/curl.c" || exit 1
for pkg; do
  mkdir -p "$d/$pkg/DEBIAN" "$d/$pkg/usr/lib/fake"
  printf 'Package: %s\nVersion: 8.99.%s-1~bpo+1\nArchitecture: %s\nMaintainer: Test <test@localhost>\nDescription: test\n' \
    "$pkg" "$n" "$(dpkg --print-architecture)" >"$d/$pkg/DEBIAN/control"
  case "$pkg" in
    libcurl3-gnutls) cp "$d/libcurl-fake.so" "$d/$pkg/usr/lib/fake/libcurl-gnutls.so.4" ;;
    libcurl4) cp "$d/libcurl-fake.so" "$d/$pkg/usr/lib/fake/libcurl.so.4" ;;
  esac
  dpkg-deb --root-owner-group -b "$d/$pkg" "${pkg}_8.99.${n}_test.deb" >/dev/null || exit 1
done
rm -rf "$d"
SH
chmod +x "$work/mkdebs"

mkdir -p "$work/debian/pool/$suite" "$work/thirdparty" "$work/security"
# shellcheck disable=SC2086
(cd "$work/debian/pool/$suite" && "$work/mkdebs" 0 $packages)
python3 "$work/archive.py" index "$work/debian" "$codename" Debian Debian "$codename"
python3 "$work/archive.py" index "$work/debian" other Debian Debian other
python3 "$work/archive.py" index "$work/debian" "$suite" "Debian Backports" "Debian Backports" "$suite"
# A suite named as the release's status, as Debian's archive has them.
ln -s "$codename" "$work/debian/dists/oldstable"
python3 "$work/archive.py" index "$work/thirdparty" "$codename" "Example Tools $codename" "Example Tools" "$codename"
python3 "$work/archive.py" index "$work/thirdparty" other "Example Tools other" "Example Tools" other
# Suites of the third party for the release that say Debian in only one of
# Origin and Label.
python3 "$work/archive.py" index "$work/thirdparty" tools-origin Debian "Example Tools" "$codename"
python3 "$work/archive.py" index "$work/thirdparty" tools-label "Example Tools" Debian "$codename"
python3 "$work/archive.py" index "$work/security" "$codename-security" Debian Debian-Security "$codename-security"

# A fake apt-get: update succeeds, download packs each package asked for,
# the libcurl ones reporting 8.99.N for the Nth fetch; apt's lists are the
# real ones.
mkdir -p "$work/fakeapt"
cat >"$work/fakeapt/apt-get" <<FAKE
#!/bin/bash
[ "\$1" = indextargets ] && exec /usr/bin/apt-get "\$@"
echo "apt-get \$*" >>"\$CALLS_LOG"
while [ \$# -gt 0 ] && [ "\$1" != download ]; do [ "\$1" = update ] && exit 0; shift; done
[ "\$1" = download ] || exit 1
shift
n=\$((\$(cat "$work/fetches" 2>/dev/null || echo 0) + 1))
echo "\$n" >"$work/fetches"
exec "$work/mkdebs" "\$n" "\${@%%/*}"
FAKE
chmod +x "$work/fakeapt/apt-get"
fetches() { cat "$work/fetches" 2>/dev/null || echo 0; }

# No network at all: a network namespace of its own, where even 127.0.0.1
# is unreachable (skipped where none can be made).
netns=()
if unshare -n true 2>/dev/null; then netns=(unshare -n)
elif unshare -rn true 2>/dev/null; then netns=(unshare -rn); fi

# Every case below has its own copy and runs side by side with the others
# and with the sequence after them; their checks come at the end.
batch=()

# Backports suites out of reach, on Debian's archive for the release as apt's
# lists know it. The bounds are the fetch's, lowered in the cases that wait
# for one: a silent suite is given up by apt at its idle limit, before the
# fetch's own stops it; a trickling one, never idle, by the fetch's own
# limit; the others fail on what the archive or the network said, with no
# waiting.
short_idle=2 short_limit=4
failure() { # failure DIR KIND RELEASE IN_NS [NAME=VALUE...]
  local dir="$1" kind="$2" release="$3" in_ns="$4" tree="$work/debian" path=debian serve="$2"
  shift 4
  copy_root "$dir"
  apt_config "$dir"
  case "$kind" in
    thirdparty) tree="$work/thirdparty" path=repos/example-tools serve=archive ;;
    closed | stale | older | moved | malformed) serve=archive ;;
    unprimed) serve=closed ;;
  esac
  listen "$serve" "$tree" "$dir" archive
  echo "http://127.0.0.1:$(port "$dir" archive)/$path/" >"$dir/archive"
  local thirdparty
  case "$kind" in older | moved)
    listen archive "$work/thirdparty" "$dir" thirdparty
    thirdparty="http://127.0.0.1:$(port "$dir" thirdparty)/repos/example-tools/"
  esac
  if [ "$kind" = older ]; then
    # apt-get update last ran while the sources named the release before
    # ("other"), a third party's first; both name the release since (an
    # upgrade before apt-get update).
    one_line "$dir" sources.list "$thirdparty" other
    one_line "$dir" sources.list "$(cat "$dir/archive")" other
    prime "$dir"
    sed -i "s# other main\$# $codename main#" "$dir/sources.list"
  elif [ "$kind" = moved ]; then
    # apt's lists hold the release's Release file of a mirror the sources
    # no longer name; a third party's source of the release came first since.
    one_line "$dir" sources.list "http://127.0.0.1:$(port "$dir" archive)/old-mirror/" "$codename"
    prime "$dir"
    : >"$dir/sources.list"
    one_line "$dir" sources.list "$thirdparty" "$codename"
    one_line "$dir" sources.list "$(cat "$dir/archive")" "$codename"
  elif [ "$kind" = stale ]; then
    # apt's lists were made while the sources named another mirror beside
    # debian-security; the mirror named since answers, but apt-get update
    # has not run.
    listen archive "$work/security" "$dir" security
    one_line "$dir" sources.list "http://127.0.0.1:$(port "$dir" archive)/old-mirror/" "$codename"
    one_line "$dir" sources.list "http://127.0.0.1:$(port "$dir" security)/debian-security/" "$codename-security"
    prime "$dir"
    sed -i "s#/old-mirror/#/$path/#" "$dir/sources.list"
  else
    one_line "$dir" sources.list "$(cat "$dir/archive")" "${release//@/$codename}"
    [ "$kind" = unprimed ] || prime "$dir"
  fi
  # A one-line source without its address, which apt cannot read.
  [ "$kind" = malformed ] && echo "deb $codename" >"$dir/sources.list.d/broken.list"
  [ "$kind" = closed ] && stop "$dir" archive
  [ "$in_ns" = yes ] && wrap=("${netns[@]}")
  run_in "$dir" "$@"
}
# What the last lines give as the first way on.
# shellcheck disable=SC2016 # the backquotes are the advice's own
reachable="make $suite reachable" update='run `apt-get update`' correct="correct the source that apt's error names"
failures=()
# NAMES: what else the advice names: "fetch" the archive apt was asked
# and its log, "archive" the source apt's lists lack, "list" the file apt
# cannot read, "none" nothing (apt was not asked). END: what ended apt,
# for "fetch": "limit" the fetch's own, "idle" apt's idle limit, "error"
# the archive's or the network's answer.
while IFS='|' read -r what kind release in_ns limits end cause names way; do
  if [ "$in_ns" = yes ] && [ ${#netns[@]} -eq 0 ]; then
    echo "skipped: $what (no network namespace here)"
    continue
  fi
  dir="$work/case${#batch[@]}"
  # shellcheck disable=SC2086
  failure "$dir" "$kind" "$release" "$in_ns" $limits &
  batch+=($!)
  # The bounds this case's fetch has: deps.sh's, but those it sets.
  idle="$idle_limit" limit="$time_limit"
  for setting in $limits; do
    case "$setting" in
      VELKIN_CURL8_IDLE_LIMIT=*) idle="${setting#*=}" ;;
      VELKIN_CURL8_TIME_LIMIT=*) limit="${setting#*=}" ;;
    esac
  done
  failures+=("$dir|$what|$idle|$limit|$end|$cause|$names|$way|${release//@/$codename}")
done <<TABLE
a suite that never answers|silent|@|no|VELKIN_CURL8_IDLE_LIMIT=$short_idle|idle|Connection failed|fetch|$reachable
a suite that answers a byte at a time|trickle|@|no|VELKIN_CURL8_TIME_LIMIT=$short_limit|limit|apt-get was stopped|fetch|$reachable
an archive without the suite (404)|404|@|no||error|404  Not Found|fetch|$reachable
a closed port|closed|@|no||error|Connection refused|fetch|$reachable
no network|archive|@|yes||error|unreachable|fetch|$reachable
only a third party's archive named for the release|thirdparty|@|no|||name no archive for|none|$reachable
no archive named for the release|closed|other-@|no|||name no archive for|none|$reachable
Debian's mirror named after apt's lists were made|stale|@|no|||apt's lists hold no Release file for|archive|$update
apt's lists of the release before, a third party's source first|older|@|no|||apt's lists are stale: the Release files they hold are of other, none of $codename|none|$update
apt's lists of a mirror no longer named, a third party's source first|moved|@|no|||apt's lists hold no Release file for|archive|$update
apt's lists empty, the release named by its status|unprimed|oldstable|no|||apt's lists hold no Release file for|archive|$update
a list file apt cannot read|malformed|@|no|||E: Malformed entry 1 in list file|list|$correct
TABLE

# Which archive is asked: Debian's for the release, as its Release file in
# apt's lists says, wherever it stands among the sources. The real apt-get
# fetches the packages from the fake Debian archive's backports suite.
choice() { # choice DIR SETUP FROM
  local dir="$1" setup="$2" from="$3" name debian thirdparty security
  copy_root "$dir"
  apt_config "$dir"
  for name in debian thirdparty security; do listen archive "$work/$name" "$dir" "$name"; done
  debian="http://127.0.0.1:$(port "$dir" debian)/debian/"
  # shellcheck disable=SC2034 # the setups use them
  thirdparty="http://127.0.0.1:$(port "$dir" thirdparty)/repos/example-tools/"
  # shellcheck disable=SC2034
  security="http://127.0.0.1:$(port "$dir" security)/debian-security/"
  eval "$setup"
  echo "$debian" >"$dir/archive"
  [ "$from" = "apt's lists hold no Release file" ] || prime "$dir"
  run_in "$dir"
}
choices=()
while IFS='|' read -r what setup from; do
  dir="$work/case${#batch[@]}"
  choice "$dir" "$setup" "$from" &
  batch+=($!)
  choices+=("$dir|$what|$from")
done <<'TABLE'
a third party's one-line source of the release before Debian's deb822 one|one_line "$dir" azure-cli.list "$thirdparty" "$codename"; deb822 "$dir" debian.sources "$debian" "$codename"|Debian's archive for
Debian's deb-src source at another address, a third party's suites saying Debian in only Origin or only Label, then Debian's|echo "deb-src ${debian}sources/ $codename main" >>"$dir/sources.list"; one_line "$dir" sources.list "$thirdparty" tools-origin; one_line "$dir" sources.list "$thirdparty" tools-label; deb822 "$dir" debian.sources "$debian" "$codename"|Debian's archive for
a third party's deb822 source of the release before Debian's one-line one|deb822 "$dir" azure-cli.sources "$thirdparty" "$codename"; one_line "$dir" debian.list "$debian" "$codename"|Debian's archive for
debian-security and a third party's before Debian's, named by its status|one_line "$dir" sources.list "$security" "$codename-security"; one_line "$dir" sources.list "$thirdparty" "$codename"; deb822 "$dir" debian.sources "$debian" oldstable|Debian's archive for
Debian's archive through apt's proxy|listen closed "" "$dir" gone; apt_config "$dir" "Acquire::http::Proxy \"http://127.0.0.1:$(port "$dir" debian)/\";"; debian="http://127.0.0.1:$(port "$dir" gone)/debian/"; deb822 "$dir" debian.sources "$debian" "$codename"|Debian's archive for
apt's lists empty: the deb source naming the release as written|echo "deb-src ${debian}sources/ $codename main" >>"$dir/sources.list"; one_line "$dir" sources.list "$debian" "$codename"|apt's lists hold no Release file
TABLE

# VELKIN_SKIP_CURL8=1: every other test runs, nothing is fetched, and the
# last line says the second run was skipped, whatever else passed.
skips=()
while IFS='|' read -r what ctest_exit want_rc want_before; do
  dir="$work/case${#batch[@]}"
  {
    copy_root "$dir"
    apt_config "$dir"
    run_in "$dir" PATH="$work/fakeapt:$work/bin:/usr/bin:/bin:/usr/sbin:/sbin" VELKIN_SKIP_CURL8=1 CTEST_EXIT="$ctest_exit"
  } &
  batch+=($!)
  skips+=("$dir|$what|$want_rc|$want_before")
done <<'TABLE'
skipped, all else passed|0|0|ALL OTHER TEST SUITES PASSED
skipped, a suite failed|8|1|SOME TEST SUITES FAILED
TABLE

# Debian's fake archive for the release and for "other", as apt's lists know it.
listen archive "$work/debian" "$work" debian
uri="http://127.0.0.1:$(port "$work" debian)/debian/"
apt_config "$work"
one_line "$work" sources.list "$uri" "$codename"
one_line "$work" sources.list "$uri" other
prime "$work"
printf 'VERSION_CODENAME=other\n' >"$work/other-os-release"
lib="$work/root/.tools/libcurl8/root/usr/lib/fake"

# What is fetched again: the note of what was fetched is compared with what
# deps.sh asks for now. LEVEL, where given, is CMAKE_BUILD_PARALLEL_LEVEL: it
# limits the tests' jobs as it does the build's; without it they follow the
# machine's cores.
while IFS='|' read -r what change want level; do
  eval "$change"
  before="$(fetches)"
  setting=()
  [ -z "$level" ] || setting=(CMAKE_BUILD_PARALLEL_LEVEL="$level")
  run_test PATH="$work/fakeapt:$work/bin:/usr/bin:/bin:/usr/sbin:/sbin" "${setting[@]}"
  n="$(fetches)"
  now_suite="$(bash -c ". '$work/root/scripts/deps.sh'; . \"\$VELKIN_OS_RELEASE\"; echo \"\$VERSION_CODENAME\"-backports")"
  now_packages="$(bash -c ". '$work/root/scripts/deps.sh'; echo \"\${VELKIN_CURL8_PACKAGES[*]}\"")"
  got=no
  [ "$n" != "$before" ] && got=yes
  check "$what: fetched $want" [ "$got" = "$want" ]
  check "$what: scripts/test passes" [ "$rc" -eq 0 ]
  check "$what: ends ALL TEST SUITES PASSED" [ "$(tail -n 1 <<<"$out")" = "ALL TEST SUITES PASSED" ]
  if [ "$want" = yes ]; then
    check "$what: from Debian's archive in apt's lists" says "from $now_suite of $uri" "$out"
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
  check "$what: and the fuzz replays and remote texts" grep -q -- "-R ^(Http|fuzz_|RemoteText)\$" "$work/calls.log"
  check "$what: built with ${level:-the default number of} jobs" grep -qx "ninja -C $work/build${level:+ -j $level}" "$work/calls.log"
  jobs="${level:-$(nproc)}"
  check "$what: both runs of the tests -j$jobs" \
    [ "$(grep -c -- "^ctest --output-on-failure -j$jobs\( \|\$\)" "$work/calls.log")" = 2 ]
  check "$what: and no other" [ "$(grep -c '^ctest --output-on-failure' "$work/calls.log")" = 2 ]
done <<TABLE
a fresh clone|rm -rf "$work/root/.tools"|yes
nothing changed, the jobs limited|:|no|3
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

# Any other value is refused before the set-up starts.
run_test VELKIN_SKIP_CURL8=yes
check "VELKIN_SKIP_CURL8=yes: refused" [ "$rc" -ne 0 ]
check "VELKIN_SKIP_CURL8=yes: says so" says "VELKIN_SKIP_CURL8 is 1" "$out"
check "VELKIN_SKIP_CURL8=yes: nothing done" [ ! -s "$work/calls.log" ]

# A bound of the fetch that is no number of seconds is refused, even with
# nothing to fetch.
for setting in VELKIN_CURL8_TIME_LIMIT=soon VELKIN_CURL8_IDLE_LIMIT=0; do
  run_test PATH="$work/fakeapt:$work/bin:/usr/bin:/bin:/usr/sbin:/sbin" "$setting"
  check "$setting: refused" [ "$rc" -ne 0 ]
  check "$setting: says so" says "${setting%%=*} must be a whole number of seconds from 1, not '${setting#*=}'" "$out"
  check "$setting: nothing built" bash -c "! grep -qE '^(apt-get|cmake|ninja|ctest)' '$work/calls.log'"
done

# The cases side by side: their checks.
wait "${batch[@]}"
for entry in "${failures[@]}"; do
  IFS='|' read -r dir what idle limit end cause names way written <<<"$entry"
  rc="$(cat "$dir/rc")" took="$(cat "$dir/took")" out="$(cat "$dir/out")"
  archive="$(cat "$dir/archive")"
  echo "$what: scripts/test stopped after $took s"
  tail="$(tail -n 16 <<<"$out")"
  check "$what: scripts/test fails" [ "$rc" -ne 0 ]
  check "$what: nothing built or run" bash -c "! grep -qE '^(cmake|ninja|ctest)' '$dir/calls.log'"
  check "$what: the last line names VELKIN_SKIP_CURL8" says VELKIN_SKIP_CURL8 "$(tail -n 3 <<<"$out")"
  check "$what: names the packages" says "$packages" "$tail"
  check "$what: names the suite" says "$suite" "$tail"
  check "$what: says why" says "proxy credentials differently" "$tail"
  check "$what: says what failed" says "$cause" "$tail"
  check "$what: the way on" says "Ways on:  $way" "$(tail -n 4 <<<"$out")"
  check "$what: apt's log stays out of the output" [ "$(grep -c . <<<"$out")" -le 30 ]
  case "$names" in
    fetch)
      check "$what: names the archive" says "$archive" "$tail"
      check "$what: names apt's log" says "$dir/root/.tools/libcurl8-fetch.log" "$tail"
      check "$what: the log holds apt's account" grep -qE "^(Err|E):|no answer within" "$dir/root/.tools/libcurl8-fetch.log"
      # apt-get ran under the fetch's limit, waiting at most its idle limit
      # for an answer, so the fetch ends within that limit, however long
      # the run around it took.
      check "$what: apt-get under the fetch's limit of $limit s, idle $idle s" \
        grep -qE "^timeout (-k [0-9]+ )?$limit apt-get .*-o Acquire::http::Timeout=$idle .*update\$" "$dir/calls.log"
      case "$end" in
        limit) check "$what: stopped at the fetch's limit" says "no answer within $limit s: apt-get was stopped" "$tail" ;;
        idle)
          check "$what: given up by apt when idle" says "(no answer: apt-get gave up after" "$tail"
          check "$what: before the fetch's limit" bash -c "! grep -qF 'apt-get was stopped' <<<\"\$1\"" _ "$tail"
          ;;
        error) check "$what: the archive's answer, at once" bash -c "! grep -qF 'no answer' <<<\"\$1\"" _ "$tail" ;;
      esac
      ;;
    *)
      check "$what: no archive asked for the suite" bash -c "! grep -qs -- '-backports/' '$dir/archive.log' '$dir/thirdparty.log'"
      check "$what: apt not started for it" [ ! -e "$dir/root/.tools/libcurl8-fetch.log" ]
      ;;&
    archive) check "$what: names the source" says "  $archive $written" "$tail" ;;
    list) check "$what: names the file" says "$dir/sources.list.d/broken.list" "$tail" ;;
  esac
  check "$what: nothing unpacked" [ ! -e "$dir/root/.tools/libcurl8" ]
done
for entry in "${choices[@]}"; do
  IFS='|' read -r dir what from <<<"$entry"
  rc="$(cat "$dir/rc")" out="$(cat "$dir/out")" archive="$(cat "$dir/archive")"
  check "$what: scripts/test passes" [ "$rc" -eq 0 ]
  check "$what: ends ALL TEST SUITES PASSED" [ "$(tail -n 1 <<<"$out")" = "ALL TEST SUITES PASSED" ]
  check "$what: fetches from Debian's archive" says "Fetching libcurl 8.x from $suite of $archive (" "$out"
  check "$what: says how it was found" says "$from" "$(grep '^Fetching libcurl' <<<"$out")"
  check "$what: within deps.sh's bound" says "(at most $time_limit s;" "$(grep '^Fetching libcurl' <<<"$out")"
  check "$what: which was asked for the packages" grep -q "/pool/$suite/libcurl4_" "$dir/debian.log"
  check "$what: no other archive asked for the suite" \
    bash -c "! grep -q -- '-backports/' '$dir/thirdparty.log' '$dir/security.log'"
  check "$what: the HTTP tests run on the libcurl fetched" \
    grep -qxF "ctest LD_LIBRARY_PATH=$dir/root/.tools/libcurl8/root/usr/lib/fake VELKIN_TEST_CURL_VERSION=8.99.0" "$dir/calls.log"
done
for entry in "${skips[@]}"; do
  IFS='|' read -r dir what want_rc want_before <<<"$entry"
  rc="$(cat "$dir/rc")" out="$(cat "$dir/out")"
  check "$what: exit status $want_rc" [ "$rc" -eq "$want_rc" ]
  check "$what: the last line says the second run was skipped" \
    grep -qE "^SKIPPED: .*second run.*VELKIN_SKIP_CURL8=1" <<<"$(tail -n 1 <<<"$out")"
  check "$what: then $want_before" [ "$(tail -n 2 <<<"$out" | head -n 1)" = "$want_before" ]
  check "$what: built" grep -q '^ninja' "$dir/calls.log"
  check "$what: the native tests ran once, all of them" [ "$(grep -c '^ctest --output-on-failure' "$dir/calls.log")" = 1 ]
  check "$what: no second run" bash -c "! grep -q -- ' -R ' '$dir/calls.log'"
  check "$what: nothing fetched" bash -c "! grep -q '^apt-get' '$dir/calls.log' && [ ! -e '$dir/root/.tools/libcurl8' ]"
done
check "no apt-get left running" bash -c "! pgrep -f 'apt-get.*${work}/cas[e]' >/dev/null"

finish
