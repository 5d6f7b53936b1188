#!/usr/bin/env bash
# Checks a built plug-in library the way a host's loader meets it: the right processor,
# exactly the two entry names visible (one function), and nothing needed at run time but
# the C library, the maths library and the dynamic loader.
# Usage: check-library.sh <library.so> <64|32>
set -euo pipefail
export LC_ALL=C

if [ $# -ne 2 ]; then
  echo "Give the library and its width: check-library.sh <library.so> <64|32>." >&2
  exit 2
fi
library=$1
width=$2
case "$width" in
  64) class=ELF64 machine="Advanced Micro Devices X86-64" ;;
  32) class=ELF32 machine="Intel 80386" ;;
  *) echo "The width '$width' is neither 64 nor 32; give 64 or 32." >&2; exit 2 ;;
esac
if [ ! -r "$library" ]; then
  echo "The library $library does not exist or cannot be read; build it first." >&2
  exit 2
fi

problems=0
problem() {
  echo "$library $*" >&2
  problems=1
}

header=$(readelf -h "$library")
field() { sed -n "s/^ *$1: *//p" <<<"$header"; }
[ "$(field Class)" = "$class" ] || problem "is $(field Class), not $class; a $width-bit host cannot load it."
[ "$(field Machine)" = "$machine" ] || problem "is built for '$(field Machine)', not '$machine'."
[[ "$(field Type)" == DYN* ]] || problem "is not a shared object (type '$(field Type)')."

# One function under two names: both symbols, one address, nothing else.
exports=$(nm -D --defined-only "$library" | awk '{ print $NF }' | sort | paste -sd' ')
[ "$exports" = "VSTPluginMain main" ] ||
  problem "exports '$exports' instead of exactly VSTPluginMain and main."
addresses=$(nm -D --defined-only "$library" | awk '$NF == "VSTPluginMain" || $NF == "main" { print $1 }' | sort -u | wc -l)
[ "$addresses" -le 1 ] || problem "gives VSTPluginMain and main different addresses; they must be one function."

# A C++ run time of our own must be inside: a host built with another one never meets it.
for needed in $(readelf -d "$library" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'); do
  case "$needed" in
    libc.so.6 | libm.so.6 | ld-linux*.so.*) ;;
    *) problem "needs $needed at run time; only libc, libm and the dynamic loader may be needed." ;;
  esac
done
if nm -D --undefined-only "$library" | grep -qE '@(GLIBCXX|CXXABI|GCC)_'; then
  problem "refers to C++ or compiler run-time symbols that only a shared run time would give."
fi

[ "$problems" -eq 0 ] && echo "$library: $class $machine, exports VSTPluginMain and main only, needs only the C library."
exit "$problems"
