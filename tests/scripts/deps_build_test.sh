#!/usr/bin/env bash
# scripts/deps.sh's package check and build step, offline: dpkg is asked once
# for the whole list, and not at all while its record is unchanged since a
# check that found everything; only what is missing is installed; a build folder is
# configured only when it is new, broken, made for another generator or lacks
# a wanted setting, and otherwise left to Ninja, with CMake's
# CMAKE_BUILD_PARALLEL_LEVEL as its number of jobs; scripts/run without a
# display prints only the snapshot on standard output. Fake dpkg-query,
# apt-get, cmake and ninja stand in for the real ones and log their calls.
. "$(dirname "${BASH_SOURCE[0]}")/scratch.sh"
# The cases below set the job limit themselves; the caller's own must not leak in.
unset CMAKE_BUILD_PARALLEL_LEVEL

fake() { # fake NAME BODY: a logging stand-in on the test PATH
  printf '#!/bin/sh\necho "%s $*" >>"%s/calls.log"\n%s\n' "$1" "$work" "$2" >"$work/bin/$1"
  chmod +x "$work/bin/$1"
}
# dpkg knows every package but those named in $work/missing: one of them was
# removed (its configuration kept), the others it never heard of.
fake dpkg-query "
first=1
for arg in \"\$@\"; do
  case \"\$arg\" in -*) continue ;; esac
  if grep -qxF \"\$arg\" '$work/missing'; then
    if [ \$first = 1 ]; then echo \"\$arg deinstall ok config-files\"; first=0; else echo \"dpkg-query: no packages found matching \$arg\" >&2; fi
  else
    echo \"\$arg install ok installed\"
  fi
done"
fake apt-get ''
fake sudo '"$@"'
fake cmake ''
fake ninja ''
printf '#!/bin/sh\necho v22.12.0\n' >"$work/bin/node"
printf '#!/bin/sh\nexit 0\n' >"$work/bin/npm"
chmod +x "$work/bin/node" "$work/bin/npm"

in_deps() { # in_deps COMMAND...: runs COMMAND after sourcing deps.sh, with the fakes first on PATH
  : >"$work/calls.log"
  PATH="$work/bin:/usr/bin:/bin" bash -c "set -euo pipefail; . '$work/root/scripts/deps.sh'
    VELKIN_DPKG_STATUS='$work/status'; $*"
}
# dpkg's record, changed at a given time (kept clear of the stamp's own).
dpkg_record_changed() { touch -d "$1" "$work/status"; }
calls() { grep -c "^$1 " "$work/calls.log"; }

# Which packages are missing, and what is installed for them.
list="$(bash -c ". '$work/root/scripts/deps.sh'; printf '%s\n' \"\${VELKIN_APT_PACKAGES[@]}\"")"
while IFS='|' read -r what missing; do
  printf '%s\n' $missing >"$work/missing"
  rm -rf "$work/root/.tools"
  dpkg_record_changed '-1 minute'
  out="$(in_deps velkin_missing_packages)"
  check "$what: the missing packages in the list's order" [ "$out" = "$(grep -xF -f "$work/missing" <<<"$list" || true)" ]
  check "$what: dpkg asked once" [ "$(calls dpkg-query)" = 1 ]
  in_deps velkin_install_deps >/dev/null
  if [ -z "$missing" ]; then
    check "$what: nothing installed" [ "$(calls apt-get)" = 0 ]
  else
    check "$what: installs exactly those" grep -q "^apt-get -o DPkg::Lock::Timeout=600 install -y -q --no-install-recommends $(tr '\n' ' ' <<<"$out" | sed 's/ $//')\$" "$work/calls.log"
  fi
done <<'TABLE'
all installed|
one removed|cmake
several, one never installed|ninja-build libzip-dev chromium
TABLE

# An install that fails fails the set-up and notes nothing.
rm -rf "$work/root/.tools"
echo cmake >"$work/missing"
fake apt-get 'exit 100'
got=succeeds
in_deps velkin_install_deps >/dev/null 2>&1 || got=fails
check "failed install: set-up fails" [ "$got" = fails ]
check "failed install: nothing noted" [ ! -e "$work/root/.tools/packages-installed" ]
fake apt-get ''

# Once everything was found installed, dpkg is asked again only when its
# record changed since, or the list is another.
dpkg_record_changed '-1 minute'
: >"$work/missing"
in_deps velkin_install_deps >/dev/null
while IFS='|' read -r what change want; do
  eval "$change"
  in_deps velkin_install_deps >/dev/null
  check "installed before, $what: dpkg asked $want" [ "$(calls dpkg-query)" = "$want" ]
done <<'TABLE'
nothing changed|:|0
dpkg's record changed since|dpkg_record_changed '+1 minute'|1
the record older again (the check above noted it)|dpkg_record_changed '-1 minute'|0
another list|echo "cmake ninja-build" >"$work/root/.tools/packages-installed"|1
TABLE

# When the build folder is configured: CACHE is the generator line of its
# cache ("none": no cache), NINJA whether build.ninja exists, SETTINGS what
# the caller wants in the cache.
build="$work/build"
while IFS='|' read -r what cache ninja settings want; do
  rm -rf "$build"
  if [ "$cache" != none ]; then
    mkdir -p "$build"
    printf 'CMAKE_GENERATOR:INTERNAL=%s\nVELKIN_WERROR:BOOL=OFF\nVELKIN_BUILD_BENCH:BOOL=ON\n' "$cache" >"$build/CMakeCache.txt"
    [ "$ninja" = yes ] && : >"$build/build.ninja"
  fi
  in_deps "VELKIN_CMAKE_SETTINGS=($settings); velkin_build '$work/root' '$build' velkin velkin-invoke"
  got=no
  grep -q "^cmake -S $work/root -B $build -G Ninja" "$work/calls.log" && got=yes
  check "$what: configured $want" [ "$got" = "$want" ]
  for setting in $settings; do
    [ "$want" = yes ] && check "$what: -D$setting given" grep -q "^cmake -S .* -D$setting\\b" "$work/calls.log"
  done
  check "$what: then built" grep -qx "ninja -C $build velkin velkin-invoke" "$work/calls.log"
done <<'TABLE'
new folder|none|no||yes
configured with Ninja|Ninja|yes||no
configure that never finished|Ninja|no||yes
another generator|Unix Makefiles|yes||yes
a wanted setting differs|Ninja|yes|VELKIN_WERROR=ON|yes
wanted settings already in the cache|Ninja|yes|VELKIN_WERROR=OFF VELKIN_BUILD_BENCH=ON|no
a new folder with a setting|none|no|VELKIN_WERROR=ON|yes
TABLE

# Without targets the whole build is asked for.
in_deps "velkin_build '$work/root' '$build'"
check "no targets: builds all" grep -qx "ninja -C $build" "$work/calls.log"

# CMAKE_BUILD_PARALLEL_LEVEL limits Ninja's jobs; a value that is no number
# of jobs stops the build before it starts.
while IFS='|' read -r what level want; do
  got=built
  in_deps "CMAKE_BUILD_PARALLEL_LEVEL='$level' velkin_build '$work/root' '$build' velkin" 2>"$work/err" || got=refused
  if [ "$want" = refused ]; then
    check "jobs $what: refused" [ "$got" = refused ]
    check "jobs $what: no build" [ "$(calls ninja)" = 0 ]
    check "jobs $what: says why" grep -q CMAKE_BUILD_PARALLEL_LEVEL "$work/err"
  else
    check "jobs $what: ninja $want" grep -qx "ninja -C $build $want" "$work/calls.log"
  fi
done <<'TABLE'
unset||velkin
two|2|-j 2 velkin
twelve|12|-j 12 velkin
zero|0|refused
a word|all|refused
TABLE

# scripts/run without a display: what installing and building print goes to
# standard error, so standard output holds the snapshot alone.
cp "$src/scripts/run" "$work/root/scripts/"
fake ninja 'echo "ninja: Entering directory \`$2'"'"'"; echo "ninja: no work to do."'
fake apt-get 'echo "Reading package lists..."'
echo cmake >"$work/missing"
rm -rf "$work/root/.tools"
mkdir -p "$build/tools"
printf '#!/bin/sh\necho "{\\"snapshot\\":\\"$1\\"}"\n' >"$build/tools/velkin-invoke"
chmod +x "$build/tools/velkin-invoke"
: >"$work/calls.log"
env -u DISPLAY -u WAYLAND_DISPLAY PATH="$work/bin:/usr/bin:/bin" VELKIN_BUILD_DIR="$build" \
  bash "$work/root/scripts/run" >"$work/out" 2>"$work/err"
check "run without a display: standard output is the snapshot alone" [ "$(cat "$work/out")" = '{"snapshot":"bootstrap"}' ]
check "run without a display: the build's lines on standard error" grep -q "no work to do" "$work/err"
check "run without a display: the install's lines on standard error" grep -q "Reading package lists" "$work/err"

finish
