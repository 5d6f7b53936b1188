#!/usr/bin/env bash
# Proof on an older system: a minimal Debian 11 (bullseye, glibc 2.31) root made with
# debootstrap, in which the host-level tests and the golden set are built with that
# system's own compiler and run against both libraries built here. A host on such a system
# is built the same way, so this is what it meets; programs built on a newer system could
# not run there at all (they need its newer glibc), and the libraries' whole point is that
# they do not.
# Usage: check-old-systems.sh <build folder> <dist folder>
set -euo pipefail

if [ $# -ne 2 ]; then
  echo "Give the build and dist folders: check-old-systems.sh <build> <dist>." >&2
  exit 2
fi
build=$(realpath -m -- "$1")
dist=$(realpath -m -- "$2")
suite=bullseye
mirror=http://deb.debian.org/debian
root="$build/old-systems/$suite"
work=/zalvo-check  # inside the root

if [ "$(id -u)" -ne 0 ]; then
  echo "make check-old-systems needs root for debootstrap and chroot; run it as root (sudo make check-old-systems)." >&2
  exit 1
fi
if ! command -v debootstrap >/dev/null; then
  echo "debootstrap is missing; install it with: apt-get install -y debootstrap" >&2
  exit 1
fi
for width in 64 32; do
  if [ ! -r "$dist/Zalvo$width.so" ]; then
    echo "The library $dist/Zalvo$width.so is missing; build it first (make build)." >&2
    exit 1
  fi
done

# The root is made once and kept; a run that stopped half-way starts again from nothing.
if [ ! -e "$root/.complete" ]; then
  echo "== making a minimal Debian 11 root in $root (once; a few minutes)"
  rm -rf -- "$root.partial"
  mkdir -p -- "$(dirname -- "$root")"
  if ! debootstrap --variant=minbase --include=g++,g++-multilib,googletest \
         "$suite" "$root.partial" "$mirror" >"$root.log" 2>&1; then
    tail -20 "$root.log" >&2
    echo "debootstrap could not make the Debian 11 root (log: $root.log); check the connection to $mirror." >&2
    exit 1
  fi
  rm -rf -- "$root"
  mv -- "$root.partial" "$root"
  touch -- "$root/.complete"
fi

# The sources the host side needs, the golden file and the two libraries, fresh every run.
rm -rf -- "${root:?}$work"
mkdir -p -- "$root$work/lib"
here=$(cd "$(dirname -- "$0")/.." && pwd)
(cd "$here" && cp --parents sdk/AEffect.h tools/PluginHost.h tools/PluginHost.cpp \
   tests/support/*.h tests/host/HostTest.cpp tests/golden/GoldenRun.cpp \
   tests/golden/golden.txt tests/robustness/*.h tests/robustness/RecoveryTest.cpp \
   tests/robustness/ThreadsTest.cpp tests/robustness/ManyInstancesTest.cpp \
   tests/robustness/HostFloatStateTest.cpp tests/robustness/LoadUnloadTest.cpp \
   tests/robustness/MisalignedStackTest.cpp tests/robustness/RealtimeSafetyTest.cpp \
   "$root$work/")
cp -- "$dist/Zalvo64.so" "$dist/Zalvo32.so" "$root$work/lib/"

cat >"$root$work/run.sh" <<'INSIDE'
set -eu
cd /zalvo-check
echo "== inside: Debian $(cat /etc/debian_version), glibc $(getconf GNU_LIBC_VERSION | cut -d' ' -f2), $(g++ --version | head -1)"
gtest=/usr/src/googletest/googletest
failures=0
for width in 64 32; do
  library=/zalvo-check/lib/Zalvo$width.so
  bin=bin$width
  mkdir -p "$bin"
  flags="-std=c++17 -O2 -pthread -Isdk -Itools -Itests/support -Itests/robustness -I$gtest/include"
  [ "$width" = 32 ] && flags="$flags -m32 -msse2 -mfpmath=sse"
  echo "== building the $width-bit host side"
  g++ $flags -I"$gtest" -c "$gtest/src/gtest-all.cc" -o "$bin/gtest-all.o"
  g++ $flags -c "$gtest/src/gtest_main.cc" -o "$bin/gtest_main.o"
  g++ $flags -c tools/PluginHost.cpp -o "$bin/PluginHost.o"
  host="$bin/PluginHost.o -ldl"
  path="-DZALVO_PLUGIN_PATH=\"$library\""
  g++ $flags tests/host/HostTest.cpp $host "$bin/gtest-all.o" -o "$bin/host"
  g++ $flags tests/golden/GoldenRun.cpp $host -o "$bin/golden"
  g++ $flags "$path" tests/robustness/RecoveryTest.cpp tests/robustness/ThreadsTest.cpp \
    tests/robustness/ManyInstancesTest.cpp tests/robustness/HostFloatStateTest.cpp \
    $host "$bin/gtest-all.o" "$bin/gtest_main.o" -o "$bin/robust"
  g++ $flags "$path" tests/robustness/LoadUnloadTest.cpp $host "$bin/gtest-all.o" \
    "$bin/gtest_main.o" -o "$bin/load-unload"
  g++ $flags "$path" -rdynamic tests/robustness/RealtimeSafetyTest.cpp $host \
    "$bin/gtest-all.o" "$bin/gtest_main.o" -o "$bin/realtime"
  programs="host golden golden-host-states robust load-unload realtime"
  if [ "$width" = 32 ]; then
    g++ $flags "$path" tests/robustness/MisalignedStackTest.cpp $host "$bin/gtest-all.o" \
      "$bin/gtest_main.o" -o "$bin/misaligned-stack"
    programs="$programs misaligned-stack"
  fi
  for program in $programs; do
    case "$program" in
      host) run="$bin/host $library" ;;
      golden) run="$bin/golden $library tests/golden/golden.txt" ;;
      golden-host-states) run="$bin/golden $library tests/golden/golden.txt --host-states" ;;
      *) run="$bin/$program" ;;
    esac
    if $run >"$bin/$program.log" 2>&1; then
      echo "Zalvo$width.so $program: passed ($(grep -E '^\[  PASSED  \]|scenarios checked|^load and unload' "$bin/$program.log" | tail -1))"
    else
      tail -30 "$bin/$program.log"
      echo "Zalvo$width.so $program: FAILED (log: $bin/$program.log in the root)"
      failures=$((failures + 1))
    fi
  done
done
exit "$failures"
INSIDE

# The tests read /proc/self; the mount goes again however the run ends.
mkdir -p -- "$root/proc"
mount -t proc proc "$root/proc"
trap 'umount -- "$root/proc"' EXIT
if chroot "$root" /bin/sh "$work/run.sh"; then
  echo "== old systems: both libraries pass the host-level tests and the golden set on Debian 11"
else
  echo "Some host-level tests failed on Debian 11; see the messages above." >&2
  exit 1
fi
