#!/usr/bin/env bash
# Runs one Windows test program under Wine as a test: a private prefix, no display, no
# network, no Wine diagnostics. It passes only when the program exits 0 and has printed its
# summary, since a program that Wine cannot start (a 32-bit one without 32-bit Wine) may
# exit 0 and print nothing.
# Usage: wine-run.sh PREFIX EXPECTED PROGRAM [ARGUMENT...]
#   EXPECTED: --gtest for GoogleTest's line of passed tests, otherwise a text to find.
set -uo pipefail

if [ $# -lt 3 ]; then
  echo "Give the Wine prefix, the expected summary and the program: wine-run.sh PREFIX EXPECTED PROGRAM [ARGUMENT...]." >&2
  exit 2
fi
prefix=$1 expected=$2 program=$3
shift 3

export WINEPREFIX=$prefix WINEDEBUG=-all
# No Mono or Gecko installer (they would download), no menu entries, no window.
export WINEDLLOVERRIDES='mscoree,mshtml=;winemenubuilder.exe=d'
unset DISPLAY WAYLAND_DISPLAY

# Without a network namespace (it needs privileges) the programs still open no connection.
isolated=()
if unshare -n true 2>/dev/null; then isolated=(unshare -n); fi

# The prefix is made once, by whichever test comes first.
if [ ! -e "$prefix/.made" ]; then
  mkdir -p "$(dirname "$prefix")"
  (
    flock 9
    if [ ! -e "$prefix/.made" ]; then
      "${isolated[@]}" wine wineboot --init >/dev/null 2>&1 && wineserver -w && touch "$prefix/.made"
    fi
  ) 9>"$prefix.lock"
  if [ ! -e "$prefix/.made" ]; then
    echo "Wine could not make its prefix in $prefix; check that wine, wine64 and wine32:i386 are installed (make deps)." >&2
    exit 1
  fi
fi

# Paths as Windows sees them: the Unix root is drive Z:.
arguments=()
for argument in "$@"; do
  case "$argument" in
    /*) arguments+=("Z:$argument") ;;
    *) arguments+=("$argument") ;;
  esac
done

output=$(mktemp)
trap 'rm -f "$output"' EXIT
"${isolated[@]}" wine "$program" "${arguments[@]}" 2>&1 | tee "$output"
status=${PIPESTATUS[0]}
if [ "$status" -ne 0 ]; then
  exit "$status"
fi
if [ "$expected" = "--gtest" ]; then
  grep -qE '^\[  PASSED  \] [1-9][0-9]* tests?\.' "$output"
else
  grep -qF -- "$expected" "$output"
fi || {
  echo "$(basename "$program") exited 0 under Wine but did not print its summary, so it did not run; check that Wine for its width is installed (make deps)." >&2
  exit 1
}
