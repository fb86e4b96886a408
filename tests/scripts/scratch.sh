# Sourced by the offline tests of scripts/deps.sh: a scratch copy of the
# project's scripts (so what deps.sh makes lands in the scratch folder), a
# bin folder for fakes, and a tally of checks that `finish` reports.
set -uo pipefail
src="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
passed=0 failed=0
check() { # check WHAT CONDITION...
  local what="$1"; shift
  if "$@"; then passed=$((passed + 1)); else failed=$((failed + 1)); echo "FAIL: $what"; fi
}
finish() {
  echo "$passed passed, $failed failed"
  [ "$failed" -eq 0 ]
}

mkdir -p "$work/root/scripts" "$work/bin"
cp "$src/scripts/deps.sh" "$work/root/scripts/"
