#!/usr/bin/env bash
# Instructions per frame of each kernel named, executed under qemu-aarch64 (or with
# EMULATOR set, another qemu-user), every band shaped and at the centre: qemu logs each
# instruction it runs one at a time, and the difference between two run lengths leaves out
# the start. Usage: bench/count-instructions.sh PROGRAM KERNEL...
# with PROGRAM the build's zalvo_kernel_instructions (build/arm64/bench/...).
set -euo pipefail
program=${1:?"usage: $0 PROGRAM KERNEL..., PROGRAM the build's zalvo_kernel_instructions"}
shift
emulator=${EMULATOR:-qemu-aarch64 -L /usr/aarch64-linux-gnu}
frames=256
short=8
long=16
count() {  # kernel setting blocks
    $emulator -singlestep -d exec,nochain "$program" "$1" "$2" "$3" 2>&1 >/dev/null |
        grep -c '^Trace'
}
printf '%-10s %-7s %s\n' kernel setting instructions/frame
for kernel in "$@"; do
    for setting in shaped centre; do
        a=$(count "$kernel" "$setting" $short)
        b=$(count "$kernel" "$setting" $long)
        printf '%-10s %-7s %s\n' "$kernel" "$setting" \
            "$(awk -v a="$a" -v b="$b" -v n=$(((long - short) * frames)) 'BEGIN { printf "%.1f", (b - a) / n }')"
    done
done
