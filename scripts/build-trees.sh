#!/usr/bin/env bash
# Builds CMake trees side by side, each line of output marked with its tree's folder name.
# Within a tree the test programs wait for the library they link, so two trees built
# together finish much sooner than one after the other with the same number of compilers.
# Usage: scripts/build-trees.sh JOBS FOLDER...  (JOBS compilers at once, shared out)
set -u
jobs=$1
shift
per_tree=$(( (jobs + $# - 1) / $# ))
pids=()
for tree in "$@"; do
  (set -o pipefail; cmake --build "$tree" -j "$per_tree" 2>&1 | sed -u "s|^|${tree##*/}: |") &
  pids+=($!)
done
failed=0
for pid in "${pids[@]}"; do wait "$pid" || failed=1; done
exit $failed
