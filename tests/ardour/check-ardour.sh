#!/usr/bin/env bash
# The real-host check: Debian's Ardour 7 finds a bundle (VST3 through its scanner, LV2
# through LV2_PATH), renders a fixed signal through Zalvo headless, saves the session and
# opens it again. Each render is compared with zalvo-render's of the same input at the same
# settings (the same but for the dither), and the saved session must hold Zalvo's settings:
# the 26-byte state for VST3, the control ports by symbol for LV2. Through VST3 a second
# session is saved with Zalvo's bypass on: its state must hold the bypass, and it must
# reopen bypassed (its renders the input Ardour played, one frame late).
# Usage: check-ardour.sh <Zalvo.vst3 or Zalvo.lv2 bundle> <zalvo-render> <zalvo_compare_renders>
set -euo pipefail
export LC_ALL=C

if [ $# -ne 3 ]; then
  echo "Give the bundle, zalvo-render and the comparison:" \
       "check-ardour.sh BUNDLE RENDER COMPARE." >&2
  exit 2
fi
bundle=$(realpath "$1")
render=$2
compare=$3
here=$(dirname "$(realpath "$0")")
scanner=/usr/lib/ardour7/ardour-vst3-scanner
case "$bundle" in
  *.vst3) format=VST3 library=$bundle/Contents/x86_64-linux/Zalvo.so ;;
  *.lv2) format=LV2 library=$bundle/Zalvo.so ;;
  *) echo "$bundle is neither a .vst3 nor an .lv2 bundle; give one of the two." >&2; exit 2 ;;
esac
for needed in "$library" "$render" "$compare"; do
  [ -e "$needed" ] || { echo "$needed is missing; build it first (make)." >&2; exit 2; }
done

if ! command -v ardour7-lua >/dev/null || [ ! -x "$scanner" ]; then
  if [ "$(id -u)" -eq 0 ]; then
    echo "Installing Debian's Ardour for the check"
    DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=900 install -y -q \
      --no-install-recommends ardour
  else
    echo "The check needs Debian's Ardour; install it with: sudo apt-get install -y ardour" >&2
    exit 1
  fi
fi

# Everything in a folder of its own, Ardour's configuration and cache included.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME=$work/home
mkdir -p "$HOME/.config/ardour7/scripts" "$HOME/.config/ardour7/export" "$work/plugins"
cp "$here/test-signal.lua" "$HOME/.config/ardour7/scripts/zalvo_test_signal.lua"
cp "$here/float.preset" "$HOME/.config/ardour7/export/zalvo-float.preset"

cp -R "$bundle" "$work/plugins/"
if [ "$format" = VST3 ]; then
  # Ardour's Lua tool knows a VST3 plug-in only from its scanner's cache and a VST3_PATH
  # folder holding the bundle. Back-dated files keep the cache newer than the plug-in.
  find "$work/plugins" -exec touch -d '2020-01-01 00:00' {} +
  export VST3_PATH=$work/plugins
  scan=$(LD_LIBRARY_PATH=/usr/lib/ardour7 "$scanner" -v "$work/plugins/Zalvo.vst3" 2>&1) || {
    echo "$scan" >&2
    echo "Ardour's VST3 scanner refused the bundle (output above)." >&2
    exit 1
  }
  if ! grep -q "Found Plugin: Zalvo" <<<"$scan"; then
    echo "$scan" >&2
    echo "Ardour's scanner found no Zalvo in the bundle (output above)." >&2
    exit 1
  fi
  uid=$(grep -ho 'uid="[0-9A-F]*"' "$HOME"/.cache/ardour7/vst/*.v3i)
  echo "== Ardour's scanner: $(grep -o "Class: 0 .*" <<<"$scan"), $uid"
  export ZALVO_CHECK_PLUGIN=6B6F72645A616C766F2D563345512D31
else
  # LV2 bundles are found where LV2_PATH says, LV2's own vocabulary bundles beside them.
  export LV2_PATH=$work/plugins:/usr/lib/lv2
  export ZALVO_CHECK_PLUGIN=https://kordavelle.com/plugins/zalvo
fi
export ZALVO_CHECK_FORMAT=$format

export ZALVO_CHECK_FRAMES=144000  # 3 s at 48 kHz
export ZALVO_CHECK_SETTINGS="0.65 0.45 0.4 0.7 0.9"
# Ardour 7.3's Lua tool itself dies of a signal now and then on a loaded machine, in its
# session and export code (seen with no plug-in on the track at all: a heap that malloc finds
# broken while saving the session or making an export); such a step is run again, up to
# twice, from what it started with. Any other failure counts at once.
run_lua() {
  local log=$ZALVO_CHECK_SESSION-$1.log attempt status
  for attempt in 1 2 3; do
    rm -rf "$ZALVO_CHECK_EXPORTS/$2"
    [ "$1" = render ] && rm -rf "$ZALVO_CHECK_SESSION" "$ZALVO_CHECK_EXPORTS"
    status=0
    ardour7-lua "$here/$1.lua" >"$log" 2>&1 || status=$?
    [ "$status" -ge 128 ] && [ "$attempt" -lt 3 ] || break
    echo "   (Ardour's $1 step died of signal $((status - 128)); running it again)"
  done
  if [ "$status" -ne 0 ] || ! grep -q "ZALVO-CHECK $2" "$log"; then
    cat "$log" >&2
    echo "Ardour's $1 step failed (its output above)." >&2
    exit 1
  fi
  grep "ZALVO-CHECK setting" "$log" | sed 's/^ZALVO-CHECK /   /' || true
}

# The component's state in a saved VST3 session: Ardour keeps it as a .vstpreset image
# whose 'Comp' entry is the component's state.
vst3_state() {
  local chunk bytes list entry at
  chunk=$(sed -n 's/.*<chunk>\([^<]*\)<\/chunk>.*/\1/p' "$1" | head -1)
  read -r -a bytes <<<"$(base64 -d <<<"$chunk" | od -An -tx1 -v | tr '\n' ' ')"
  number() {  # little-endian, bytes $1 .. $1+$2-1
    local value=0 i
    for ((i = $2 - 1; i >= 0; --i)); do value=$((value * 256 + 16#${bytes[$1 + i]})); done
    echo "$value"
  }
  if [ "${bytes[*]:0:4}" != "56 53 54 33" ]; then  # 'VST3'
    echo "The plug-in state in the saved session $1 is no VST3 preset image." >&2
    exit 1
  fi
  list=$(number 40 8)
  for ((entry = 0; entry < $(number $((list + 4)) 4); ++entry)); do
    at=$((list + 8 + 20 * entry))
    if [ "${bytes[*]:$at:4}" = "43 6f 6d 70" ]; then  # 'Comp'
      echo "${bytes[*]:$(number $((at + 4)) 8):$(number $((at + 12)) 8)}"
    fi
  done
}

# One session through the whole round: made, rendered, saved, checked, reopened and
# rendered again; $2 names it. Through VST3, $1 is the bypass switch it is saved with (none
# through LV2). Un-bypassed, each render must be zalvo-render's; bypassed, both must be the
# input Ardour played, one frame late (which Ardour's latency compensation aligns).
check_session() {
  local bypass=$1 what=$2
  export ZALVO_CHECK_BYPASS=$bypass
  export ZALVO_CHECK_SESSION=$work/session-$what
  export ZALVO_CHECK_EXPORTS=$work/exports-$what
  local exports=$ZALVO_CHECK_EXPORTS session=$work/session-$what/zalvo.ardour
  local reference compare_as state expected
  echo "== A session saved $what:"
  run_lua render rendered
  if [ "$bypass" = 1 ]; then
    # Ardour shifts the render back by the latency it compensates, so the input one frame
    # late lines up with the input; the first frame is the one before the render (silence).
    reference=$exports/input/zalvo.wav
    compare_as=(--exact-from 1)
    echo "== Ardour's render against the input it played, one frame late and aligned:"
  else
    reference=$work/reference.wav
    compare_as=()
    "$render" --quiet --high 0.65 --hmid 0.45 --lmid 0.4 --bass 0.7 --out 0.9 \
      "$exports/input/zalvo.wav" "$reference"
    echo "== Ardour's render against zalvo-render's of the same input:"
  fi
  "$compare" "${compare_as[@]}" "$exports/rendered/zalvo.wav" "$reference"

  if [ "$format" = VST3 ]; then
    # The five values (0.65 0.45 0.4 0.7 0.9), then the bypass.
    expected="66 66 26 3f 66 66 e6 3e cd cc cc 3e 33 33 33 3f 66 66 66 3f 5a 76 62 79 01 0$bypass"
    state=$(vst3_state "$session")
    [ "$state" = "$expected" ] || { echo "The saved state is '$state', not '$expected'." >&2; exit 1; }
    echo "== The saved session holds Zalvo's state: $state"
  else
    # Ardour keeps an LV2 plug-in's settings as its control ports' values, by symbol.
    state=$(grep -o '<Port symbol="[a-z]*" value="[^"]*"' "$session" |
            sed 's/<Port symbol="\([a-z]*\)" value="\([^"]*\)"/\1=\2/' | paste -sd' ')
    expected="high=0.64999997615814209 hmid=0.44999998807907104 lmid=0.40000000596046448 bass=0.69999998807907104 out=0.89999997615814209"
    [ "$state" = "$expected" ] || { echo "The saved ports are '$state', not '$expected'." >&2; exit 1; }
    echo "== The saved session holds Zalvo's control ports: $state"
  fi

  echo "== Reopened, the settings restored:"
  run_lua reload reloaded
  echo "== The reopened session's render against the same:"
  "$compare" "${compare_as[@]}" "$exports/reloaded/zalvo.wav" "$reference"
}

if [ "$format" = VST3 ]; then
  check_session 0 un-bypassed
  check_session 1 bypassed
else
  check_session "" un-bypassed
fi
echo "Ardour 7 found, rendered, saved and reopened $(basename "$bundle") with the expected sound."
