#!/usr/bin/env bash
# The bundle as LV2's own tools see it: every .ttl parses with nothing said on stderr,
# lv2_validate finds no error (its exit status and its count are not enough: it reports an
# undefined prefix, even a syntax error, on lines of their own and still counts 0 errors),
# and lilv, finding the bundle through LV2_PATH, lists the plug-in with the five controls,
# their ranges and defaults, and the latency report, and a library where the bundle says.
# Usage: check-bundle.sh <Zalvo.lv2 folder>
set -euo pipefail
export LC_ALL=C

if [ $# -ne 1 ] || [ ! -d "$1" ]; then
  echo "Give the bundle folder to check: check-bundle.sh Zalvo.lv2." >&2
  exit 2
fi
bundle=$(realpath "$1")
uri=https://kordavelle.com/plugins/zalvo
problems=0
problem() {
  echo "$bundle $*" >&2
  problems=$((problems + 1))
}

for ttl in "$bundle"/*.ttl; do
  said=$(serdi -q -i turtle "$ttl" 2>&1 >/dev/null) || problem "/$(basename "$ttl") does not parse: $said"
  [ -z "$said" ] || problem "/$(basename "$ttl") parses with complaints: $said"
done

validation=$(lv2_validate "$bundle"/*.ttl 2>&1) || problem "fails lv2_validate (exit $?): $validation"
grep -q '^Found 0 errors among' <<<"$validation" || problem "has errors by lv2_validate: $validation"
complaints=$(grep -iE 'error|warn' <<<"$validation" | grep -v '^Found 0 errors among' || true)
[ -z "$complaints" ] || problem "draws complaints from lv2_validate: $complaints"

# lilv sees only this bundle and LV2's own vocabulary bundles in /usr/lib/lv2.
search=$(mktemp -d)
trap 'rm -rf "$search"' EXIT
ln -s "$bundle" "$search/Zalvo.lv2"
export LV2_PATH="$search:/usr/lib/lv2"
lv2ls | grep -qxF "$uri" || problem "is not listed by lv2ls as $uri."
info=$(lv2info "$uri" 2>&1) || problem "is refused by lv2info: $info"
for line in "Name: Zalvo" "Class: Equaliser Plugin" "Author: kordavelle" \
            "Has latency: yes, reported by port 9" \
            "Optional Features: http://lv2plug.in/ns/lv2core#hardRTCapable"; do
  grep -qE "^\s*${line// /\\s+}\s*$" <<<"$info" || problem "gives lv2info no line '$line'."
done
binary=$(sed -n 's|^\s*Binary:\s*file://||p' <<<"$info")
[ -f "$binary" ] || problem "names the library $binary, which is not there."

# One line per port: index, kind, direction, symbol, name, minimum, maximum, default,
# designation.
ports=$(awk '
  function flush() { if (index_ != "") print index_, kind, direction, symbol, name, minimum, maximum, default_, designation }
  /^\tPort [0-9]+:/ { flush(); index_ = $2; sub(":", "", index_); kind = direction = symbol = name = designation = "-"; minimum = maximum = default_ = "-" }
  /^\t\t.*lv2core#(Audio|Control)Port$/ { kind = $NF; sub(/.*#/, "", kind) }
  /^\t\t.*lv2core#(In|Out)putPort$/ { direction = $NF; sub(/.*#/, "", direction) }
  /^\t\tSymbol:/ { symbol = $2 }
  /^\t\tName:/ { name = $2 }
  /^\t\tMinimum:/ { minimum = $2 }
  /^\t\tMaximum:/ { maximum = $2 }
  /^\t\tDefault:/ { default_ = $2 }
  /^\t\tDesignation:/ { designation = $2 }
  END { flush() }' <<<"$info")
expected="0 AudioPort InputPort in_l Left - - - -
1 AudioPort InputPort in_r Right - - - -
2 AudioPort OutputPort out_l Left - - - -
3 AudioPort OutputPort out_r Right - - - -
4 ControlPort InputPort high High 0.000000 1.000000 0.500000 -
5 ControlPort InputPort hmid HMid 0.000000 1.000000 0.500000 -
6 ControlPort InputPort lmid LMid 0.000000 1.000000 0.500000 -
7 ControlPort InputPort bass Bass 0.000000 1.000000 0.500000 -
8 ControlPort InputPort out Out 0.000000 1.000000 1.000000 -
9 ControlPort OutputPort latency Latency 0.000000 1.000000 - http://lv2plug.in/ns/lv2core#latency"
[ "$ports" = "$expected" ] || problem "gives lv2info these ports:
$ports
instead of:
$expected"
[ "$problems" -eq 0 ] && echo "$bundle: parses cleanly, passes lv2_validate, and lv2info lists Zalvo with its ten ports, the five controls and the latency report."
exit "$problems"
