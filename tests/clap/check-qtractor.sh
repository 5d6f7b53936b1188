#!/usr/bin/env bash
# The real-host check for CLAP: Debian's Qtractor scans the module with its own scanner,
# which loads it, reads its descriptor, ports and parameters, and prints one line for it.
# The line must name Zalvo with two audio inputs and outputs, no note ports, six controls
# (the five and the bypass) and no outputs, and the state extension (EXT).
# Usage: check-qtractor.sh <Zalvo.clap>
set -euo pipefail
export LC_ALL=C

if [ $# -ne 1 ]; then
  echo "Give the CLAP module: check-qtractor.sh MODULE." >&2
  exit 2
fi
[ -e "$1" ] || { echo "$1 is missing; build it first (make)." >&2; exit 2; }
module=$(realpath "$1")
scanner=/usr/lib/x86_64-linux-gnu/qtractor/qtractor_plugin_scan

if [ ! -x "$scanner" ]; then
  if [ "$(id -u)" -eq 0 ]; then
    echo "Installing Debian's Qtractor for the check"
    DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=900 install -y -q \
      --no-install-recommends qtractor
  else
    echo "The check needs Debian's Qtractor; install it with: sudo apt-get install -y qtractor" >&2
    exit 1
  fi
fi

# The scanner needs no display; its settings go to a home of its own.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
line=$(echo "CLAP:$module" | HOME=$work QT_QPA_PLATFORM=offscreen timeout 120 "$scanner" 2>"$work/errors") || {
  cat "$work/errors" >&2
  echo "Qtractor's scanner failed on $module." >&2
  exit 1
}
echo "$line"
# The last field, a hash of the descriptor's address, differs from run to run.
expected="CLAP|Zalvo|2:2|0:0|6:0|EXT,RT|$module|0|"
if [ "$(grep -c . <<<"$line")" -ne 1 ] || [[ "$line" != "$expected"0x* ]]; then
  echo "Qtractor's scanner printed the line above for $module instead of one line starting '${expected}0x'." >&2
  exit 1
fi
echo "== Qtractor's scanner lists Zalvo.clap: stereo in and out, six controls, its state."
