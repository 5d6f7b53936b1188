#!/usr/bin/env bash
# The host-actions fuzzer at scale: JOBS workers for SECONDS, going on past each finding.
# The corpus grows in WORK/corpus from run to run; every distinct finding (told apart by the
# frames of our own code on its stack) is kept in WORK/findings/<signature>/ with its input
# and its stack, and reported. Ends with one summary line; fails when anything was found.
# Usage: fuzz-long.sh FUZZER SEEDS WORK JOBS SECONDS
set -u
# The whole script is one function, read in full before it runs: bash reads a script as it
# goes, so an edit to this file (a checkout, a rebase) during a long run would otherwise
# run whatever lands at the offset it had reached.
main() {
  fuzzer=$1 seeds=$2 work=$3 jobs=$4 seconds=$5

  for value in "JOBS=$jobs=8" "SECONDS=$seconds=1800"; do
    IFS== read -r name given example <<<"$value"
    case "$given" in ''|*[!0-9]*|0)
      echo "FUZZ_$name=$given is not a whole number above 0; give one, e.g. FUZZ_$name=$example." >&2
      exit 1;; esac
  done

  mkdir -p "$work/corpus" "$work/findings"
  run=$work/run
  rm -rf "$run" && mkdir -p "$run/artifacts"
  log=$run/log.txt

  echo "== fuzzing host actions with $jobs workers for $seconds s (log: $log)"
  started=$(date +%s)
  # Crashes, timeouts and running out of memory are all findings: the workers note each and go on.
  "$fuzzer" -fork="$jobs" -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1 \
    -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 \
    -artifact_prefix="$run/artifacts/" "$work/corpus" "$seeds" >"$log" 2>&1
  status=$?
  elapsed=$(( $(date +%s) - started ))

  # The frames of our own sources on a finding's stack, innermost first (the sanitizers' and
  # libFuzzer's own frames differ from run to run and say nothing of the fault).
  own_frames() {
    grep -E '^ +#[0-9]+ ' "$1" | grep -E '/(source|sdk|tests)/' |
      sed -E 's/^ +#[0-9]+ 0x[0-9a-f]+ in //; s/:[0-9]+(:[0-9]+)?$//' | head -4
  }

  findings=0
  seen=" "
  for artifact in "$run"/artifacts/*; do
    [ -f "$artifact" ] || continue
    stack=$run/stack.txt
    "$fuzzer" -timeout=20 -rss_limit_mb=2048 "$artifact" >"$stack" 2>&1
    frames=$(own_frames "$stack")
    [ -n "$frames" ] || frames=$(grep -m1 -E '^==[0-9]+==ERROR|^SUMMARY' "$stack" | sed -E 's/==[0-9]+==//')
    [ -n "$frames" ] || frames=$(basename "$artifact" | sed -E 's/-.*//')
    signature=$(printf '%s\n' "$frames" | sha1sum | cut -c1-12)
    case "$seen" in *" $signature "*) continue;; esac
    seen="$seen$signature "
    findings=$((findings + 1))
    kept=$work/findings/$signature
    if [ -d "$kept" ]; then
      echo "== finding $signature again (first kept in $kept)"
    else
      mkdir -p "$kept" && cp "$artifact" "$kept/input" && cp "$stack" "$kept/stack.txt"
      echo "== finding $signature, kept in $kept:"
    fi
    grep -E '^==[0-9]+==ERROR|^SUMMARY|^ +#[0-9]+ ' "$stack" | head -30
  done

  # The parent's last progress line holds the executions of every worker.
  executions=$(grep -E '^#[0-9]+:' "$log" | tail -1 | sed -E 's/^#([0-9]+):.*/\1/')
  executions=${executions:-0}
  [ "$elapsed" -gt 0 ] || elapsed=1
  echo "== fuzz-long: $executions executions in $elapsed s, $((executions / elapsed)) per second," \
    "$findings findings, $jobs workers; corpus $(ls "$work/corpus" | wc -l) units"
  if [ "$status" -ne 0 ]; then
    tail -20 "$log"
    echo "The fuzzer itself stopped with status $status; its log is $log."
    exit 1
  fi
  [ "$findings" -eq 0 ]
}
main "$@"
