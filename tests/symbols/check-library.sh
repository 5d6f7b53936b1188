#!/usr/bin/env bash
# Checks a built plug-in library the way a host's loader meets it: the right processor,
# exactly its interface's entry names visible (without names, the VST 2.4 pair
# VSTPluginMain and main, one function), nothing needed at run time but the C library, the
# maths library and the dynamic loader, at versions glibc 2.17 already has, and no C++ run
# time inside.
# Usage: check-library.sh <library.so> <64|32|arm64> [entry names...]
set -euo pipefail
export LC_ALL=C

usage="check-library.sh <library.so> <64|32|arm64> [entry names...]"
source "$(dirname "$0")/check-arguments.sh"
# The C++ library whose names must not appear: the x86 one of the multilib compiler, or
# Debian's aarch64 cross one.
case "$width" in
  64) class=ELF64 machine="Advanced Micro Devices X86-64" host="a 64-bit host" ;;
  32) class=ELF32 machine="Intel 80386" host="a 32-bit host" ;;
  arm64) class=ELF64 machine=AArch64 host="an aarch64 host" ;;
esac
case "$width" in
  arm64) cxx_library=/usr/aarch64-linux-gnu/lib/libstdc++.so.6 cxx_package=libstdc++6-arm64-cross ;;
  *) cxx_library=$(g++ $([ "$width" = 32 ] && echo -m32) -print-file-name=libstdc++.so.6)
     cxx_package=g++-multilib ;;
esac

header=$(readelf -h "$library")
field() { sed -n "s/^ *$1: *//p" <<<"$header"; }
[ "$(field Class)" = "$class" ] || problem "is $(field Class), not $class; $host cannot load it."
[ "$(field Machine)" = "$machine" ] || problem "is built for '$(field Machine)', not '$machine'."
[[ "$(field Type)" == DYN* ]] || problem "is not a shared object (type '$(field Type)')."

exports=$(nm -D --defined-only "$library" | awk '{ print $NF }' | sort | paste -sd' ')
[ "$exports" = "$expected" ] ||
  problem "exports '$exports' instead of exactly ${expected// / and }."
if [ "$expected" = "VSTPluginMain main" ]; then
  # One function under two names.
  addresses=$(nm -D --defined-only "$library" | awk '$NF == "VSTPluginMain" || $NF == "main" { print $1 }' | sort -u | wc -l)
  [ "$addresses" -le 1 ] || problem "gives VSTPluginMain and main different addresses; they must be one function."
fi
if [ "$expected" = "clap_entry" ]; then
  # Hosts read the struct behind the name; they do not call it.
  kind=$(nm -D --defined-only "$library" | awk '$NF == "clap_entry" { print $2 }')
  case "$kind" in
    D | R | B) ;;
    *) problem "exports clap_entry as a symbol of type '$kind', not as data." ;;
  esac
fi

# Nothing but the C library is needed: no shared C++ or compiler run time.
for needed in $(readelf -d "$library" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'); do
  case "$needed" in
    libc.so.6 | libm.so.6 | ld-linux*.so.*) ;;
    *) problem "needs $needed at run time; only libc, libm and the dynamic loader may be needed." ;;
  esac
done
if nm -D --undefined-only "$library" | grep -qE '@(GLIBCXX|CXXABI|GCC)_'; then
  problem "refers to C++ or compiler run-time symbols that only a shared run time would give."
fi

# No C++ run time or unwinder inside either, defined or referenced: no exception support
# (__cxa_* other than the C library's own two, _Unwind_*, personality routines), no type
# information, no global operator new or delete of the C++ library, and no function or
# object the C++ library defines (std::__throw_*, std::terminate, std::nothrow, ...).
# Header-only templates such as std::atomic compile to our own code and do not show here.
if [ ! -r "$cxx_library" ]; then
  echo "The C++ library for $width ($cxx_library) is missing; install $cxx_package (make deps)." >&2
  exit 2
fi
runtime_symbols=$(
  { nm "$library" 2>/dev/null; nm -D "$library"; } | awk '{ print $NF }' | sed 's/@.*//' |
    sort -u |
    { grep -vxE '__cxa_finalize|__cxa_atexit' || true; } |
    { grep -E "^$runtime_names" || true; }
  { nm "$library" 2>/dev/null; nm -D "$library"; } | awk '{ print $NF }' | sed 's/@.*//' |
    sort -u | comm -12 - <(nm -D --defined-only "$cxx_library" | awk '{ print $NF }' |
                             sed 's/@.*//' | sort -u)
)
runtime_symbols=$(sort -u <<<"$runtime_symbols" | sed '/^$/d')
if [ -n "$runtime_symbols" ]; then
  problem "contains or needs the C++ run time: $(wc -l <<<"$runtime_symbols") symbols such as $(head -5 <<<"$runtime_symbols" | paste -sd' ')."
fi

# Every version of the C library it needs exists on glibc 2.17 (CentOS 7, Ubuntu 14.04,
# Debian 8) and later.
oldest_glibc=2.17
newest=$(readelf -V "$library" | sed -n 's/.*Name: GLIBC_\([0-9.]*\).*/\1/p' | sort -uV | tail -1)
if [ -n "$newest" ] && [ "$(printf '%s\n' "$newest" "$oldest_glibc" | sort -V | tail -1)" != "$oldest_glibc" ]; then
  newer=$(objdump -T "$library" | sed -n 's/.*GLIBC_\([0-9.]*\)[ )]*\([^ ]*\)$/\1 \2/p' |
          sort -V |
          while read -r version name; do
            [ "$(printf '%s\n' "$version" "$oldest_glibc" | sort -V | tail -1)" = "$oldest_glibc" ] ||
              echo "$name@GLIBC_$version"
          done | paste -sd' ')
  problem "needs GLIBC_$newest, newer than GLIBC_$oldest_glibc: ${newer:-see readelf -V}."
fi

[ "$problems" -eq 0 ] && echo "$library: $class $machine, exports ${expected// / and } only, needs only the C library up to GLIBC_$newest, no C++ run time."
exit "$problems"
