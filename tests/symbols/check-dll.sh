#!/usr/bin/env bash
# Checks a built Windows plug-in library the way a host's loader meets it: the right
# processor, a DLL, exactly its interface's entry names exported (without names, the VST
# 2.4 pair VSTPluginMain and main, one function), nothing imported but KERNEL32.dll and the
# C run time msvcrt.dll, which every Windows has, and no C++ run time inside.
# Usage: check-dll.sh <library.dll> <64|32> [entry names...]
set -euo pipefail
export LC_ALL=C

usage="check-dll.sh <library.dll> <64|32> [entry names...]"
source "$(dirname "$0")/check-arguments.sh"
case "$width" in
  64) format=pei-x86-64 toolchain=x86_64-w64-mingw32 ;;
  32) format=pei-i386 toolchain=i686-w64-mingw32 ;;
esac

# The 64-bit mingw objdump reads both PE formats.
headers=$(x86_64-w64-mingw32-objdump -p "$library")
found=$(sed -n 's/.*file format \(.*\)$/\1/p' <<<"$headers" | head -1)
[ "$found" = "$format" ] || problem "is $found, not $format; a $width-bit host cannot load it."
# The DLL flag sits in the Characteristics word (0x2000).
characteristics=$(sed -n 's/^Characteristics[[:space:]]*0x\([0-9a-fA-F]*\).*/\1/p' <<<"$headers")
(( (16#${characteristics:-0} & 0x2000) != 0 )) || problem "is not a DLL (characteristics 0x$characteristics)."

# One function under two names: both names, one address, nothing else.
exports=$(sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/ s/^[[:space:]]*\[ *[0-9]*\] \(.*\)$/\1/p' <<<"$headers" |
  sort | paste -sd' ')
if [ "$exports" != "$expected" ]; then
  problem "exports '$exports' instead of exactly ${expected// / and }."
fi
addresses=$(sed -n '/^Export Address Table -- Ordinal Base/,/^$/ s/^.*+base\[ *[0-9]*\] *\([0-9a-fA-F]*\) Export RVA$/\1/p' <<<"$headers" |
  sort -u | wc -l)
[ "$exports" != "VSTPluginMain main" ] || [ "$addresses" -eq 1 ] || problem "gives VSTPluginMain and main different addresses; they must be one function."

if [ "$expected" = "clap_entry" ]; then
  # Hosts read the struct behind the name; it must not lie in a code section.
  base=$(sed -n 's/^ImageBase[[:space:]]*\([0-9a-fA-F]*\)$/\1/p' <<<"$headers")
  rva=$(sed -n '/^Export Address Table -- Ordinal Base/,/^$/ s/^.*+base\[ *[0-9]*\] *\([0-9a-fA-F]*\) Export RVA$/\1/p' <<<"$headers" | head -1)
  at=$(( 16#${base:-0} + 16#${rva:-0} ))
  section=$(x86_64-w64-mingw32-objdump -h "$library" |
    awk '$1 ~ /^[0-9]+$/ { name = $2; size = $3; start = $4; next }
         name != "" { print name, size, start, ($0 ~ /CODE/ ? "CODE" : "data"); name = "" }' |
    while read -r name size start kind; do
      if (( at >= 16#$start && at < 16#$start + 16#$size )); then echo "$name $kind"; fi
    done)
  case "$section" in
    "" | *CODE) problem "exports clap_entry from '${section:-no section}', not as data." ;;
  esac
fi

imports=$(sed -n 's/^[[:space:]]*DLL Name: \(.*\)$/\1/p' <<<"$headers" | sort -f | paste -sd' ')
for imported in $imports; do
  # Windows matches module names without regard to case.
  case "${imported,,}" in
    kernel32.dll | msvcrt.dll) ;;
    *) problem "imports $imported; only KERNEL32.dll and msvcrt.dll may be needed." ;;
  esac
done

# No C++ run time or unwinder inside, defined or referenced (the DLL keeps its symbol
# table): no exception support, no type information, no operator new or delete of the C++
# library and nothing else the C++ library defines. Header-only templates such as
# std::atomic compile to our own code and do not show here. And no static constructor of
# ours: nothing of the plug-in runs while the loader attaches the DLL.
symbols=$("$toolchain-nm" "$library" 2>/dev/null | awk '{ print $NF }' | grep -v '^\.' | sort -u || true)
if [ -z "$symbols" ]; then
  problem "has no symbol table to check for the C++ run time; build it unstripped."
fi
# 32-bit Windows names carry one more leading underscore.
plain=$(if [ "$width" = 32 ]; then sed 's/^_//' <<<"$symbols"; else cat <<<"$symbols"; fi)
cxx_library=$("$toolchain-g++-win32" -print-file-name=libstdc++.a)
if [ ! -r "$cxx_library" ]; then
  echo "The mingw C++ library for $width bits ($cxx_library) is missing; install the mingw-w64 compilers (make deps)." >&2
  exit 2
fi
runtime_symbols=$(
  grep -E "^(__imp_)?$runtime_names" <<<"$plain" || true
  comm -12 <(cat <<<"$symbols") <("$toolchain-nm" --defined-only "$cxx_library" 2>/dev/null |
                                  awk 'NF >= 3 && $2 ~ /[A-Z]/ { print $NF }' | grep -v '^\.' | sort -u)
)
runtime_symbols=$(sort -u <<<"$runtime_symbols" | sed '/^$/d')
if [ -n "$runtime_symbols" ]; then
  problem "contains or needs the C++ run time: $(wc -l <<<"$runtime_symbols") symbols such as $(head -5 <<<"$runtime_symbols" | paste -sd' ')."
fi
constructors=$(grep -E '^_GLOBAL__sub_I_' <<<"$plain" || true)
if [ -n "$constructors" ]; then
  problem "runs static constructors when it is loaded: $(paste -sd' ' <<<"$constructors")."
fi

# GCC cannot align the stack to 32 bytes on Windows, so an aligned 32-byte move to or from
# the stack may fault on a host's stack; only unaligned moves are safe there.
aligned=$(x86_64-w64-mingw32-objdump -d --no-show-raw-insn "$library" |
  grep -cE 'vmov(aps|apd|dqa|dqa32|dqa64)[[:space:]].*%ymm.*\((%rsp|%esp|%rbp|%ebp)\)|vmov(aps|apd|dqa|dqa32|dqa64)[[:space:]].*\((%rsp|%esp|%rbp|%ebp)\).*%ymm' || true)
[ "$aligned" -eq 0 ] || problem "makes aligned 32-byte stack accesses ($aligned), which fault where the stack is only 16-byte aligned."

[ "$problems" -eq 0 ] && echo "$library: $format DLL, exports ${expected// / and } only, imports only $imports, no C++ run time."
exit "$problems"
