#!/usr/bin/env bash
# lilv's lv2apply, a host that is not ours, renders a file through the bundle; our host must
# give the same bits with the same controls and the 1-frame runs lv2apply makes.
# Usage: check-lv2apply.sh <Zalvo.lv2 folder> <zalvo_lv2_apply_check>
set -euo pipefail
export LC_ALL=C

if [ $# -ne 2 ]; then
  echo "Give the bundle and the comparison: check-lv2apply.sh BUNDLE CHECK." >&2
  exit 2
fi
bundle=$(realpath "$1")
check=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/search"
ln -s "$bundle" "$work/search/Zalvo.lv2"
export LV2_PATH="$work/search:/usr/lib/lv2"

"$check" write "$work/in.wav"
settings=(high 0.8 hmid 0.3 lmid 0.65 bass 0.9 out 0.85)
controls=()
for ((i = 0; i < ${#settings[@]}; i += 2)); do controls+=(-c "${settings[i]}" "${settings[i + 1]}"); done
lv2apply -i "$work/in.wav" -o "$work/out.wav" "${controls[@]}" https://kordavelle.com/plugins/zalvo
"$check" compare "$bundle/Zalvo.so" "$work/in.wav" "$work/out.wav" 0.8 0.3 0.65 0.9 0.85
