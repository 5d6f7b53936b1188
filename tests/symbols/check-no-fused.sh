#!/usr/bin/env bash
# Checks that an aarch64 library holds no fused multiply-add instruction: every product and
# sum of the signal path is rounded on its own, as on x86, or the output's bits differ. A
# compiler fuses them by default on aarch64; -ffp-contract=off on every file prevents it.
# Usage: check-no-fused.sh <library.so>
set -euo pipefail
export LC_ALL=C

if [ $# -ne 1 ]; then
  echo "Give the aarch64 library to check: check-no-fused.sh <library.so>." >&2
  exit 2
fi
library=$1
if [ ! -r "$library" ]; then
  echo "The library $library does not exist or cannot be read; build it first." >&2
  exit 2
fi
objdump=aarch64-linux-gnu-objdump
if ! command -v "$objdump" >/dev/null; then
  echo "$objdump is missing; install binutils-aarch64-linux-gnu (make deps)." >&2
  exit 2
fi

# Scalar (fmadd, fmsub, fnmadd, fnmsub) and vector (fmla, fmls) forms, each with the
# function it is in.
fused=$("$objdump" -d -C --no-show-raw-insn "$library" | awk '
  /^[0-9a-f]+ <.*>:$/ { function_name = substr($0, index($0, "<") + 1); sub(/>:$/, "", function_name); next }
  $2 ~ /^(fmadd|fmsub|fnmadd|fnmsub|fmla|fmls)$/ { print $2 " in " function_name }')
count=$(sed '/^$/d' <<<"$fused" | wc -l)
if [ "$count" -ne 0 ]; then
  echo "$library holds $count fused multiply-add instructions, such as $(sort -u <<<"$fused" | head -3 | paste -sd';' | sed 's/;/; /g'); build every file with -ffp-contract=off." >&2
  exit 1
fi
echo "$library: 0 fused multiply-add instructions."
